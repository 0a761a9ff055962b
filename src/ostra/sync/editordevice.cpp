/*
 * Keeps sync tracks in step with a remote editor over TCP while never waiting on the network in a
 * frame. Update drives a state machine once per frame: Disconnected, Resolving for host names,
 * Connecting, Handshaking, Connected. Outgoing bytes gather in output_ until flush sends what the
 * socket takes; incoming bytes gather in input_ until handleCommands finds whole commands and
 * applies them to the tracks and the timer. Failures end in closeConnection, which resets the link
 * and schedules the next attempt while the tracks keep their keys. Calls that return false have
 * already closed the connection, so callers must stop using it.
 */
#include "ostra/sync/editordevice.h"

#include "ostra/sync/syncfiles.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Sync
{
namespace
{
const char kGreeting[] = "hello, synctracker!"; // sent, 19 bytes
const char kAnswer[] = "hello, demo!";          // expected, 12 bytes
// The terminating zero is not part of the protocol, hence the minus one.
const size_t kGreetingSize = sizeof kGreeting - 1;
const size_t kAnswerSize = sizeof kAnswer - 1;

// Command bytes.
const unsigned char kSetKey = 0;
const unsigned char kDeleteKey = 1;
// Only sent, never accepted: handleCommands treats it as unknown. kSetRow, in contrast, travels
// both ways.
const unsigned char kGetTrack = 2;
const unsigned char kSetRow = 3;
const unsigned char kPause = 4;
const unsigned char kSaveTracks = 5;

// Bytes read per frame at most; the rest waits for the next frame, so a flood
// cannot stall a frame.
const size_t kReadBudget = 256 * 1024;
// Bytes the link may hold unsent before it gives up on a peer that does not read.
const size_t kMaxUnsent = 1024 * 1024;

uint32_t getU32(const unsigned char* p)
{
    // Big-endian: 00 00 01 2C is 300. Each byte is widened first, because shifting a promoted int
    // left by 24 could reach its sign bit.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// A track name is sent to the editor and used in a file name.
bool sendableName(const std::string& name)
{
    // Both request and SaveTracks apply this test, so a refused name is neither asked for nor
    // written.
    return !name.empty() && name.size() <= EditorDevice::MaxNameLength && name.find('/') == std::string::npos &&
           name != "." && name != "..";
}
} // namespace

// Only stores the address; connecting starts in Update.
EditorDevice::EditorDevice(std::string base, Timer* timer, std::string host, uint16_t port)
    : PlayerDevice(std::move(base), timer), host_(std::move(host)), port_(port)
{
}

// A host lookup may still be running here. Its thread holds its own copies and a share of the
// Lookup, so it does not touch the device.
EditorDevice::~EditorDevice()
{
    if (socket_ >= 0)
        ::close(socket_);
}

void EditorDevice::log(const std::string& line)
{
    if (log_)
        log_(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

const Track& EditorDevice::GetTrack(const std::string& name)
{
    const size_t before = GetTrackCount();
    const Track& track = PlayerDevice::GetTrack(name);
    // A higher count means the call above created the track. While connected, the editor's keys
    // replace those just loaded from the file; in other states onHandshake asks for the track
    // later.
    if (GetTrackCount() > before && state_ == State::Connected)
    {
        trackAt(before).ClearKeys();
        request(before);
        flush();
    }
    return track;
}

void EditorDevice::request(size_t trackIndex)
{
    const std::string& name = GetTrackAt(trackIndex).GetName();
    if (!sendableName(name))
        return; // played from its file only
    // The editor names a track by its position in the order of requests, so this push must match
    // the order of the names sent. With tracks "a", "x/y" and "b", the middle one is skipped and
    // editor index 1 means device track 2.
    requested_.push_back(trackIndex);
    const unsigned char command = kGetTrack;
    // On the wire "cam" is 02, 00 00 00 03, then the three letters without a terminator.
    queue(&command, 1);
    queueU32(static_cast<uint32_t>(name.size()));
    queue(reinterpret_cast<const unsigned char*>(name.data()), name.size());
}

void EditorDevice::queue(const unsigned char* bytes, size_t size)
{
    // Nothing leaves until flush is called, so a command built from several pieces goes out in
    // order.
    output_.insert(output_.end(), bytes, bytes + size);
}

void EditorDevice::queueU32(uint32_t value)
{
    const unsigned char b[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    queue(b, 4);
}

bool EditorDevice::flush()
{
    size_t sent = 0;
    while (sent < output_.size())
    {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; otherwise SIGPIPE would
        // by default end the process.
        const ssize_t n = ::send(socket_, output_.data() + sent, output_.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
        {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The socket's buffer is full: the unsent tail stays in output_ for a later flush.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        const int error = n < 0 ? errno : EPIPE;
        closeConnection(std::string("the connection to the sync editor was lost (") + std::strerror(error) + ")");
        // Returns at once, because closeConnection has emptied output_ and the erase below would
        // run past its end.
        return false;
    }
    output_.erase(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(sent));
    if (output_.size() > kMaxUnsent)
    {
        closeConnection("the sync editor does not read what it is sent");
        return false;
    }
    return true;
}

void EditorDevice::closeConnection(const std::string& report)
{
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
    // Read before state_ is overwritten, since the reporting below depends on it.
    const bool wasConnected = state_ == State::Connected;
    state_ = State::Disconnected;
    // Leftover bytes and track indices belong to the old connection and would be misread on the
    // next one.
    input_.clear();
    output_.clear();
    requested_.clear();
    nextAttempt_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(reconnectInterval_));
    if (report.empty())
        return;
    // A missing editor is reported once until a connection succeeds again.
    if (!wasConnected && failureReported_)
        return;
    // A lost connection leaves this false, so the first failed reconnect is also reported; that
    // one sets it, and further failures stay silent.
    failureReported_ = !wasConnected;
    log("Sync editor link: " + report + "; playing on with the keys it has");
}

// Addresses found for a host, as three parallel arrays. For a background lookup the mutex guards
// the hand-over from the thread; as a plain address list it goes unused.
struct EditorDevice::Lookup
{
    std::mutex mutex;
    bool done = false;
    int error = 0;
    std::vector<sockaddr_storage> addresses;
    std::vector<socklen_t> sizes;
    std::vector<int> families;

    void take(addrinfo* found)
    {
        // Copies each address, so the caller can free the list right after.
        for (addrinfo* a = found; a; a = a->ai_next)
        {
            sockaddr_storage s{};
            std::memcpy(&s, a->ai_addr, std::min<size_t>(a->ai_addrlen, sizeof s));
            addresses.push_back(s);
            sizes.push_back(a->ai_addrlen);
            families.push_back(a->ai_family);
        }
    }
};

void EditorDevice::startConnect()
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    const std::string port = std::to_string(port_);
    if (!lookup_)
    {
        // A numeric address needs no name server: it is used at once.
        addrinfo numeric = hints;
        numeric.ai_flags |= AI_NUMERICHOST;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host_.c_str(), port.c_str(), &numeric, &found) == 0 && found)
        {
            Lookup lookup;
            lookup.take(found);
            ::freeaddrinfo(found);
            connectTo(lookup);
            return;
        }
        lookup_ = std::make_shared<Lookup>();
        std::shared_ptr<Lookup> lookup = lookup_;
        const std::string host = host_;
        // getaddrinfo can block for seconds, so it runs on its own thread. Captures are by value
        // and leave out this, since the thread may outlive the device.
        std::thread([lookup, host, port, hints] {
            addrinfo* found = nullptr;
            const int error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
            // Locked only after the lookup has returned; holding the mutex during it would make
            // finishLookup block the frame.
            std::lock_guard<std::mutex> lock(lookup->mutex);
            // Success with an empty list is turned into an error, so error 0 means there is an
            // address to try.
            lookup->error = error != 0 ? error : (found ? 0 : EAI_NONAME);
            if (found)
            {
                lookup->take(found);
                ::freeaddrinfo(found);
            }
            lookup->done = true;
        }).detach();
        state_ = State::Resolving;
        return;
    }
}

void EditorDevice::finishLookup()
{
    // This copy keeps the result alive after lookup_ is reset. Once done is seen under the lock
    // the thread writes no more, so the rest is read without it.
    std::shared_ptr<Lookup> lookup = lookup_;
    {
        std::lock_guard<std::mutex> lock(lookup->mutex);
        if (!lookup->done)
            return;
    }
    lookup_.reset();
    state_ = State::Disconnected;
    if (lookup->error != 0)
    {
        closeConnection("cannot find the host " + host_ + " (" + gai_strerror(lookup->error) + ")");
        return;
    }
    connectTo(*lookup);
}

void EditorDevice::connectTo(const Lookup& lookup)
{
    // Copied member by member because the mutex makes Lookup uncopyable. The list is kept in the
    // device, as later addresses may be tried several frames from now.
    addresses_ = std::make_shared<Lookup>();
    addresses_->addresses = lookup.addresses;
    addresses_->sizes = lookup.sizes;
    addresses_->families = lookup.families;
    nextAddress_ = 0;
    connectNext(0);
}

// Starts connecting to the next untried address; error is why the previous one failed, and is
// reported when none is left. It and finishConnect can call each other, but nextAddress_ advances
// each time, which bounds the recursion by the number of addresses.
void EditorDevice::connectNext(int error)
{
    const Lookup& lookup = *addresses_;
    const std::string port = std::to_string(port_);
    int fd = -1;
    while (nextAddress_ < lookup.addresses.size() && fd < 0)
    {
        const size_t i = nextAddress_++;
        fd = ::socket(lookup.families[i], SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
        {
            error = errno;
            continue;
        }
        // EINPROGRESS is the usual answer of a non-blocking socket; finishConnect learns the
        // outcome later.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&lookup.addresses[i]), lookup.sizes[i]) == 0 ||
            errno == EINPROGRESS)
            break;
        // Saved before close, which may change errno.
        error = errno;
        ::close(fd);
        fd = -1;
    }
    if (fd < 0)
    {
        closeConnection("cannot connect to the sync editor at " + host_ + ":" + port + " (" +
                        std::strerror(error ? error : EHOSTUNREACH) + ")");
        return;
    }
    // Sends small row messages at once instead of letting TCP hold them back to merge them.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    socket_ = fd;
    state_ = State::Connecting;
    handshakeDeadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(handshakeTimeout_));
    finishConnect();
}

void EditorDevice::finishConnect()
{
    // With a zero timeout this only asks whether the attempt has ended. Failure also wakes the
    // poll, so SO_ERROR must tell the two apart.
    pollfd p{socket_, POLLOUT, 0};
    if (::poll(&p, 1, 0) <= 0)
        return; // still connecting
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    if (error != 0)
    {
        ::close(socket_);
        // Must be -1 before connectNext: if no address is left, closeConnection would close the
        // same descriptor again.
        socket_ = -1;
        // The host's next address, if it has one.
        connectNext(error);
        return;
    }
    state_ = State::Handshaking;
    // The answer gets a full timeout of its own, however long connecting took.
    handshakeDeadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(handshakeTimeout_));
    queue(reinterpret_cast<const unsigned char*>(kGreeting), kGreetingSize);
    flush();
}

void EditorDevice::onHandshake()
{
    state_ = State::Connected;
    failureReported_ = false;
    ++connections_;
    ++changes_;
    // No row equals -1, so the current row is sent at the next chance.
    lastRowSent_ = -1;
    // The editor's copy is the truth while connected: every track starts empty and
    // is asked for in the order the production first used them.
    for (size_t i = 0; i < GetTrackCount(); ++i)
    {
        trackAt(i).ClearKeys();
        request(i);
    }
    flush();
}

bool EditorDevice::receive()
{
    size_t budget = kReadBudget;
    unsigned char buffer[16384];
    while (budget > 0)
    {
        const ssize_t n = ::recv(socket_, buffer, budget < sizeof buffer ? budget : sizeof buffer, 0);
        if (n > 0)
        {
            budget -= static_cast<size_t>(n);
            input_.insert(input_.end(), buffer, buffer + n);
            if (state_ == State::Handshaking)
            {
                if (input_.size() < kAnswerSize)
                {
                    // Compares the part received so far, so a wrong peer is dropped at its first
                    // differing byte without waiting for all 12.
                    if (std::memcmp(input_.data(), kAnswer, input_.size()) != 0)
                    {
                        closeConnection("the peer at " + host_ + ":" + std::to_string(port_) +
                                        " did not answer as the sync editor");
                        return false;
                    }
                    continue;
                }
                if (std::memcmp(input_.data(), kAnswer, kAnswerSize) != 0)
                {
                    closeConnection("the peer at " + host_ + ":" + std::to_string(port_) +
                                    " did not answer as the sync editor");
                    return false;
                }
                // Only the answer is removed; commands that arrived in the same read stay and are
                // handled below.
                input_.erase(input_.begin(), input_.begin() + kAnswerSize);
                onHandshake();
            }
            if (state_ == State::Connected && !handleCommands())
                return false;
            continue;
        }
        if (n == 0)
        {
            closeConnection("the sync editor closed the connection");
            return false;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        closeConnection(std::string("the connection to the sync editor was lost (") + std::strerror(errno) + ")");
        return false;
    }
    return true;
}

bool EditorDevice::handleCommands()
{
    size_t at = 0;
    std::string error;
    while (at < input_.size() && error.empty())
    {
        const unsigned char* p = input_.data() + at;
        const size_t left = input_.size() - at;
        size_t size;
        switch (p[0])
        {
        case kSetKey:
            // Command byte, track index, row, float bits and type: 1 + 4 + 4 + 4 + 1. A delete
            // carries only the first three, 9 bytes.
            size = 14;
            break;
        case kDeleteKey:
            size = 9;
            break;
        case kSetRow:
            size = 5;
            break;
        case kPause:
            size = 2;
            break;
        case kSaveTracks:
            size = 1;
            break;
        default:
            error = "unknown command " + std::to_string(p[0]);
            continue;
        }
        // Leaves the loop with at on the start of the cut-off command, so its bytes survive the
        // erase below.
        if (left < size)
            break; // the rest arrives with a later frame
        switch (p[0])
        {
        case kSetKey:
        case kDeleteKey:
        {
            const uint32_t index = getU32(p + 1);
            if (index >= requested_.size())
            {
                error = "key command for track " + std::to_string(index) + ", which was never asked for";
                break;
            }
            Track& track = trackAt(requested_[index]);
            const uint32_t row = getU32(p + 5);
            if (p[0] == kDeleteKey)
            {
                track.DeleteKey(row);
                break;
            }
            // The value travels as the bits of a float, most significant byte first: 3F 80 00 00
            // is 1.0.
            const uint32_t bits = getU32(p + 9);
            float value;
            std::memcpy(&value, &bits, sizeof value);
            const unsigned char type = p[13];
            if (type > Ramp)
            {
                error = "unknown interpolation type " + std::to_string(type);
                break;
            }
            track.SetKey(row, value, type);
            break;
        }
        case kSetRow:
            if (GetTimer())
                GetTimer()->SetRow(static_cast<float>(getU32(p + 1)));
            // Recorded as sent, so arriving at this row is not echoed to the editor that asked for
            // it.
            lastRowSent_ = getU32(p + 1);
            rowSet_ = true;
            break;
        case kPause:
            if (GetTimer())
            {
                if (p[1])
                    GetTimer()->Pause();
                else
                    GetTimer()->Play();
            }
            break;
        case kSaveTracks:
            SaveTracks();
            break;
        }
        // The breaks above only leave the switch; this one stops before the bad command is counted
        // or consumed.
        if (!error.empty())
            break;
        if (p[0] != kSaveTracks)
            ++changes_;
        at += size;
    }
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(at));
    if (!error.empty())
    {
        closeConnection("protocol error from the sync editor: " + error);
        return false;
    }
    return true;
}

// Advances the link and returns true even when it fails, as playback goes on without an editor.
bool EditorDevice::Update(float row)
{
    // The row this frame was read before a seek the editor asks for now: it is not
    // sent back.
    rowSet_ = false;
    if (state_ == State::Disconnected)
    {
        if (Clock::now() < nextAttempt_)
            return true;
        startConnect();
    }
    else if (state_ == State::Resolving)
        finishLookup();
    else if (state_ == State::Connecting)
    {
        finishConnect();
        // The deadline applies to each address: a silent one is abandoned and the next gets its
        // own time.
        if (state_ == State::Connecting && Clock::now() > handshakeDeadline_)
        {
            ::close(socket_);
            socket_ = -1;
            connectNext(ETIMEDOUT);
        }
    }
    if (state_ == State::Handshaking || state_ == State::Connected)
    {
        // Sends leftovers from earlier frames first. A false result means the connection is
        // already closed.
        if (!flush() || !receive())
            return true;
        if (state_ == State::Handshaking && Clock::now() > handshakeDeadline_)
        {
            closeConnection("the sync editor at " + host_ + ":" + std::to_string(port_) + " did not answer");
            return true;
        }
    }
    if (state_ == State::Connected && !rowSet_ && GetTimer() && GetTimer()->IsPlaying() && std::isfinite(row))
    {
        // A row read back from the music position after a seek to row N lies a hair
        // before N; it is sent as N.
        const double whole = std::floor((row < 0.0f ? 0.0 : static_cast<double>(row)) + 1e-3);
        // Rows travel as 32 bits, so larger ones are capped. The 64-bit type keeps the -1 in
        // lastRowSent_ distinct from the highest row. Row 63.9995 gives 64 here, and 63.5 gives
        // 63.
        const int64_t current = whole >= 4294967295.0 ? 4294967295LL : static_cast<int64_t>(whole);
        if (current != lastRowSent_)
            SendRow(static_cast<uint32_t>(current));
    }
    return true;
}

void EditorDevice::SendRow(uint32_t row)
{
    if (state_ != State::Connected)
        return;
    // Update compares against this, so a row that lasts many frames is sent once.
    lastRowSent_ = row;
    const unsigned char command = kSetRow;
    queue(&command, 1);
    queueU32(row);
    flush();
}

bool EditorDevice::SaveTracks()
{
    // One failed file does not stop the others; the result is false if at least one failed. Names
    // that cannot be sent are skipped without counting as failures.
    bool ok = true;
    for (size_t i = 0; i < GetTrackCount(); ++i)
    {
        const Track& track = GetTrackAt(i);
        if (!sendableName(track.GetName()))
            continue;
        std::vector<TrackFileKey> keys;
        keys.reserve(track.GetKeys().size());
        for (const auto& [row, key] : track.GetKeys())
        {
            TrackFileKey k;
            k.row = row;
            k.value = key.value;
            k.type = static_cast<int8_t>(key.type);
            keys.push_back(k);
        }
        std::string error;
        // Uses the same file name as PlayerDevice::GetTrack, so the saved keys are found on the
        // next load.
        if (!WriteTrackFile(GetBase() + "_" + track.GetName() + ".track", keys, error))
        {
            log("Saving the tracks: " + error);
            ok = false;
        }
    }
    return ok;
}

void EditorDevice::ReloadTracks()
{
    // While connected the editor's keys count, and the files must not overwrite them.
    if (state_ == State::Connected)
        return;
    for (size_t i = 0; i < GetTrackCount(); ++i)
    {
        Track& track = trackAt(i);
        // Loaded into a temporary and copied over, because references handed out by GetTrack must
        // keep pointing at the same Track. If the file gave no keys, the track ends up empty.
        Track fresh(track.GetName());
        fresh.Load(GetBase() + "_" + track.GetName() + ".track");
        track.ClearKeys();
        for (const auto& [row, key] : fresh.GetKeys())
            track.SetKey(row, key.value, key.type);
    }
}
} // namespace Sync
