// The editor link against a scripted editor: a listening socket on 127.0.0.1 (an
// ephemeral port) that the test drives byte by byte, with every wait bounded.
#include "ostra/sync/editordevice.h"
#include "ostra/sync/syncdevice.h"
#include "ostra/sync/syncfiles.h"
#include "platform/audio/bass.h"
#include "timeline_format.h"

#include "mp3_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {
using Bytes = std::vector<unsigned char>;

// No terminator or length goes with either text on the wire. This one is 19 bytes and the answer
// below is 12, so both sides have to count bytes to know where the handshake ends and the commands
// begin.
const std::string kGreeting = "hello, synctracker!";
const std::string kAnswer = "hello, demo!";

void PutU32(Bytes& out, uint32_t v)
{
    // High byte first, whatever the byte order of the host: 0x01020304 goes out as 01 02 03 04.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}

// Builds a 14-byte command: the byte 0, three 32-bit fields (track, row, value) and one type byte.
// The split-read test relies on this length.
Bytes SetKey(uint32_t track, uint32_t row, float value, unsigned char type)
{
    Bytes b{0};
    PutU32(b, track);
    PutU32(b, row);
    uint32_t bits;
    // The float travels as its raw 32 bits. Copying them with memcpy avoids reading a float
    // through an integer pointer, which would be undefined behaviour.
    std::memcpy(&bits, &value, 4);
    PutU32(b, bits);
    b.push_back(type);
    return b;
}

Bytes DeleteKey(uint32_t track, uint32_t row)
{
    Bytes b{1};
    PutU32(b, track);
    PutU32(b, row);
    return b;
}

Bytes SetRow(uint32_t row)
{
    Bytes b{3};
    PutU32(b, row);
    return b;
}

Bytes GetTrack(const std::string& name)
{
    // This is the request the demo sends, so the tests mostly use it as the expected bytes. Its
    // size is 5 plus the name length, which is where sums such as 5 + 3 for "Cam" come from.
    Bytes b{2};
    PutU32(b, static_cast<uint32_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    return b;
}

Bytes Text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The editor's side: listens on 127.0.0.1, accepts the demo, reads what it sends
// without blocking and sends scripted bytes.
class ScriptedEditor {
public:
    // port 0: an ephemeral one.
    explicit ScriptedEditor(uint16_t port = 0)
    {
        // The non-blocking listener lets TryAccept be called every frame. The kernel completes
        // connections into the listen backlog, so the device's connect can succeed before the test
        // has accepted it.
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        const int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        bound_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listener_, 4) == 0;
        // With port 0 the kernel picks the number during bind, so it has to be read back from the
        // socket before Port() can report it.
        socklen_t size = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
        port_ = ntohs(a.sin_port);
    }
    ~ScriptedEditor()
    {
        Drop();
        ::close(listener_);
    }
    bool IsBound() const { return bound_; }
    uint16_t Port() const { return port_; }

    // Accepts a waiting connection (without blocking).
    bool TryAccept()
    {
        // One client is held at a time. Even after the peer has closed, the old socket stays until
        // Drop(), and a reconnecting demo waits in the backlog until then.
        if (client_ >= 0)
            return true;
        client_ = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
        // Cleared whether or not the accept succeeds, so bytes left over from a dropped client are
        // lost at the next call. Take them before Drop() if a test needs them.
        received.clear();
        closedByPeer = false;
        return client_ >= 0;
    }
    // Reads what has arrived; notes an end of stream.
    void Poll()
    {
        if (client_ < 0)
            return;
        unsigned char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
            if (n > 0)
                received.insert(received.end(), buffer, buffer + n);
            else {
                // Zero is an orderly close, and errors such as a reset count as closed too. EAGAIN
                // and EINTR just end this poll, leaving the stream open for the next one.
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    closedByPeer = true;
                return;
            }
        }
    }
    void Send(const Bytes& b)
    {
        size_t done = 0;
        // Spins while the socket buffer is full. Small scripts fit at once, but a large one needs
        // somebody else reading meanwhile, which is why the flood test sends from its own thread.
        while (done < b.size()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
            // would end the whole test process.
            const ssize_t n = ::send(client_, b.data() + done, b.size() - done, MSG_NOSIGNAL);
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
        }
    }
    void Drop()
    {
        if (client_ >= 0)
            ::close(client_);
        client_ = -1;
    }
    // Takes the first n received bytes.
    Bytes Take(size_t n)
    {
        // Clamped to what is there, so after a timeout the caller compares a short result and
        // fails cleanly instead of reading past the end.
        Bytes out(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(std::min(n, received.size())));
        received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(out.size()));
        return out;
    }

    Bytes received;
    bool closedByPeer = false;

private:
    int listener_ = -1;
    int client_ = -1;
    uint16_t port_ = 0;
    bool bound_ = false;
};

// Playback control as the link drives it, without music.
class RecordingTimer : public Sync::Timer {
public:
    void Pause() override { playing = false; }
    void Play() override { playing = true; }
    float GetRow() override { return row; }
    // Keeps the history as well as the latest row, so a test can tell one seek from several and
    // detect a row that was set when none was expected.
    void SetRow(float r) override
    {
        row = r;
        rowsSet.push_back(r);
    }
    bool IsPlaying() override { return playing; }
    bool playing = false;
    float row = 0.0f;
    std::vector<float> rowsSet;
};

class EditorLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps parallel runs apart and the test name separates tests within a run.
        // Anything left under the same path is removed first, since a stale track file would
        // change the starting keys.
        dir = std::filesystem::temp_directory_path() / ("nimbra-sync-editor-test-" + std::to_string(getpid())) /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // The trailing slash matters because file names are appended directly, as in base +
        // "_T.track".
        base = dir.string() + "/";
        ASSERT_TRUE(editor.IsBound());
    }
    void TearDown() override
    {
        std::error_code ec;
        // Removes the per-process parent, not just this test's directory. The error_code overload
        // keeps a failed removal from throwing out of TearDown.
        std::filesystem::remove_all(dir.parent_path(), ec);
    }

    std::unique_ptr<Sync::EditorDevice> MakeDevice(uint16_t port)
    {
        // The device gets a pointer to the fixture's timer and a log callback that captures the
        // fixture, so it must not outlive the test. Each test holds it in a local, which is
        // destroyed before the fixture.
        auto device = std::make_unique<Sync::EditorDevice>(base, &timer, "127.0.0.1", port);
        // Twenty milliseconds between attempts leaves room for many reconnects inside the
        // five-second limit of Pump.
        device->SetReconnectInterval(0.02);
        device->SetLog([this](const std::string& line) { log.push_back(line); });
        return device;
    }

    // Runs frames (Update at row) until done() holds, for at most five seconds.
    bool Pump(Sync::EditorDevice& device, const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            // The device runs first, then the editor accepts and reads, so done() sees what this
            // frame sent. At least one frame runs even if the condition already holds.
            device.Update(row);
            editor.TryAccept();
            editor.Poll();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Connects and completes the handshake; the demo's greeting is taken from what
    // the editor received.
    void Connect(Sync::EditorDevice& device)
    {
        // A failed ASSERT in this helper returns from the helper alone; the calling test goes on
        // and its own checks fail later.
        ASSERT_TRUE(Pump(device, [&] { return editor.received.size() >= kGreeting.size(); }));
        ASSERT_EQ(editor.Take(kGreeting.size()), Text(kGreeting));
        editor.Send(Text(kAnswer));
        ASSERT_TRUE(Pump(device, [&] { return device.IsConnected(); }));
    }

    // Frames until the editor holds n bytes (or the time is up).
    Bytes Expect(Sync::EditorDevice& device, size_t n)
    {
        // The result of Pump is ignored on purpose: a timeout gives fewer than n bytes and the
        // caller's comparison reports it. Bytes beyond n stay queued, so an unexpected extra
        // command shows up in the next comparison.
        Pump(device, [&] { return editor.received.size() >= n; });
        return editor.Take(n);
    }

    void WriteTrackFile(const std::string& name, std::vector<Sync::TrackFileKey> keys)
    {
        std::string error;
        ASSERT_TRUE(Sync::WriteTrackFile(Sync::TrackFileName(base, name), keys, error)) << error;
    }

    std::filesystem::path dir;
    std::string base;
    ScriptedEditor editor;
    RecordingTimer timer;
    std::vector<std::string> log;
    float row = 0.0f; // the row every pumped frame is at
};
} // namespace

TEST_F(EditorLinkTest, HandshakeAsksForTracksInRequestOrderAndKeysApplyAtTheNextFrame)
{
    // The key is given as row, value, type. With a single key at row 0, the value 3 also holds at
    // row 10 below.
    WriteTrackFile("Cam", {{0, 3.0f, 0}});
    auto device = MakeDevice(editor.Port());
    const Sync::Track& cam = device->GetTrack("Cam");
    const Sync::Track& fade = device->GetTrack("Fade");
    EXPECT_EQ(cam.GetValue(10.0f), 3.0f); // from the file until the editor speaks

    Connect(*device);
    EXPECT_TRUE(cam.GetKeys().empty()) << "the editor's copy replaces the file's keys";
    EXPECT_EQ(Expect(*device, 5 + 3 + 5 + 4), Cat({GetTrack("Cam"), GetTrack("Fade")}));

    // A track first used while connected is asked for at once and gets the next index.
    const Sync::Track& part = device->GetTrack("Part");
    EXPECT_EQ(Expect(*device, 5 + 4), GetTrack("Part"));
    EXPECT_EQ(&device->GetTrack("Cam"), &cam) << "the same Track object is edited in place";

    // Indices follow the order of the requests: 0 is Cam, 1 is Fade and 2 is Part.
    editor.Send(Cat({SetKey(0, 0, 1.0f, 1), SetKey(0, 8, 3.0f, 0), SetKey(1, 4, 0.5f, 2), SetKey(2, 2, -7.0f, 3)}));
    // Read after the send but before the next Update. The commands are applied inside Update, so
    // this is still the count without them.
    const uint64_t before = device->GetChangeCount();
    // Commands apply in stream order, so once Part has its key, which was sent last, the three
    // before it are in as well.
    ASSERT_TRUE(Pump(*device, [&] { return part.GetKeys().size() == 1; }));
    EXPECT_EQ(device->GetChangeCount(), before + 4);
    // Row 4 is halfway between the keys on rows 0 and 8: 1 + (3 - 1) * 4 / 8 = 2.
    EXPECT_FLOAT_EQ(cam.GetValue(4.0f), 2.0f); // linear from 1 to 3
    // Fade's one key is on row 4; a row before the first key takes that key's value.
    EXPECT_EQ(fade.GetValue(0.0f), 0.5f);
    EXPECT_EQ(part.GetValue(2.0f), -7.0f);
    EXPECT_EQ(part.GetKeys().at(2).type, Sync::Ramp);

    editor.Send(SetKey(0, 8, 5.0f, 1)); // replaces the key on row 8
    ASSERT_TRUE(Pump(*device, [&] { return cam.GetValue(8.0f) == 5.0f; }));
    editor.Send(DeleteKey(0, 0));
    ASSERT_TRUE(Pump(*device, [&] { return cam.GetKeys().size() == 1; }));
    // With the key on row 0 gone, row 8 holds the first key and its 5 now covers row 0 too.
    EXPECT_EQ(cam.GetValue(0.0f), 5.0f);
    editor.Send(DeleteKey(1, 99)); // no key there: nothing happens
    // The count goes up for each command, even one that changes no key: 4 keys, 1 replacement and
    // 2 deletions make 7. That makes it usable as a sign that the no-op deletion was processed.
    ASSERT_TRUE(Pump(*device, [&] { return device->GetChangeCount() == before + 7; }));
    EXPECT_EQ(fade.GetKeys().size(), 1u);
    EXPECT_TRUE(log.empty());
}

TEST_F(EditorLinkTest, NamesThatCannotBeAskedForArePlayedFromFilesOnly)
{
    auto device = MakeDevice(editor.Port());
    device->GetTrack("");
    // One character over the limit. Neither this name nor the empty one may use up an index, or
    // the editor's numbering and the demo's would drift apart.
    device->GetTrack(std::string(Sync::EditorDevice::MaxNameLength + 1, 'x'));
    device->GetTrack("A");
    Connect(*device);
    EXPECT_EQ(Expect(*device, 6), GetTrack("A")) << "A is the editor's track 0";
    editor.Send(SetKey(0, 0, 4.0f, 0));
    ASSERT_TRUE(Pump(*device, [&] { return device->GetTrack("A").GetValue(0.0f) == 4.0f; }));
    // A was given index 0, so index 1 is out of range. The link treats that as a protocol error
    // and disconnects.
    editor.Send(SetKey(1, 0, 4.0f, 0)); // no track 1 was handed out
    ASSERT_TRUE(Pump(*device, [&] { return !device->IsConnected(); }));
}

TEST_F(EditorLinkTest, RowFollowsTheEditorAndIsSentWhilePlaying)
{
    auto device = MakeDevice(editor.Port());
    Connect(*device);
    // On connection the editor pauses the demo and sends its cursor.
    editor.Send(Cat({{4, 1}, SetRow(96)}));
    // A row that differs from the editor's 96, so a demo that reported while paused would leave
    // bytes in received.
    row = 12.0f;
    ASSERT_TRUE(Pump(*device, [&] { return !timer.rowsSet.empty(); }));
    EXPECT_FALSE(timer.playing);
    EXPECT_EQ(timer.rowsSet, std::vector<float>{96.0f});
    EXPECT_TRUE(editor.received.empty()) << "nothing is sent while paused";

    editor.Send({4, 0});
    // Frames pumped from here on are at the row the editor already has, so waiting for the play
    // command sends nothing itself.
    row = 96.0f;
    ASSERT_TRUE(Pump(*device, [&] { return timer.playing; }));
    device->Update(96.5f); // the same whole row as the editor's: not sent back
    // Rows are cut to whole numbers and compared with the last one exchanged: 97.25 sends 97, 97.9
    // is still 97 and sends nothing, and 99 is sent without filling in 98.
    device->Update(97.25f);
    device->Update(97.9f);
    device->Update(99.0f);
    // Expect pumps more frames, and these must stay on the last reported row or they would add
    // commands of their own.
    row = 99.0f;
    EXPECT_EQ(Expect(*device, 10), Cat({SetRow(97), SetRow(99)}));

    // A seek that arrives in a frame read before it is not undone by that frame's row.
    editor.Send(SetRow(20));
    // Still whole row 99, which the editor already has. If the frame that applies the seek sent
    // its old row afterwards, SetRow(99) would arrive ahead of the expected SetRow(21).
    row = 99.5f;
    ASSERT_TRUE(Pump(*device, [&] { return timer.rowsSet.size() == 2; }));
    device->Update(20.0f);
    device->Update(21.0f);
    row = 21.0f;
    EXPECT_EQ(Expect(*device, 5), SetRow(21));

    // The user's seek moves the editor's cursor.
    device->SendRow(400);
    // Matches the row just sent, so the pumped frames do not report a second one.
    row = 400.0f;
    EXPECT_EQ(Expect(*device, 5), SetRow(400));
}

TEST_F(EditorLinkTest, CommandsSplitAcrossManyReadsWaitForTheirLastByte)
{
    auto device = MakeDevice(editor.Port());
    const Sync::Track& t = device->GetTrack("T");
    // The answer to the greeting and the commands arrive one byte per frame.
    ASSERT_TRUE(Pump(*device, [&] { return editor.received.size() >= kGreeting.size(); }));
    editor.Take(kGreeting.size());
    // The parts are 12, 14, 5, 14 and 1 bytes long. The first key is therefore complete at byte
    // 26, and the closing 5 is the command that saves the tracks.
    const Bytes script = Cat({Text(kAnswer), SetKey(0, 3, 1.5f, 0), SetRow(7), SetKey(0, 5, 2.5f, 1), {5}});
    for (size_t i = 0; i < script.size(); ++i) {
        editor.Send({script[i]});
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        device->Update(0.0f);
        if (i + 1 < kAnswer.size() + 14) {
            EXPECT_TRUE(t.GetKeys().empty()) << "after byte " << i;
        } else if (i + 1 == kAnswer.size() + 14) {
            // The byte may not have reached the device by the single Update above, so this waits
            // for it. The earlier checks need no wait, because an incomplete key must not apply
            // however late they run.
            EXPECT_TRUE(Pump(*device, [&] { return t.GetKeys().size() == 1; }));
        }
    }
    ASSERT_TRUE(Pump(*device, [&] { return t.GetKeys().size() == 2; }));
    EXPECT_EQ(timer.rowsSet, std::vector<float>{7.0f});
    EXPECT_TRUE(device->IsConnected());
    EXPECT_TRUE(std::filesystem::exists(base + "_T.track"));
}

TEST_F(EditorLinkTest, SaveTracksWritesWhatTheExporterWritesForTheSameKeys)
{
    // Old starts with a key on disk but gets none from the editor. Connecting empties the track,
    // so the save has to overwrite this file with an empty one.
    WriteTrackFile("Old", {{1, 1.0f, 0}});
    auto device = MakeDevice(editor.Port());
    device->GetTrack("Gamma");
    device->GetTrack("Old");
    Connect(*device);
    // The keys are sent out of row order, and the XML below lists them in that same order.
    editor.Send(
        Cat({SetKey(0, 40, 2.0f, 2), SetKey(0, 0, 1.0f, 1), SetKey(0, 12, -0.25f, 3), SetKey(0, 90, 7.0f, 0), {5}}));
    // Gamma had no file before, so its appearance marks the save. Old's file was there from the
    // start and could not serve as the sign.
    ASSERT_TRUE(Pump(*device, [&] { return std::filesystem::exists(base + "_Gamma.track"); }));

    std::string error;
    // The expected bytes come from the exporter's own parser and encoder instead of a fixed dump,
    // so the two writers are compared with each other.
    Timeline::SyncProject project;
    ASSERT_TRUE(Timeline::ParseSyncProjectText(R"(<sync rows="100"><tracks><track name="Gamma">
        <key row="40" value="2" interpolation="2"/><key row="0" value="1" interpolation="1"/>
        <key row="12" value="-0.25" interpolation="3"/><key row="90" value="7" interpolation="0"/>
        </track><track name="Old"/></tracks></sync>)",
                                               "t.xml", project, error))
        << error;
    for (const Timeline::TrackSource& track : project.tracks) {
        std::ifstream in(base + "_" + track.name + ".track", std::ios::binary);
        const Bytes saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(saved, Timeline::EncodeTrack(track.keys)) << track.name;
    }
    // Only the track files are left: the temporary files were renamed.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        EXPECT_EQ(e.path().extension(), ".track") << e.path();
        ++files;
    }
    EXPECT_EQ(files, 2);
}

TEST_F(EditorLinkTest, EachMalformedCommandEndsTheConnectionAndTheLinkReconnects)
{
    struct Case {
        const char* what;
        Bytes bytes;
        const char* reported;
    } cases[] = {
        {"unknown command byte", {9}, "unknown command 9"},
        {"GET_TRACK sent by the editor", GetTrack("X"), "unknown command 2"},
        {"unknown interpolation type", SetKey(0, 1, 1.0f, 4), "unknown interpolation type 4"},
        {"interpolation type with the high bit", SetKey(0, 1, 1.0f, 0xFF), "unknown interpolation type 255"},
        {"track index never handed out", SetKey(1, 1, 1.0f, 0), "track 1, which was never asked for"},
        {"delete in a track never handed out", DeleteKey(0x80000000u, 1), "never asked for"},
    };
    auto device = MakeDevice(editor.Port());
    const Sync::Track& t = device->GetTrack("T");
    int connections = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so the size check below counts the reports of this connection
        // alone.
        log.clear();
        Connect(*device);
        EXPECT_EQ(device->GetConnectionCount(), ++connections);
        // Requests are repeated on every connection, so T is index 0 again each time.
        EXPECT_EQ(Expect(*device, 6), GetTrack("T"));
        // A good key first, then the malformed command and a key after it that must not apply.
        editor.Send(Cat({SetKey(0, 0, 2.0f, 0), c.bytes, SetKey(0, 0, 9.0f, 0)}));
        ASSERT_TRUE(Pump(*device, [&] { return editor.closedByPeer; }));
        EXPECT_FALSE(device->IsConnected());
        // The value 2 shows both halves: the good key ahead of the error was applied, and the 9
        // behind it in the same send was discarded.
        EXPECT_EQ(t.GetValue(0.0f), 2.0f) << "the keys it has are kept";
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find(c.reported), std::string::npos) << log[0];
        // Frees the client slot. Without this TryAccept would keep returning the dead connection
        // and the next Connect would time out.
        editor.Drop();
    }

    // A peer that answers the greeting wrongly is not the editor.
    log.clear();
    ASSERT_TRUE(Pump(*device, [&] { return editor.received.size() >= kGreeting.size(); }));
    editor.Take(kGreeting.size());
    // As long as the real answer and different in its last byte alone, so a check of the length or
    // of a prefix would not catch it.
    editor.Send(Text("hello, demo?"));
    ASSERT_TRUE(Pump(*device, [&] { return editor.closedByPeer; }));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("did not answer as the sync editor"), std::string::npos) << log[0];
    // The file's or editor's keys are replaced once a handshake completes; this one failed, so the
    // value from the last case remains.
    EXPECT_EQ(t.GetValue(0.0f), 2.0f);
}

TEST_F(EditorLinkTest, NoEditorAtFirstThenOneThatAppearsLater)
{
    // A port with nobody listening: take an ephemeral one and close it again.
    uint16_t port;
    {
        ScriptedEditor gone;
        port = gone.Port();
    }
    WriteTrackFile("T", {{0, 6.0f, 0}});
    auto device = MakeDevice(port);
    const Sync::Track& t = device->GetTrack("T");
    // About ten attempts fit into 200 ms at a 20 ms interval, enough to show that the repeats stay
    // out of the log.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) {
        EXPECT_TRUE(device->Update(0.0f));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(device->IsConnected());
    EXPECT_EQ(t.GetValue(3.0f), 6.0f) << "plays on with the file's keys";
    ASSERT_EQ(log.size(), 1u) << "a refused connection is reported once, not every attempt";
    EXPECT_NE(log[0].find("cannot connect to the sync editor at 127.0.0.1:" + std::to_string(port)), std::string::npos)
        << log[0];

    ScriptedEditor later(port);
    ASSERT_TRUE(later.IsBound());
    // All the waits below share this one deadline. They are written out because Pump drives the
    // fixture's editor, not this one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!later.TryAccept() && std::chrono::steady_clock::now() < deadline) {
        device->Update(0.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Bytes greeting;
    while (greeting.size() < kGreeting.size() && std::chrono::steady_clock::now() < deadline) {
        device->Update(0.0f);
        later.Poll();
        greeting = later.received;
    }
    EXPECT_EQ(greeting, Text(kGreeting));
    later.Take(kGreeting.size());
    later.Send(Text(kAnswer));
    while (!device->IsConnected() && std::chrono::steady_clock::now() < deadline)
        device->Update(0.0f);
    EXPECT_TRUE(device->IsConnected());

    // The editor goes away: one line, the keys stay, and the link tries again.
    later.Send(SetKey(0, 0, 1.0f, 0));
    while (t.GetValue(0.0f) != 1.0f && std::chrono::steady_clock::now() < deadline)
        device->Update(0.0f);
    later.Drop();
    while (device->IsConnected() && std::chrono::steady_clock::now() < deadline)
        device->Update(0.0f);
    EXPECT_FALSE(device->IsConnected());
    EXPECT_EQ(t.GetValue(0.0f), 1.0f);
    // The first line is the refused connection from the start and the second is this loss.
    // Connecting in between added none.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[1].find("the connection"), std::string::npos) << log[1];
}

TEST_F(EditorLinkTest, AnEditorThatNeverAnswersIsGivenUpOn)
{
    auto device = MakeDevice(editor.Port());
    // The kernel accepts the connection and the test never sends an answer, so this timeout is
    // what ends the attempt.
    device->SetHandshakeTimeout(0.05);
    ASSERT_TRUE(Pump(*device, [&] { return editor.received.size() >= kGreeting.size(); }));
    ASSERT_TRUE(Pump(*device, [&] { return editor.closedByPeer; }));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("did not answer"), std::string::npos) << log[0];
}

TEST_F(EditorLinkTest, AFloodIsReadInBoundedSlicesPerFrame)
{
    auto device = MakeDevice(editor.Port());
    const Sync::Track& t = device->GetTrack("T");
    Connect(*device);
    Expect(*device, 6);
    // 2 MB of key commands: each frame takes a bounded slice, and all of them apply.
    Bytes flood;
    const int count = 150000;
    for (int i = 0; i < count; ++i) {
        // Rows repeat every 1000 keys, so later values overwrite earlier ones. The last command is
        // i = 149999 on row 999, and its value is small enough for a float to hold exactly.
        const Bytes k = SetKey(0, static_cast<uint32_t>(i % 1000), static_cast<float>(i), 1);
        flood.insert(flood.end(), k.begin(), k.end());
    }
    // Sending from this thread would spin forever once the socket buffers filled, since nobody
    // would be reading. The loop below calls Update directly rather than Pump, leaving the editor
    // object to the sender.
    std::thread sender([&] { editor.Send(flood); });
    int frames = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (t.GetValue(999.0f) != static_cast<float>(count - 1) && std::chrono::steady_clock::now() < deadline) {
        device->Update(0.0f);
        ++frames;
    }
    sender.join();
    EXPECT_EQ(t.GetValue(999.0f), static_cast<float>(count - 1));
    EXPECT_EQ(t.GetKeys().size(), 1000u);
    // The flood is 150000 * 14 = 2,100,000 bytes; seven frames or fewer would mean an average of
    // at least 300,000 bytes in one Update.
    EXPECT_GE(frames, 8) << "2 MB are not read in one frame";
    EXPECT_TRUE(device->IsConnected());
}

// The link inside the production's clock: rows and pauses move the music itself.
class EditorSyncTest : public EditorLinkTest {
protected:
    void SetUp() override
    {
        // The base creates dir, so it has to run before anything here uses it.
        EditorLinkTest::SetUp();
        oldDir = std::filesystem::current_path();
        std::filesystem::create_directories(dir / "syncdata");
        // The music file is named by a relative path, so the working directory decides where it
        // lands.
        std::filesystem::current_path(dir);
        ASSERT_TRUE(WriteTestMp3("music.mp3", 4 * 44100));
        // With the external clock, time moves when the test calls SetClock, so positions in the
        // music can be checked exactly.
        Audio::SetOutput(Audio::Output::ExternalClock);
        Audio::SetClock(0.0);
    }
    void TearDown() override
    {
        Audio::SetOutput(Audio::Output::Automatic);
        // Leave the directory before the base class deletes it, so later tests do not start in one
        // that is gone.
        std::filesystem::current_path(oldDir);
        EditorLinkTest::TearDown();
    }
    std::filesystem::path oldDir;
};

TEST_F(EditorSyncTest, SetRowMovesTheMusicAndPauseStopsItsClock)
{
    Ostra::SyncSource source;
    source.Editor = true;
    source.Port = editor.Port();
    Ostra::SyncDevice sync(70.0f, source);
    ASSERT_NE(sync.GetEditor(), nullptr);
    sync.GetEditor()->SetReconnectInterval(0.02);
    sync.GetEditor()->SetLog([this](const std::string& line) { log.push_back(line); });
    sync.Play();
    // Using the track once registers it, which makes the link ask for T after the handshake.
    sync.GetValue("T", 0.0);

    // Shared by every frameUntil call in this test, so the five seconds cover the whole sequence.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    auto frameUntil = [&](const std::function<bool()>& done) {
        while (std::chrono::steady_clock::now() < deadline) {
            sync.Update();
            editor.TryAccept();
            editor.Poll();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    ASSERT_TRUE(frameUntil([&] { return editor.received.size() >= kGreeting.size(); }));
    editor.Take(kGreeting.size());
    editor.Send(Text(kAnswer));
    ASSERT_TRUE(frameUntil([&] { return editor.received.size() >= 6; }));
    EXPECT_EQ(editor.Take(6), GetTrack("T"));
    ASSERT_TRUE(sync.GetEditor()->IsConnected());
    // Playing from the start, the demo reports its row.
    ASSERT_TRUE(frameUntil([&] { return editor.received.size() >= 5; }));
    EXPECT_EQ(editor.Take(5), SetRow(0));

    // Row 28 is 3 s at 70 beats per minute and 8 rows a beat; the same frame shows it.
    editor.Send(SetRow(28));
    ASSERT_TRUE(frameUntil([&] { return sync.GetSeconds() > 2.9; }));
    EXPECT_NEAR(sync.GetSeconds(), 3.0, 1e-3);
    EXPECT_NEAR(sync.GetRow(), 28.0, 1e-2);
    // Playing on, the row the music reaches goes back to the editor.
    Audio::SetClock(0.25);
    // The clock's quarter second is added to the 3 s set by the seek. At 70 * 8 / 60 = 9.33 rows a
    // second, 3.25 s falls in row 30.
    ASSERT_TRUE(frameUntil([&] { return editor.received.size() >= 5; }));
    EXPECT_EQ(editor.Take(5), SetRow(30)); // 3.25 s = row 30.33

    editor.Send({4, 1});
    ASSERT_TRUE(frameUntil([&] { return !sync.GetTimer()->IsPlaying(); }));
    const double paused = sync.GetSeconds();
    // A full second passes on the clock while paused; the position must not take it in.
    Audio::SetClock(1.25);
    sync.Update();
    EXPECT_EQ(sync.GetSeconds(), paused);
    // Paused, the editor's row still moves the music.
    editor.Send(SetRow(14));
    // Row 14 is 14 / 9.33 = 1.5 s. The limit of 2.0 lies between that and the paused position of
    // 3.25 s, so it cannot hold before the seek arrives.
    ASSERT_TRUE(frameUntil([&] { return sync.GetSeconds() < 2.0; }));
    EXPECT_NEAR(sync.GetSeconds(), 1.5, 1e-3);
    EXPECT_FALSE(sync.GetTimer()->IsPlaying());
    // A cursor beyond the music puts it at its end (4 s).
    editor.Send(SetRow(0xFFFFFFFFu));
    ASSERT_TRUE(frameUntil([&] { return sync.GetSeconds() > 3.9; }));
    EXPECT_NEAR(sync.GetSeconds(), 4.0, 1e-3);
    editor.Poll();
    // Neither the two seeks nor the move to the end of the music was echoed while paused.
    EXPECT_TRUE(editor.received.empty());
    EXPECT_TRUE(log.empty());
}
