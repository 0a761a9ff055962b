// The sync editor link: the input is what an editor sends after its greeting, played
// to a live link over a loopback connection, a slice per frame.
#include "fuzz_support.h"
#include "ostra/sync/editordevice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace {

class NullTimer : public Sync::Timer {
public:
    void Pause() override { playing = false; }
    void Play() override { playing = true; }
    float GetRow() override { return row; }
    void SetRow(float r) override { row = r; }
    bool IsPlaying() override { return playing; }
    bool playing = true;
    float row = 0.0f;
};

// The editor's side: one listener on 127.0.0.1 for the whole run.
int listener(uint16_t& port)
{
    static uint16_t boundPort = 0;
    static const int fd = [] {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 4) != 0)
            std::abort();
        socklen_t size = sizeof a;
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
        boundPort = ntohs(a.sin_port);
        return s;
    }();
    port = boundPort;
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint16_t port;
    const int server = listener(port);
    NullTimer timer;
    Sync::EditorDevice device(fuzz::ScratchFolder() + "/", &timer, "127.0.0.1", port);
    device.SetLog([](const std::string&) {});
    device.SetReconnectInterval(1e9); // one connection per input
    device.GetTrack("Cam");
    device.GetTrack("Part");
    device.GetTrack("Fade");

    int client = -1;
    for (int i = 0; i < 1000 && client < 0; ++i) {
        device.Update(0.0f);
        pollfd p{server, POLLIN, 10};
        if (poll(&p, 1, 10) == 1)
            client = accept4(server, nullptr, nullptr, SOCK_NONBLOCK);
    }
    if (client < 0)
        std::abort();
    const char answer[] = "hello, demo!";
    send(client, answer, sizeof answer - 1, MSG_NOSIGNAL);
    // The input in slices of at most 4 KiB, a frame after each, with a later track
    // asked for in the middle; what the demo sends is read and dropped.
    size_t sent = 0;
    float row = 0.0f;
    for (int frame = 0; frame < 100000; ++frame) {
        if (sent < size) {
            const ssize_t n = send(client, data + sent, std::min<size_t>(4096, size - sent), MSG_NOSIGNAL);
            if (n > 0)
                sent += static_cast<size_t>(n);
        }
        device.Update(row);
        row += 3.5f;
        if (frame == 2)
            device.GetTrack("Late");
        char drop[4096];
        while (recv(client, drop, sizeof drop, 0) > 0) {
        }
        const bool closed = !device.IsConnected() && device.GetConnectionCount() > 0;
        if (closed || (sent >= size && frame > 3))
            break;
    }
    device.Update(row);
    close(client);
    device.Update(row);
    volatile float sink = 0.0f;
    for (const char* name : {"Cam", "Part", "Fade", "Late"})
        sink = sink + device.GetTrack(name).GetValue(12.5f);
    return 0;
}
