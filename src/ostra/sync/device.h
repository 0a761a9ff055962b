#pragma once
// The track player: finds sync tracks by name and loads each from its own file on
// first request.

#include "ostra/sync/track.h"

#include <memory>
#include <string>
#include <vector>

namespace Sync {
// Playback control a player may use to steer the music.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void Pause() = 0;
    virtual void Play() = 0;
    virtual float GetRow() = 0;
    virtual void SetRow(float row) = 0;
    virtual bool IsPlaying() = 0;
};

class Device {
public:
    virtual ~Device() = default;
    // The track with this name (case-sensitive), created and loaded on first request;
    // it stays valid for the device's lifetime.
    virtual const Track& GetTrack(const std::string& name) = 0;
    // Called once per frame with the current row; returns true on success.
    virtual bool Update(float row) = 0;
};

// Plays tracks from files: track NAME is read from base + "_" + NAME + ".track".
// A track whose file is missing stays empty and is not looked for again.
class PlayerDevice : public Device {
public:
    PlayerDevice(std::string base, Timer* timer) : base_(std::move(base)), timer_(timer) {}

    const Track& GetTrack(const std::string& name) override;
    // Nothing to do for file playback.
    bool Update(float row) override { return true; }

    const std::string& GetBase() const { return base_; }
    Timer* GetTimer() const { return timer_; }
    size_t GetTrackCount() const { return tracks_.size(); }
    // The tracks in order of first request.
    const Track& GetTrackAt(size_t index) const { return *tracks_[index]; }

protected:
    Track& trackAt(size_t index) { return *tracks_[index]; }

private:
    std::string base_;
    std::vector<std::unique_ptr<Track>> tracks_; // in order of first request
    Timer* timer_;                               // not owned; file playback never calls it
};
} // namespace Sync
