#pragma once
// The library's console streams over the run-time standard files.

#include "quor/streamreader.h"

namespace Quor {

// Set between the first InitConsole and the balancing ShutdownConsole, null otherwise.
extern StreamWriter* StdOut;
extern StreamWriter* StdErr;
extern StreamReader* StdIn;

// Creates the three console streams on the first call; counts the calls.
void InitConsole();
// Balances InitConsole; the last call destroys the streams, closing the standard
// files. Raises BadDeleteException when there is nothing to balance.
void ShutdownConsole();

} // namespace Quor
