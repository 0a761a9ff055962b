/*
 * Keeps three shared console streams alive by counting: the first InitConsole builds them and the
 * matching last ShutdownConsole releases them.
 */
#include "quor/console.h"

#include <cstdio>

#include "quor/file.h"

namespace Quor {

StreamWriter* StdOut = nullptr;
StreamWriter* StdErr = nullptr;
StreamReader* StdIn = nullptr;

namespace {

int consoleCount = 0;

template <class Holder> Holder* over(FILE* handle, bool canRead, bool canWrite)
{
    Local<File> file(new File(handle, canRead, canWrite));
    return new Holder(file.Get());
}

} // namespace

void InitConsole()
{
    if (consoleCount == 0) {
        StdOut = over<StreamWriter>(stdout, false, true);
        StdErr = over<StreamWriter>(stderr, false, true);
        StdIn = over<StreamReader>(stdin, true, false);
    }
    ++consoleCount;
}

void ShutdownConsole()
{
    // Checked before the decrement, so an unbalanced call leaves the count at zero.
    if (consoleCount <= 0)
        QUOR_THROW(BadDeleteException);
    if (--consoleCount == 0) {
        StdOut->Release();
        StdErr->Release();
        StdIn->Release();
        // Cleared pointers show that the streams are gone until InitConsole builds new ones.
        StdOut = nullptr;
        StdErr = nullptr;
        StdIn = nullptr;
    }
}

} // namespace Quor
