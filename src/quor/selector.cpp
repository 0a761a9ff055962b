/*
 * Gives each distinct name a small number in a process-wide table and turns the number back into
 * the name. Handles count up from 0 and double as indexes into Names, so the two must grow
 * together. The table is touched only under one lock, and a first use without Init creates it,
 * which counts as a start-up.
 */
#include "quor/selector.h"

#include "quor/array.h"
#include "quor/exception.h"
#include "quor/mutex.h"

namespace Quor {

namespace {

struct SymbolTable {
    unsigned int NextHandle = 0;
    HashMap<String, unsigned int> Content;
    // Keyed by address, not by text, so an address must keep its text while the table lives.
    HashMap<const char*, unsigned int> Pointers;
    Array<String> Names;
};

// The lock lives for the whole process, so that a first interning from any thread
// can create the table under it.
Mutex& tableMutex()
{
    static Mutex* mutex = new Mutex();
    return *mutex;
}

int startupCount = 0;
SymbolTable* table = nullptr;

// The caller must hold the table lock.
void initLocked()
{
    if (startupCount == 0)
        table = new SymbolTable();
    ++startupCount;
}

// Interns s; pointer is the address the name came from, or null.
int intern(const String& s, const char* pointer)
{
    unsigned int handle;
    if (table->Content.TryGet(s, handle))
        return static_cast<int>(handle);
    handle = table->NextHandle++;
    table->Content.Add(s, handle);
    // Only a new name records its address; the same text at a second address is found through
    // Content each time.
    if (pointer)
        table->Pointers.Add(pointer, handle);
    table->Names.Add(s);
    return static_cast<int>(handle);
}

} // namespace

void Selector::Init()
{
    MutexLock lock(tableMutex());
    initLocked();
}

void Selector::CleanUp()
{
    MutexLock lock(tableMutex());
    if (startupCount == 0)
        throw Exception("Selector::CleanUp(): called before/without Init()");
    if (--startupCount == 0) {
        // Handles given out so far lose their meaning, as a new table numbers from 0 again.
        delete table;
        table = nullptr;
    }
}

Selector::Selector(const char* name) : Handle(-1)
{
    if (!name)
        QUOR_THROW(NullPointerException);
    MutexLock lock(tableMutex());
    if (!table)
        initLocked();
    unsigned int handle;
    if (table->Pointers.TryGet(name, handle)) {
        Handle = static_cast<int>(handle);
        return;
    }
    Handle = intern(String(name), name);
}

Selector::Selector(const String& name) : Handle(-1)
{
    MutexLock lock(tableMutex());
    if (!table)
        initLocked();
    Handle = intern(name, nullptr);
}

String getSymbolFromSelector(Selector selector)
{
    MutexLock lock(tableMutex());
    if (!table)
        initLocked();
    if (selector.Handle >= table->Names.Count())
        throw Exception("getSymbolFromSelector(): Invalid selector");
    return table->Names[selector.Handle];
}

} // namespace Quor
