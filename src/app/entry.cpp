/*
 * Runs a program's main routine between the start and shutdown of the console and window system. A
 * Quor::Exception leaving the routine is shown in a message box and becomes exit code 1; otherwise
 * the routine's own result is returned.
 */
#include "app/entry.h"

#include "quor/console.h"
#include "quor/messagebox.h"
#include "quor/window.h"

namespace Nimbra {

const char* const UnhandledExceptionCaption = "Unhandled exception";

Quor::String ExceptionText(const Quor::Exception& e)
{
    return e.GetMessage() + "\n\n" + "In function: " + e.GetFunction() + "\n" + "Line: " + Quor::String(e.GetLine());
}

namespace {

void showException(const Quor::Exception& e)
{
    // An exception raised by the box itself would escape the handler in LibraryEntry, so it stops
    // here and the exit code stays 1.
    try {
        Quor::MessageBox(ExceptionText(e), Quor::String(UnhandledExceptionCaption), Quor::MessageBoxOK,
                         Quor::MessageBoxHintError);
    } catch (const Quor::Exception&) {
        // The box could not be shown; its text has gone to standard error.
    }
}

} // namespace

int LibraryEntry(int argc, char** argv, MainRoutine main)
{
    Quor::InitConsole();
    Quor::InitWindowSystem();

    // argv[0] is copied too, so a main routine finds its options from index 1.
    Arguments* args = new Arguments();
    for (int i = 0; i < argc; ++i)
        args->Add(Quor::String(argv[i]));

    int result;
    try {
        result = main(*args);
    } catch (const Quor::Exception& e) {
        showException(e);
        args->Release();
        return 1;
    }

    Quor::ShutdownWindowSystem();
    Quor::ShutdownConsole();
    args->Release();
    return result;
}

} // namespace Nimbra
