#pragma once
// The live link to the sync editor: a track player that, besides reading the track
// files, connects to the editor over TCP, asks it for every track the production
// uses, applies the editor's key edits to the live tracks in place, follows its row
// and pause commands through the Timer and saves the tracks on request. The
// editor's bytes are untrusted: every command is checked, a malformed one closes
// the connection, and nothing it sends makes the link hold more than one partial
// command between frames. Reading never blocks: the socket is polled once per frame.

#include "ostra/sync/device.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Sync {
class EditorDevice : public PlayerDevice {
public:
    // The editor's port.
    static constexpr uint16_t DefaultPort = 1338;
    // Track names longer than this are played from their files but never asked of
    // the editor.
    static constexpr size_t MaxNameLength = 255;

    // Tracks are read from base + "_" + NAME + ".track" like the file player's and
    // saved there. host is a name or a numeric address; the first connection is
    // tried at the first Update. timer may be null (then row and pause commands are
    // checked and ignored).
    EditorDevice(std::string base, Timer* timer, std::string host, uint16_t port = DefaultPort);
    ~EditorDevice() override;
    EditorDevice(const EditorDevice&) = delete;
    EditorDevice& operator=(const EditorDevice&) = delete;

    // The track, read from its file on first request; while connected a new track
    // is asked of the editor at once (and its file keys dropped: the editor's copy is
    // the truth). Names are case-sensitive.
    const Track& GetTrack(const std::string& name) override;

    // The per-frame poll: connects (at most once per reconnect interval while there
    // is no connection), finishes the handshake, handles every command that has
    // fully arrived (a partial one waits for the next call), and while the timer
    // plays sends the row whenever its whole number changed. Always returns true:
    // a failure closes the connection and playing goes on.
    bool Update(float row) override;

    // Moves the editor's cursor to a row (the user seeks in the demo); nothing
    // without a connection. The next rows sent continue from it.
    void SendRow(uint32_t row);

    // Writes every track to its file (temporary file renamed into place); returns
    // false after one line on standard error for each file that failed.
    bool SaveTracks();

    // Re-reads every track from its file, in place (after the timeline was exported
    // again). Ignored while connected: then the editor's keys are the truth.
    void ReloadTracks();

    bool IsConnected() const { return state_ == State::Connected; }
    // Grows by one with every command from the editor that changed a key, the row
    // or the pause state, so a paused picture knows it must be drawn again.
    uint64_t GetChangeCount() const { return changes_; }
    // Number of connections that completed the handshake so far.
    int GetConnectionCount() const { return connections_; }

    // Time between connection attempts (default one second) and the time the
    // editor has to take the connection and to answer the greeting (default five
    // seconds each).
    void SetReconnectInterval(double seconds) { reconnectInterval_ = seconds; }
    void SetHandshakeTimeout(double seconds) { handshakeTimeout_ = seconds; }
    // Where the one-line reports go (default: standard error).
    void SetLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

private:
    enum class State {
        Disconnected,
        Resolving,   // the host name is being looked up
        Connecting,  // non-blocking connect in progress
        Handshaking, // greeting sent, waiting for the answer
        Connected,
    };
    using Clock = std::chrono::steady_clock;

    struct Lookup; // a host name being looked up on a thread of its own

    void startConnect();
    // Connects to the first address of the list that takes a connection attempt.
    void connectTo(const Lookup& lookup);
    // Tries the addresses not tried yet; error is the last attempt's failure.
    void connectNext(int error);
    void finishLookup();
    void finishConnect();
    void onHandshake();
    // Closes the connection and reports why (the line is left out when report is
    // empty).
    void closeConnection(const std::string& report);
    // Reads what has arrived; false after closing the connection.
    bool receive();
    // Handles the complete commands in the input; false after a protocol error.
    bool handleCommands();
    void request(size_t trackIndex);
    void queue(const unsigned char* bytes, size_t size);
    void queueU32(uint32_t value);
    // Sends queued bytes as far as the socket takes them; false after closing.
    bool flush();
    void log(const std::string& line);

    std::string host_;
    uint16_t port_;
    // A name (not a numeric address) is looked up off the frame: a name server that
    // is slow to answer never holds up a frame.
    std::shared_ptr<Lookup> lookup_;
    std::shared_ptr<Lookup> addresses_; // the addresses of this connection attempt
    size_t nextAddress_ = 0;
    State state_ = State::Disconnected;
    int socket_ = -1;
    Clock::time_point nextAttempt_{};
    Clock::time_point handshakeDeadline_{};
    double reconnectInterval_ = 1.0;
    double handshakeTimeout_ = 5.0;
    // Set after a failed attempt has been reported, so a missing editor is reported
    // once, not every second.
    bool failureReported_ = false;

    std::vector<unsigned char> input_;  // a partial command (or greeting) between frames
    std::vector<unsigned char> output_; // bytes the socket did not take yet
    std::vector<size_t> requested_;     // track positions in request order: the editor's indices
    int64_t lastRowSent_ = -1;
    bool rowSet_ = false; // the editor set the row during this Update
    uint64_t changes_ = 0;
    int connections_ = 0;
    std::function<void(const std::string&)> log_;
};
} // namespace Sync
