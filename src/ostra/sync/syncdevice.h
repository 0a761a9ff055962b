#pragma once
// The production's clock: the music stream's playing position, turned into seconds
// and rows (8 rows per beat), and the values of sync tracks at a row.

#include "ostra/sync/device.h"

#include <cstdint>
#include <string>

namespace Sync {
class EditorDevice;
}

namespace Ostra {

class SyncDevice;

// Where the tracks come from: their files (the production), or the sync editor's live
// link at Host:Port with the files as the starting keys (the edit program).
struct SyncSource {
    bool Editor = false;
    std::string Host = "127.0.0.1";
    uint16_t Port = 1338;
};

// Playback control over the music stream, handed to the track player.
class SyncTimer : public Sync::Timer {
public:
    explicit SyncTimer(SyncDevice* device) : mDevice(device) {}
    void Pause() override;
    // Continues from the current position.
    void Play() override;
    // The row the frame loop last stored (no new position read).
    float GetRow() override;
    // Moves playback to a row; rows before the start go to the start, rows after the
    // end to the end.
    void SetRow(float row) override;
    bool IsPlaying() override;

private:
    SyncDevice* mDevice; // not owned
};

class SyncDevice {
public:
    // Starts the audio output, opens "music.mp3" from the working folder and the track
    // player over "syncdata/". Raises "Failed to init BASS", "Failed to open music.mp3"
    // or "Failed to init GNU Rocket" (function "Ostra::SyncDevice::SyncDevice").
    // Nothing plays yet; row and seconds are 0.
    explicit SyncDevice(float bpm, const SyncSource& source = SyncSource());
    ~SyncDevice();
    SyncDevice(const SyncDevice&) = delete;
    SyncDevice& operator=(const SyncDevice&) = delete;

    // The per-frame position update: reads the music position, stores it in seconds
    // and rows, and hands the row to the track player. When the player moves the
    // music (the editor sets the row), the position is read again, so the frame
    // shows the new one.
    void Update();
    // Starts (or resumes) playback.
    void Play();

    // The value of the named track at a row (the track is loaded on first use).
    float GetValue(const char* name, double row);
    // The named track (loaded on first use). The player keeps it, at the same address,
    // for the device's lifetime; Ostra::SyncTrack (synctrack.h) holds it so.
    const Sync::Track& GetTrack(const char* name);
    // Tells devices apart over a run: no two devices of one process share a serial,
    // even when one is created at the address of another that is gone.
    uint64_t GetSerial() const { return mSerial; }

    double GetSeconds() const { return mSeconds; }
    double GetRow() const { return mRow; }
    double GetRowsPerSecond() const { return mRowsPerSecond; }
    uint32_t GetStream() const { return mStream; }
    Sync::Device* GetPlayer() const { return mPlayer; }
    SyncTimer* GetTimer() const { return mTimer; }

    // The editor link when the source is the editor, else null.
    Sync::EditorDevice* GetEditor() const { return mEditor; }
    // Called by the timer when it moves the music.
    void NoteSeek() { mSeeked = true; }

private:
    void readPosition();

    SyncTimer* mTimer = nullptr;
    Sync::EditorDevice* mEditor = nullptr; // the player, when it is the editor link
    Sync::Device* mPlayer = nullptr;
    uint32_t mStream = 0;
    double mRowsPerSecond = 0.0;
    double mRow = 0.0;
    double mSeconds = 0.0;
    uint64_t mSerial;
    bool mSeeked = false;
};

// Sync start-up: creates Sync with the tempo (and the track source), creates and loads
// the 16 camera paths and starts the music.
void InitSync(float bpm, const SyncSource& source = SyncSource());
// Sync shut-down: releases the camera paths and destroys Sync (music and audio output).
void ShutdownSync();

} // namespace Ostra
