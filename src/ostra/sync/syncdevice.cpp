/*
 * Turns the playing position of one music stream into seconds and rows and hands the row to a
 * track player on each Update. Control also runs the other way: the player can move the music
 * through the timer's SetRow, which reports back through NoteSeek so that Update reads the
 * position again. InitSync builds the device, then the camera paths, and starts the music last;
 * ShutdownSync takes them down in the opposite order.
 */
#include "ostra/sync/syncdevice.h"

#include "ostra/globals.h"
#include "ostra/sync/camera.h"
#include "ostra/sync/editordevice.h"
#include "platform/audio/bass.h"
#include "quor/exception.h"

#include <new>

namespace Ostra {

namespace {
const char* const kFunction = "Ostra::SyncDevice::SyncDevice";
const char* const kMusicFile = "music.mp3";
uint64_t gLastSerial = 0;
} // namespace

void SyncTimer::Pause()
{
    BASS_ChannelPause(mDevice->GetStream());
}

void SyncTimer::Play()
{
    BASS_ChannelPlay(mDevice->GetStream(), 0);
}

float SyncTimer::GetRow()
{
    return static_cast<float>(mDevice->GetRow());
}

void SyncTimer::SetRow(float row)
{
    // At 120 bpm there are 16 rows per second, so row 40 is 2.5 seconds.
    double seconds = row / mDevice->GetRowsPerSecond();
    if (seconds < 0.0)
        seconds = 0.0;
    uint64_t bytes = BASS_ChannelSeconds2Bytes(mDevice->GetStream(), seconds);
    // Rows after the end go to the end (an editor's cursor may lie beyond the music).
    const uint64_t length = Audio::GetLengthBytes(mDevice->GetStream());
    // Without the limit BASS_ChannelSetPosition would refuse the position and the music would stay
    // where it is.
    if (bytes > length)
        bytes = length;
    BASS_ChannelSetPosition(mDevice->GetStream(), bytes, BASS_POS_BYTE);
    mDevice->NoteSeek();
}

bool SyncTimer::IsPlaying()
{
    return BASS_ChannelIsActive(mDevice->GetStream()) == BASS_ACTIVE_PLAYING;
}

SyncDevice::SyncDevice(float bpm, const SyncSource& source) : mSerial(++gLastSerial)
{
    if (!BASS_Init(1, 44100, 0, nullptr, nullptr))
        QUOR_THROW_IN(kFunction, Quor::Exception, "Failed to init BASS");
    mStream = BASS_StreamCreateFile(0, kMusicFile, 0, 0, BASS_STREAM_PRESCAN);
    if (!mStream) {
        // Release the output so a later attempt can start it again.
        BASS_Free();
        QUOR_THROW_IN(kFunction, Quor::Exception, Quor::String("Failed to open ") + kMusicFile);
    }
    mRowsPerSecond = bpm / 60.0 * 8.0;
    mTimer = new SyncTimer(this);
    if (source.Editor) {
        mEditor = new (std::nothrow) Sync::EditorDevice("syncdata/", mTimer, source.Host, source.Port);
        mPlayer = mEditor;
    } else {
        mPlayer = new (std::nothrow) Sync::PlayerDevice("syncdata/", mTimer);
    }
    // A constructor that throws never gets its destructor run, so the timer, the stream and the
    // output are released by hand.
    if (!mPlayer) {
        delete mTimer;
        mTimer = nullptr;
        BASS_StreamFree(mStream);
        BASS_Free();
        QUOR_THROW_IN(kFunction, Quor::Exception, "Failed to init GNU Rocket");
    }
}

SyncDevice::~SyncDevice()
{
    // The player was given the timer, so it is destroyed first.
    delete mPlayer;
    delete mTimer;
    BASS_StreamFree(mStream);
    BASS_Free();
}

void SyncDevice::readPosition()
{
    const uint64_t bytes = BASS_ChannelGetPosition(mStream, BASS_POS_BYTE);
    mSeconds = BASS_ChannelBytes2Seconds(mStream, bytes);
    mRow = mSeconds * mRowsPerSecond;
}

void SyncDevice::Update()
{
    readPosition();
    // Cleared after the first read, which already covers earlier seeks; only a seek made inside
    // the player's Update asks for a second read.
    mSeeked = false;
    mPlayer->Update(static_cast<float>(mRow));
    if (mSeeked)
        readPosition();
}

void SyncDevice::Play()
{
    BASS_ChannelPlay(mStream, 0);
}

float SyncDevice::GetValue(const char* name, double row)
{
    if (!name)
        return 0.0f;
    return mPlayer->GetTrack(std::string(name)).GetValue(static_cast<float>(row));
}

const Sync::Track& SyncDevice::GetTrack(const char* name)
{
    return mPlayer->GetTrack(std::string(name ? name : ""));
}

void InitSync(float bpm, const SyncSource& source)
{
    Sync = new SyncDevice(bpm, source);
    for (int i = 0; i < CameraPathCount; ++i)
        CameraPaths[i] = new CameraSpline();
    LoadCameraPaths();
    Sync->Play();
}

void ShutdownSync()
{
    for (int i = 0; i < CameraPathCount; ++i) {
        if (CameraPaths[i])
            CameraPaths[i]->Release();
        CameraPaths[i] = nullptr;
    }
    delete Sync;
    Sync = nullptr;
}

} // namespace Ostra
