/*
 * Runs a command through popen, gathers its output until end of file, then decodes the wait
 * status.
 */
#include "process.h"

#include <sys/wait.h>

#include <cstdio>

namespace TestSupport {

Outcome run(const std::string& command)
{
    Outcome r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        r.output.append(buffer, n);
    const int status = pclose(p);
    // A shell killed by a signal gives -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

} // namespace TestSupport
