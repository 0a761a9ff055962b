#pragma once
// Interned names: a Selector is a small handle standing for a name in a
// process-wide table.

#include <cstdint>

#include "quor/hashmap.h"
#include "quor/string.h"

namespace Quor {

class Selector {
public:
    // The invalid handle -1, naming nothing.
    Selector() : Handle(-1) {}
    // The handle of the name, interned when new. Texts given by address (literals)
    // take a fast path keyed by the address of their first interning.
    Selector(const char* name);
    Selector(const String& name);

    // The selector of an existing handle (not checked against the table).
    static Selector FromHandle(int handle)
    {
        Selector s;
        s.Handle = handle;
        return s;
    }

    int GetHandle() const { return Handle; }
    bool IsValid() const { return Handle >= 0; }
    bool operator==(const Selector& o) const { return Handle == o.Handle; }
    bool operator!=(const Selector& o) const { return Handle != o.Handle; }

    // Start-up and shut-down of the table; calls are counted, the last CleanUp
    // destroys the table.
    static void Init();
    static void CleanUp();

    int Handle;
};

// The name of a handle, as a new string.
String getSymbolFromSelector(Selector selector);

template <class V> struct HashMapDefaultTraits<Selector, V> {
    static uint32_t Hash(const Selector& key) { return static_cast<uint32_t>(key.Handle); }
    static bool Equals(const Selector& a, const Selector& b) { return a.Handle == b.Handle; }
};

} // namespace Quor
