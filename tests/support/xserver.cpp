/*
 * Starts a private Xvfb by forking it on a guessed display number and polling for its socket, and
 * stops it in the destructor. The process id is stored once the socket is there, so the destructor
 * has nothing to stop after a failed start.
 */
#include "xserver.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace TestSupport {

namespace {

bool exists(const std::string& file)
{
    struct stat st;
    return stat(file.c_str(), &st) == 0;
}

} // namespace

bool onPath(const std::string& program)
{
    // An unset PATH falls back to the two usual folders; empty entries are skipped.
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

XServer::~XServer()
{
    if (mPid > 0) {
        kill(mPid, SIGTERM);
        waitpid(mPid, nullptr, 0);
    }
}

bool XServer::start()
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Numbers spread by process, so tests running side by side rarely collide;
        // a taken number (lock file or socket) is skipped.
        const int n = 200 + (getpid() * 11 + attempt * 17) % 700;
        // Gives 200 to 899: process 1000 tries 700 first, then 717.
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        if (exists("/tmp/.X" + std::to_string(n) + "-lock") || exists(socket))
            continue;
        const std::string name = ":" + std::to_string(n);
        const pid_t pid = fork();
        if (pid == 0) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "160x120x24", "-nolisten", "tcp", nullptr);
            // Reached when Xvfb could not be executed; _exit skips the exit handlers and stdio
            // buffers inherited from the test process.
            _exit(127);
        }
        if (pid < 0)
            return false;
        // Up to 100 polls of 50 ms, about five seconds per number.
        for (int i = 0; i < 100; ++i) {
            if (exists(socket)) {
                mPid = pid;
                mDisplay = name;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return true;
            }
            if (waitpid(pid, nullptr, WNOHANG) == pid)
                break; // it gave up (the number was taken meanwhile): try another
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    return false;
}

} // namespace TestSupport
