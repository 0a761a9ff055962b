#pragma once
// Sync tracks as the parts read them: by name, at the current row of Ostra::Sync.

#include <cstdint>

namespace Sync {
class Track;
}

namespace Ostra {

// A sync track looked up once and held. The sync device's player keeps each Track at
// one address for the device's lifetime and changes it in place when it is edited,
// so the held track always reads the current keys. It is looked up again only when
// Ostra::Sync is another device than the one it came from (a new run, or a test's
// next sync device); while there is none it reads 0, and keeps what it holds.
//
// Readers keep one per track they read, typically at namespace scope of their source
// ("Ostra::SyncTrack GammaTrack("Gamma");"): construction only stores the name, so
// such objects need no particular initialisation order.
class SyncTrack {
public:
    // name must outlive the object (a string literal).
    explicit constexpr SyncTrack(const char* name) : mName(name) {}

    // The value at Sync's current row; 0 while there is no sync device.
    float Value();
    // The value at a given row; 0 while there is no sync device.
    float ValueAt(float row);

    const char* GetName() const { return mName; }

private:
    const Sync::Track* track();

    const char* mName;
    uint64_t mSerial = 0; // of the sync device mTrack belongs to; 0 for none yet
    const Sync::Track* mTrack = nullptr;
};

// The value of the named track at Sync's current row, 0 while there is no sync
// device; looked up by name on every call, for reads that happen once.
float TrackValue(const char* name);

} // namespace Ostra
