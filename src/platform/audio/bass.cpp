/*
 * Plays MP3 files through mpg123 and SDL behind BASS-style calls, and tells how far each stream
 * has got. BASS_Init picks the output, BASS_StreamCreateFile opens and scans a file, and
 * BASS_ChannelPlay starts it. With an audio device, SDL's thread pulls samples through
 * outputCallback, which notes what is being heard and when; currentFrame extrapolates from that
 * note. With a clock output no sound is made and the position follows from elapsed clock time.
 * Main-thread code takes DeviceLock to change what the callback shares.
 */
#include "platform/audio/bass.h"

#include <SDL2/SDL.h>
#include <mpg123.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {
using Clock = std::chrono::steady_clock;

// Returned instead of 0 for a bad handle or mode, because 0 is a real position.
constexpr uint64_t kInvalidPosition = UINT64_MAX;
// Output buffer per callback, in frames: about 23 ms at 44.1 kHz.
constexpr int kDeviceFrames = 1024;

// Stopped is both the initial state and the state after the end. BASS_ChannelPlay starts from held
// in either non-playing state.
enum class State { Stopped, Playing, Paused };

// Positions are kept in frames here, while the BASS calls speak in bytes; blockAlign converts
// between them. The decoder and the device are raw handles without a destructor, so closeStream
// must run before a Stream is dropped.
struct Stream {
    uint32_t handle = 0;
    mpg123_handle* decoder = nullptr;
    int rate = 0;
    int channels = 0;
    int blockAlign = 0;  // bytes per frame
    uint64_t length = 0; // frames
    Audio::Output output = Audio::Output::SystemClock;
    // Stays 0 on clock outputs; locking and pausing are skipped then.
    SDL_AudioDeviceID device = 0;
    uint64_t deviceLatency = 0; // frames between handing data to the device and hearing it

    // Shared with the output callback (guarded by the device lock).
    State state = State::Stopped;
    uint64_t decoded = 0; // next frame the decoder delivers
    bool decoderDone = false;
    double handed = 0;         // stream time at the end of the data handed to the device, frames
    bool callbackSeen = false; // a callback has run since the last start or seek
    double callbackFrame = 0;  // stream frame being heard at callbackTime
    Clock::time_point callbackTime;

    // Main thread only.
    uint64_t held = 0;         // position while not playing, and where playing started
    uint64_t lastReported = 0; // the position estimate never goes below this while playing
    double clockAtPlay = 0;    // clock reading (seconds) when playback started (clock outputs)
};

// The choice in requested survives BASS_Free and is used by the next BASS_Init; active is what
// that start settled on.
struct AudioState {
    bool initialised = false;
    Audio::Output requested = Audio::Output::Automatic;
    Audio::Output active = Audio::Output::Automatic;
    bool sdlAudio = false;
    std::string driverName;
    std::string lastError;
    double externalClock = 0;
    Clock::time_point systemClockStart;
    // Starts at 1 because a handle of 0 means failure.
    uint32_t nextHandle = 1;
    // Held by pointer: the callback keeps the address of its Stream, which must not move when the
    // map changes.
    std::map<uint32_t, std::unique_ptr<Stream>> streams;
};

AudioState& state()
{
    // Built on first use, so SetOutput works before BASS_Init and whatever the initialisation
    // order.
    static AudioState s;
    return s;
}

// Returns the value that means failure for both results and handles, so a caller can record the
// message and leave in one statement.
int fail(const std::string& message)
{
    state().lastError = message;
    return 0;
}

Stream* findStream(uint32_t handle)
{
    auto& streams = state().streams;
    auto it = streams.find(handle);
    if (it == streams.end()) {
        state().lastError = "unknown stream handle";
        return nullptr;
    }
    return it->second.get();
}

// Only differences between two readings are used, so the zero point does not matter.
double clockSeconds(Audio::Output output)
{
    if (output == Audio::Output::ExternalClock)
        return state().externalClock;
    return std::chrono::duration<double>(Clock::now() - state().systemClockStart).count();
}

// Holds the device lock of a stream that plays on a device, so the callback does not run.
class DeviceLock {
public:
    explicit DeviceLock(const Stream& s) : device_(s.device)
    {
        if (device_)
            SDL_LockAudioDevice(device_);
    }
    ~DeviceLock()
    {
        if (device_)
            SDL_UnlockAudioDevice(device_);
    }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

private:
    SDL_AudioDeviceID device_;
};

// Moves the decoder to a frame (sample-exact: the stream has been scanned).
void seekDecoder(Stream& s, uint64_t frame)
{
    if (!s.decoder)
        return;
    // mpg123_seek returns the frame it reached, or a negative value on failure, in which case the
    // requested frame is assumed. Reaching the length marks the decoder done, so the callback
    // gives silence.
    off_t at = mpg123_seek(s.decoder, static_cast<off_t>(frame), SEEK_SET);
    s.decoded = at >= 0 ? static_cast<uint64_t>(at) : frame;
    s.decoderDone = s.decoded >= s.length;
}

// Runs on SDL's audio thread with the device locked, which is what makes DeviceLock keep it out.
void outputCallback(void* userData, Uint8* out, int bytes)
{
    Stream& s = *static_cast<Stream*>(userData);
    const int frames = bytes / s.blockAlign;
    int filled = 0;
    if (s.state == State::Playing) {
        // One read may deliver less than asked, or only announce a format without data, so reading
        // repeats until the buffer is full or the decoder is done.
        for (int attempts = 0; filled < frames && !s.decoderDone; ++attempts) {
            if (attempts > 64) {
                s.decoderDone = true; // a decoder that keeps delivering nothing
                break;
            }
            size_t done = 0;
            int rc = mpg123_read(s.decoder, out + filled * s.blockAlign,
                                 static_cast<size_t>(frames - filled) * s.blockAlign, &done);
            const int got = static_cast<int>(done / s.blockAlign);
            filled += got;
            s.decoded += got;
            // Frames that came with the final status are counted above, so ending here loses none.
            if (rc == MPG123_DONE || (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) ||
                (got == 0 && rc != MPG123_NEW_FORMAT))
                s.decoderDone = true;
        }
        // Past the end the device keeps playing silence; stream time still advances
        // so the position reaches the end.
        s.handed += frames;
        // The data just handed over is heard one device buffer later. With a latency of 1024, the
        // first callback of 1024 frames from position 0 gives handed 1024 and a heard frame of 0.
        s.callbackFrame = s.handed - static_cast<double>(s.deviceLatency);
        s.callbackTime = Clock::now();
        s.callbackSeen = true;
    }
    // SDL plays the whole buffer, so whatever was not filled must be silenced; when not playing
    // that is all of it.
    std::memset(out + filled * s.blockAlign, 0, static_cast<size_t>(bytes - filled * s.blockAlign));
}

// The current playing position in frames (main thread).
uint64_t currentFrame(Stream& s)
{
    bool reachedEnd = false;
    uint64_t result = 0;
    {
        DeviceLock lock(s);
        if (s.state != State::Playing)
            return s.held;
        double estimate;
        if (s.output == Audio::Output::Device) {
            // After a start or seek there is no time note until a callback has run, so the
            // position waits at held.
            if (!s.callbackSeen) {
                estimate = static_cast<double>(s.held);
            } else {
                // Extrapolating keeps the position from jumping a whole buffer at a time: frame
                // 2048 noted 10 ms ago at 44100 Hz gives 2489.
                const double since = std::chrono::duration<double>(Clock::now() - s.callbackTime).count();
                estimate = s.callbackFrame + since * s.rate;
                // Never ahead of what the device has been given.
                estimate = std::min(estimate, s.handed);
            }
        } else {
            // Two seconds at 44100 Hz from held 0 give frame 88200. The small addend makes a
            // product such as 734.9999999 count as 735 instead of 734.
            const double since = clockSeconds(s.output) - s.clockAtPlay;
            estimate = static_cast<double>(s.held) + std::floor(since * s.rate + 1e-6);
        }
        // An external clock set back can make the estimate negative, which must not be converted
        // to an unsigned frame.
        uint64_t frame = estimate <= 0 ? 0 : static_cast<uint64_t>(estimate);
        frame = std::max(frame, s.lastReported);
        frame = std::min(frame, s.length);
        s.lastReported = frame;
        result = frame;
        // The end is noticed here, not in the callback: a stream whose position nobody asks for
        // stays Playing.
        if (frame >= s.length) {
            s.state = State::Stopped;
            s.held = s.length;
            reachedEnd = true;
        }
    }
    // Done after the block above has released the device lock.
    if (reachedEnd && s.device)
        SDL_PauseAudioDevice(s.device, 1);
    return result;
}

void closeStream(Stream& s)
{
    // Closing the device comes first because it stops the callback, which reads from the decoder.
    // Both fields are then cleared, so a second call does nothing, and a half-opened stream can be
    // passed as well.
    if (s.device)
        SDL_CloseAudioDevice(s.device);
    s.device = 0;
    if (s.decoder) {
        mpg123_close(s.decoder);
        mpg123_delete(s.decoder);
    }
    s.decoder = nullptr;
}

// Opens an output device for a stream in its own format (SDL converts to the hardware).
bool openDevice(Stream& s)
{
    SDL_AudioSpec want{};
    want.freq = s.rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(s.channels);
    want.samples = kDeviceFrames;
    want.callback = outputCallback;
    // The device holds this address until it is closed, so the Stream has to outlive it.
    want.userdata = &s;
    SDL_AudioSpec have{};
    // No format changes are allowed, so the callback's byte counts match the stream's blockAlign.
    // SDL opens the device paused; BASS_ChannelPlay lets it run.
    s.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!s.device) {
        state().lastError = std::string("cannot open the audio device: ") + SDL_GetError();
        return false;
    }
    // One device buffer is taken as the delay until a frame is heard.
    s.deviceLatency = have.samples;
    return true;
}

bool startSdlAudio(std::string& error)
{
    // Audio brings up SDL's event queue; its signal handlers would swallow SIGINT
    // and SIGTERM (the window layer catches those itself while a window is open).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("no audio driver: ") + SDL_GetError();
        return false;
    }
    // Probe that a device of the usual format opens, then release it: each stream
    // opens its own device in its own format.
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = [](void*, Uint8* out, int bytes) { std::memset(out, 0, static_cast<size_t>(bytes)); };
    SDL_AudioDeviceID probe = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, SDL_AUDIO_ALLOW_ANY_CHANGE);
    if (!probe) {
        error = std::string("cannot open the audio device: ") + SDL_GetError();
        // Undoes the start above, so a failed call leaves the caller nothing to release.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_CloseAudioDevice(probe);
    return true;
}
} // namespace

// The device number and the output requested through SetOutput decide what is started; each stream
// later takes its rate from its own file.
int BASS_Init(int device, uint32_t freq, uint32_t flags, void* window, const void* clsid)
{
    AudioState& st = state();
    if (st.initialised)
        return fail("the audio output is already started");
    Audio::Output output = st.requested;
    // Device 0 means no sound, so the system clock times the music; a requested external clock is
    // kept.
    if (device == 0 && (output == Audio::Output::Automatic || output == Audio::Output::Device))
        output = Audio::Output::SystemClock;
    st.sdlAudio = false;
    if (output == Audio::Output::Automatic || output == Audio::Output::Device) {
        std::string error;
        if (startSdlAudio(error)) {
            st.sdlAudio = true;
            const char* name = SDL_GetCurrentAudioDriver();
            st.driverName = name ? name : "audio device";
            output = Audio::Output::Device;
        } else if (output == Audio::Output::Device) {
            // An explicitly requested device must work; only the automatic choice falls back to
            // silence.
            return fail(error);
        } else {
            std::fprintf(stderr, "Nimbra: %s; the music plays silently, timed by the system clock.\n", error.c_str());
            output = Audio::Output::SystemClock;
        }
    }
    if (output == Audio::Output::SystemClock)
        st.driverName = "system clock";
    else if (output == Audio::Output::ExternalClock)
        st.driverName = "external clock";
    mpg123_init();
    st.active = output;
    st.externalClock = 0;
    st.systemClockStart = Clock::now();
    // Set only once everything has succeeded, so a failed start can be tried again.
    st.initialised = true;
    st.lastError.clear();
    return 1;
}

// Returns a handle, or 0 with the reason in lastError. The stream enters the map only when
// complete; until then each failure after the decoder exists closes it here.
uint32_t BASS_StreamCreateFile(int mem, const void* file, uint64_t offset, uint64_t length, uint32_t flags)
{
    AudioState& st = state();
    if (!st.initialised)
        return fail("the audio output is not started");
    if (mem || !file || offset != 0 || length != 0)
        return fail("only whole files can be opened");
    const char* path = static_cast<const char*>(file);
    // Opened only to tell a file that cannot be read from one that is not an MP3.
    if (FILE* probe = std::fopen(path, "rb"))
        std::fclose(probe);
    else
        return fail(std::string("cannot open ") + path);

    auto s = std::make_unique<Stream>();
    int err = MPG123_OK;
    s->decoder = mpg123_new(nullptr, &err);
    if (!s->decoder)
        return fail(std::string("cannot create a decoder: ") + mpg123_plain_strerror(err));
    // Gapless decoding drops the encoder's padding, so lengths and positions count the music
    // itself.
    mpg123_param(s->decoder, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_open(s->decoder, path) != MPG123_OK ||
        mpg123_getformat(s->decoder, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
        (channels != 1 && channels != 2)) {
        // The text is fetched before closeStream deletes the decoder it comes from.
        std::string why = mpg123_strerror(s->decoder);
        closeStream(*s);
        return fail(std::string("not a decodable MP3 file: ") + path + " (" + why + ")");
    }
    // Fix the output format so it never changes mid-stream.
    mpg123_format_none(s->decoder);
    mpg123_format(s->decoder, rate, channels, MPG123_ENC_SIGNED_16);
    // The whole-file scan makes the length exact and seeking sample-accurate.
    if (mpg123_scan(s->decoder) != MPG123_OK) {
        std::string why = mpg123_strerror(s->decoder);
        closeStream(*s);
        return fail(std::string("cannot scan ") + path + " (" + why + ")");
    }
    off_t frames = mpg123_length(s->decoder);
    // A negative length means mpg123 does not know it; neither that nor 0 gives a usable timeline.
    if (frames <= 0) {
        closeStream(*s);
        return fail(std::string("no audio in ") + path);
    }
    s->rate = static_cast<int>(rate);
    s->channels = channels;
    // Samples are 16 bits: a stereo frame is 4 bytes, and a second at 44100 Hz is 176400.
    s->blockAlign = channels * 2;
    s->length = static_cast<uint64_t>(frames);
    s->output = st.active;
    // Needs length to be set already, since seekDecoder compares against it to set decoderDone.
    seekDecoder(*s, 0);
    if (s->output == Audio::Output::Device && !openDevice(*s)) {
        closeStream(*s);
        // openDevice has already stored the reason.
        return 0;
    }
    s->handle = st.nextHandle++;
    // Skips 0 when the counter wraps.
    if (st.nextHandle == 0)
        st.nextHandle = 1;
    // Copied first, because s is empty after the move.
    const uint32_t handle = s->handle;
    st.streams[handle] = std::move(s);
    return handle;
}

int BASS_ChannelPlay(uint32_t handle, int restart)
{
    Stream* s = findStream(handle);
    if (!s)
        return 0;
    // Seeking keeps the state, so a stream that is playing simply goes on from 0 and returns just
    // below.
    if (restart)
        BASS_ChannelSetPosition(handle, 0, BASS_POS_BYTE);
    if (s->state == State::Playing)
        return 1;
    {
        DeviceLock lock(*s);
        // The decoder and the timing fields restart together from held, so no estimate mixes old
        // and new positions.
        seekDecoder(*s, s->held);
        s->handed = static_cast<double>(s->held);
        s->callbackSeen = false;
        s->lastReported = s->held;
        s->clockAtPlay = clockSeconds(s->output);
        // A stream that has ended has held at its length: without restart it stays Stopped, and
        // the call still returns 1.
        s->state = s->held >= s->length ? State::Stopped : State::Playing;
    }
    if (s->device && s->state == State::Playing)
        SDL_PauseAudioDevice(s->device, 0);
    return 1;
}

int BASS_ChannelPause(uint32_t handle)
{
    Stream* s = findStream(handle);
    if (!s)
        return 0;
    if (s->state != State::Playing)
        return fail("the stream is not playing");
    // This call may itself find the end and stop the stream, hence the second check of the state
    // under the lock.
    const uint64_t at = currentFrame(*s);
    {
        DeviceLock lock(*s);
        if (s->state == State::Playing) {
            s->state = State::Paused;
            s->held = at;
            // Resume from what was heard, not from what the device had buffered.
            seekDecoder(*s, at);
        }
    }
    if (s->device)
        SDL_PauseAudioDevice(s->device, 1);
    return 1;
}

uint64_t BASS_ChannelGetPosition(uint32_t handle, uint32_t mode)
{
    Stream* s = findStream(handle);
    if (!s || mode != BASS_POS_BYTE)
        return kInvalidPosition;
    // Always a whole number of frames: frame 44100 of a stereo stream is byte 176400.
    return currentFrame(*s) * static_cast<uint64_t>(s->blockAlign);
}

int BASS_ChannelSetPosition(uint32_t handle, uint64_t pos, uint32_t mode)
{
    Stream* s = findStream(handle);
    if (!s)
        return 0;
    if (mode != BASS_POS_BYTE)
        return fail("unsupported position mode");
    // Rounds down to a whole frame: byte 10 with 4 bytes per frame is frame 2. The length itself
    // is still accepted.
    const uint64_t frame = pos / static_cast<uint64_t>(s->blockAlign);
    if (frame > s->length)
        return fail("position beyond the end of the stream");
    DeviceLock lock(*s);
    seekDecoder(*s, frame);
    s->held = frame;
    // Without this reset a seek backwards would not show, as currentFrame never goes below
    // lastReported while playing.
    s->lastReported = frame;
    s->handed = static_cast<double>(frame);
    s->callbackSeen = false;
    s->clockAtPlay = clockSeconds(s->output);
    return 1;
}

double BASS_ChannelBytes2Seconds(uint32_t handle, uint64_t pos)
{
    Stream* s = findStream(handle);
    if (!s)
        return -1.0;
    // The divisor is bytes per second: 352800 bytes of 44100 Hz stereo are 2 seconds.
    return static_cast<double>(pos) / (static_cast<double>(s->rate) * s->blockAlign);
}

uint64_t BASS_ChannelSeconds2Bytes(uint32_t handle, double seconds)
{
    Stream* s = findStream(handle);
    if (!s)
        return kInvalidPosition;
    // Written so that NaN also gives 0.
    if (!(seconds > 0))
        return 0;
    // Capped far beyond any stream so the conversion cannot overflow.
    const double frames = std::min(std::floor(seconds * s->rate), 1.0e18);
    // At most 1.0e18 frames of 4 bytes, which fits in 64 bits.
    return static_cast<uint64_t>(frames) * static_cast<uint64_t>(s->blockAlign);
}

uint32_t BASS_ChannelIsActive(uint32_t handle)
{
    Stream* s = findStream(handle);
    if (!s)
        return BASS_ACTIVE_STOPPED;
    if (s->state == State::Playing)
        currentFrame(*s); // notices the end of the stream
    switch (s->state) {
    case State::Playing:
        return BASS_ACTIVE_PLAYING;
    case State::Paused:
        return BASS_ACTIVE_PAUSED;
    default:
        return BASS_ACTIVE_STOPPED;
    }
}

int BASS_StreamFree(uint32_t handle)
{
    auto& streams = state().streams;
    auto it = streams.find(handle);
    if (it == streams.end())
        return fail("unknown stream handle");
    // The device must be closed before the Stream it points to is destroyed.
    closeStream(*it->second);
    streams.erase(it);
    return 1;
}

int BASS_Free()
{
    AudioState& st = state();
    if (!st.initialised)
        return fail("the audio output is not started");
    for (auto& entry : st.streams)
        closeStream(*entry.second);
    // nextHandle is not reset, so a handle from before does not soon name a stream opened after a
    // restart.
    st.streams.clear();
    if (st.sdlAudio)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    st.sdlAudio = false;
    st.driverName.clear();
    st.initialised = false;
    return 1;
}

namespace Audio {
// Takes effect at the next BASS_Init; a running output is not changed.
void SetOutput(Output output)
{
    state().requested = output;
}

Output ActiveOutput()
{
    // Before a start this is only the request, which may still be Automatic.
    return state().initialised ? state().active : state().requested;
}

const char* OutputName()
{
    return state().driverName.c_str();
}

void SetClock(double seconds)
{
    // With the external clock, playback advances only through these calls; BASS_Init sets the
    // clock back to 0.
    state().externalClock = seconds;
}

uint64_t GetLengthBytes(uint32_t handle)
{
    auto& streams = state().streams;
    auto it = streams.find(handle);
    // An unknown handle gives 0 and, unlike findStream, leaves lastError alone.
    return it == streams.end() ? 0 : it->second->length * static_cast<uint64_t>(it->second->blockAlign);
}

int GetSampleRate(uint32_t handle)
{
    auto& streams = state().streams;
    auto it = streams.find(handle);
    return it == streams.end() ? 0 : it->second->rate;
}

int GetChannels(uint32_t handle)
{
    auto& streams = state().streams;
    auto it = streams.find(handle);
    return it == streams.end() ? 0 : it->second->channels;
}

const char* LastError()
{
    // The text stays until another failure replaces it or a successful BASS_Init clears it; the
    // pointer should not be kept beyond that.
    return state().lastError.c_str();
}
} // namespace Audio
