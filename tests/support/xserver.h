#pragma once
// A private Xvfb display for the tests that open real windows.

#include <string>
#include <sys/types.h>

namespace TestSupport {

// Whether an executable of that name is on PATH.
bool onPath(const std::string& program);

// An Xvfb server of our own on a free display number (160x120, 24 bits), stopped
// when destroyed.
class XServer {
public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer();

    // Starts the server and waits for its socket; false when no display number
    // could be taken or the server would not start.
    bool start();
    // The display's name (":N") once started, empty before.
    const std::string& display() const { return mDisplay; }

private:
    pid_t mPid = -1;
    std::string mDisplay;
};

} // namespace TestSupport
