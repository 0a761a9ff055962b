#pragma once
// Music playback for the engine: MP3 files opened as streams, played, paused and
// sought, with the playing position reported in bytes of the decoded 16-bit PCM
// (frames times channels times 2). The calls keep the names, arguments and results
// the engine's music device is written against; the layer behind them is ours
// (mpg123 decodes, SDL2 plays).
//
// All calls are made from one thread. Playback runs on the output's own thread.

#include <cstdint>

// Stream creation flag: scan the whole file first so the length and every seek are
// sample-exact. Streams are always scanned; the flag is accepted for compatibility.
constexpr uint32_t BASS_STREAM_PRESCAN = 0x20000;
// Position mode for byte positions.
constexpr uint32_t BASS_POS_BYTE = 0;
// Channel activity states.
constexpr uint32_t BASS_ACTIVE_STOPPED = 0;
constexpr uint32_t BASS_ACTIVE_PLAYING = 1;
constexpr uint32_t BASS_ACTIVE_PAUSED = 2;

// Starts the audio output. device 0 means no sound (positions follow the system
// clock); any other value selects the default output device. freq is the preferred
// output rate (each stream plays at its own rate; the output converts). window and
// clsid are not used. Returns non-zero on success, 0 if already started or no
// output could be opened (see Audio::SetOutput for the fallback).
int BASS_Init(int device, uint32_t freq, uint32_t flags, void* window, const void* clsid);

// Opens an MP3 file as a stream. mem must be 0 (file), file is a narrow path,
// offset and length must be 0 (the whole file). Returns a non-zero handle, or 0 if
// the output is not started, the file cannot be opened or is not a decodable MP3.
uint32_t BASS_StreamCreateFile(int mem, const void* file, uint64_t offset, uint64_t length, uint32_t flags);

// Starts or resumes playback; restart non-zero plays from the beginning.
int BASS_ChannelPlay(uint32_t handle, int restart);
// Pauses playback, keeping the position.
int BASS_ChannelPause(uint32_t handle);
// The playing position in bytes (mode BASS_POS_BYTE). While playing it advances
// with the output and never goes backwards; it stops at the stream's length.
// Returns UINT64_MAX for an unknown handle or mode.
uint64_t BASS_ChannelGetPosition(uint32_t handle, uint32_t mode);
// Moves playback to a byte position (rounded down to a whole frame). Fails for a
// position beyond the stream's length.
int BASS_ChannelSetPosition(uint32_t handle, uint64_t pos, uint32_t mode);
// Byte position to seconds; -1 for an unknown handle.
double BASS_ChannelBytes2Seconds(uint32_t handle, uint64_t pos);
// Seconds to a byte position (whole frames, rounded down; negative gives 0);
// UINT64_MAX for an unknown handle.
uint64_t BASS_ChannelSeconds2Bytes(uint32_t handle, double seconds);
// BASS_ACTIVE_PLAYING while playing, BASS_ACTIVE_PAUSED while paused, otherwise
// BASS_ACTIVE_STOPPED (never played, played to the end, or unknown handle).
uint32_t BASS_ChannelIsActive(uint32_t handle);
// Stops and releases a stream.
int BASS_StreamFree(uint32_t handle);
// Releases every stream and the output.
int BASS_Free();

namespace Audio {
// Where streams play and what clock their position follows.
enum class Output {
    Automatic,     // the default output device; without one, the system clock (a notice goes to stderr)
    Device,        // the default output device only; BASS_Init fails without one
    SystemClock,   // no sound; positions advance with the monotonic system clock
    ExternalClock, // no sound; positions advance only with SetClock (offline rendering, tests)
};

// Chooses the output for the next BASS_Init (default Automatic).
void SetOutput(Output output);
// The output in use after BASS_Init (Automatic resolves to Device or SystemClock).
Output ActiveOutput();
// A readable name of the output in use: the audio driver's name, "system clock"
// or "external clock"; empty before BASS_Init.
const char* OutputName();
// Sets the external clock in seconds (ExternalClock output). A playing stream's
// position is its position at Play plus the clock's advance since Play, in whole
// frames; a clock that moves backwards holds the position.
void SetClock(double seconds);
// The stream's length in bytes of decoded PCM; 0 for an unknown handle.
uint64_t GetLengthBytes(uint32_t handle);
// The stream's sample rate and channel count; 0 for an unknown handle.
int GetSampleRate(uint32_t handle);
int GetChannels(uint32_t handle);
// A description of the last failure of any call, for diagnostics.
const char* LastError();
} // namespace Audio
