/*
 * Reads track values at the sync device's current row, through a held pointer or by name.
 */
#include "ostra/sync/synctrack.h"

#include "ostra/globals.h"
#include "ostra/sync/syncdevice.h"
#include "ostra/sync/track.h"

namespace Ostra {

const Sync::Track* SyncTrack::track()
{
    if (!Sync)
        return nullptr;
    // The serial decides whether the held pointer may still be used, since the track goes away
    // with its device.
    if (!mTrack || mSerial != Sync->GetSerial()) {
        mTrack = &Sync->GetTrack(mName);
        mSerial = Sync->GetSerial();
    }
    return mTrack;
}

float SyncTrack::Value()
{
    const Sync::Track* t = track();
    return t ? t->GetValue(static_cast<float>(Sync->GetRow())) : 0.0f;
}

float SyncTrack::ValueAt(float row)
{
    const Sync::Track* t = track();
    return t ? t->GetValue(row) : 0.0f;
}

float TrackValue(const char* name)
{
    return Sync ? Sync->GetValue(name, Sync->GetRow()) : 0.0f;
}

} // namespace Ostra
