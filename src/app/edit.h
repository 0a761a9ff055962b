#pragma once
// The edit program: the production in a window, driven live by the sync editor,
// with keys to move through the music and the content reloaded while it plays.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/production.h"

namespace Sync {
class EditorDevice;
}

namespace Nimbra {

class ContentReloader;
class OverlayText;

struct EditOptions {
    bool Fullscreen = false;
    int Width = 1280, Height = 720;
    std::string Host = "127.0.0.1";
    uint16_t Port = 1338;
    double From = 0.0;      // music time to start at
    std::string ContentDir; // the content sources watched (default: this build's)
    bool Watch = true;      // reload content on change
    bool Help = false;
};

// The command line help.
std::string EditUsage();

// Reads the options (without the program name). Raises Quor::Exception naming the
// offending option for anything it does not accept.
EditOptions ParseEditOptions(const std::vector<std::string>& args);

// Rows of one beat and one bar (8 rows a beat, 4 beats a bar).
constexpr int RowsPerBeat = 8;
constexpr int RowsPerBar = 4 * RowsPerBeat;

// The row a seek key moves to from row: the previous or next line of a grid of
// step rows (a row on a line moves a whole step), never before 0.
double SteppedRow(double row, int step, bool forward);

// The frame loop's operations of the edit program: the production's window, plus the
// keys, the editor's row, pausing the frame clocks, drawing a paused frame again only
// when something changed (and then at full resolution), content reload and its error
// line. At the end of the music it pauses instead of ending.
class EditFrameHost : public WindowFrameHost {
public:
    EditFrameHost(Demo& demo, ContentReloader* reloader, OverlayText* overlay);

    void UpdateMusic() override;
    void SetFrameTimes(double seconds, double deltaTime) override;
    void Render() override;
    void Present() override;
    void PumpMessages() override;

    // Acts on a key as the edit program does (Space, Left, Right, Page Up, Page Down,
    // Home); other keys are ignored.
    void HandleKey(int key);
    // The frame is drawn this time (false: paused and nothing changed).
    bool WillDraw() const { return mDraw; }

private:
    void seek(double row);

    Demo& mDemo;
    ContentReloader* mReloader;
    OverlayText* mOverlay;
    bool mDraw = true;
    bool mDrawn = false;
    bool mDirty = true;
    uint64_t mChanges = 0;
    double mDrawnSeconds = -1.0;
    double mLastDraw = 0.0;
    int mEventsSeen;
};

// The edit program's main routine.
int EditMain(const Arguments& args);

} // namespace Nimbra
