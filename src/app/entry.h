#pragma once
// The library entry: starts the library, runs the production's main routine inside
// the handler for the library's exceptions and shows any exception that reaches it.

#include "quor/array.h"
#include "quor/exception.h"
#include "quor/string.h"

namespace Nimbra {

// The argument array handed to the main routine.
typedef Quor::Array<Quor::String, 4> Arguments;
typedef int (*MainRoutine)(const Arguments& args);

// Caption of the box that shows an exception that reached the entry.
extern const char* const UnhandledExceptionCaption;

// The text shown for an exception: the message, an empty line, "In function: " and
// the function name, then "Line: " and the line number.
Quor::String ExceptionText(const Quor::Exception& e);

// Starts the console streams and the window system, converts the arguments (one
// 16-bit element per byte) and runs main. Returns main's result after shutting the
// library down again, or 1 after showing a caught Quor::Exception in the
// "Unhandled exception" box (the library is then left running). When no box can be
// shown, the text goes to standard error instead.
int LibraryEntry(int argc, char** argv, MainRoutine main);

} // namespace Nimbra
