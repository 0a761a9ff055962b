#pragma once
// Running a command line from a test.

#include <string>

namespace TestSupport {

struct Outcome {
    int status = -1;    // exit status; -1 when the command could not run or did not exit
    std::string output; // standard output and error
};

// Runs a command line through the shell, collecting its output.
Outcome run(const std::string& command);

} // namespace TestSupport
