/*
 * Runs the production in a window under the control of keys and the sync editor. EditMain reads
 * the options, opens the window and device, starts the sync and the content reloader, and hands
 * the frame loop an EditFrameHost. A seek, a pause, an editor change or a reload sets mDirty
 * there; Render uses it to decide whether a paused frame is drawn, and Present follows that
 * decision through mDraw, so it has to come after Render in a frame.
 */
#include "app/edit.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/contentreload.h"
#include "app/frameloop.h"
#include "app/overlaytext.h"
#include "demo/demo.h"
#include "ostra/globals.h"
#include "ostra/sync/editordevice.h"
#include "ostra/sync/syncdevice.h"
#include "quor/clock.h"
#include "quor/exception.h"
#include "quor/window.h"
#include "rastel/device.h"

namespace Nimbra {

namespace {

[[noreturn]] void fail(const std::string& message)
{
    QUOR_THROW_IN("Nimbra::ParseEditOptions", Quor::Exception, Quor::String(message.c_str()));
}

long parseWhole(const std::string& option, const std::string& text, long low, long high)
{
    char* end = nullptr;
    // strtol reports overflow only through errno, so it is cleared first. Empty text leaves *end
    // at the terminator and needs its own test; in "12a" the end stops at the "a" and the value is
    // refused.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno || v < low || v > high)
        fail("Invalid value for " + option + ": \"" + text + "\"");
    return v;
}

// While paused and unchanged the picture is drawn again this often, so a window
// uncovered meanwhile is filled.
constexpr double kPausedRedraw = 0.5;

} // namespace

std::string EditUsage()
{
    return "usage: nimbra-edit [options]\n"
           "Plays the production in a window, driven live by the sync editor, and reloads\n"
           "the content (shaders, textures, scenes, camera paths, the timeline) while it plays.\n"
           "Run it in the content folder (build/run).\n"
           "\n"
           "  --fullscreen          full screen instead of a window\n"
           "  --size WxH            window and picture size (default 1280x720)\n"
           "  --host HOST[:PORT]    the sync editor to connect to (default 127.0.0.1:1338)\n"
           "  --from SECONDS        start the music there (default 0)\n"
           "  --content DIR         the content sources to watch (default: this build's)\n"
           "  --no-reload           do not watch the content\n"
           "  -h, --help            this text\n"
           "\n"
           "Keys: Space pause/play, Left/Right a beat back/forward, Page Up/Page Down a bar\n"
           "back/forward, Home the start, Escape (held) quits. With the editor connected the\n"
           "moves go through its row.\n";
}

// Reads from left to right, so a repeated option keeps its last value. Parsing goes on after
// --help, and a bad option behind it still raises.
EditOptions ParseEditOptions(const std::vector<std::string>& args)
{
    EditOptions o;
    o.ContentDir = BuiltContentDir();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                fail("Missing value for " + a);
            return args[++i];
        };
        if (a == "-h" || a == "--help") {
            o.Help = true;
        } else if (a == "--fullscreen") {
            o.Fullscreen = true;
        } else if (a == "--size") {
            const std::string& v = value();
            const size_t x = v.find('x');
            if (x == std::string::npos)
                fail("Invalid value for --size: \"" + v + "\" (WIDTHxHEIGHT)");
            o.Width = static_cast<int>(parseWhole(a, v.substr(0, x), 16, 8192));
            o.Height = static_cast<int>(parseWhole(a, v.substr(x + 1), 16, 8192));
        } else if (a == "--host") {
            const std::string& v = value();
            // HOST, HOST:PORT, [V6ADDRESS] or [V6ADDRESS]:PORT.
            std::string host = v, port;
            if (!v.empty() && v[0] == '[') {
                // "[::1]:1338" has its closing bracket at index 4, which gives the host "::1" and
                // the port from index 6. Only a colon or the end of the text may follow the
                // bracket.
                const size_t close = v.find(']');
                if (close == std::string::npos || (close + 1 < v.size() && v[close + 1] != ':'))
                    fail("Invalid value for --host: \"" + v + "\" (HOST[:PORT])");
                host = v.substr(1, close - 1);
                if (close + 1 < v.size())
                    port = v.substr(close + 2);
                else
                    port.clear();
            } else {
                const size_t colon = v.find(':');
                // Only a single colon splits off a port. Text with more of them, such as "::1", is
                // taken whole as an IPv6 address.
                if (colon != std::string::npos && v.find(':', colon + 1) == std::string::npos) {
                    host = v.substr(0, colon);
                    port = v.substr(colon + 1);
                }
            }
            if (host.empty() || host.size() > 253 || host[0] == '-')
                fail("Invalid value for --host: \"" + v + "\" (HOST[:PORT])");
            o.Host = host;
            // A colon with nothing behind it, as in "localhost:", reaches parseWhole with an empty
            // port and is refused instead of falling back to the default.
            if (!port.empty() || (v.back() == ':'))
                o.Port = static_cast<uint16_t>(parseWhole("--host", port, 1, 65535));
        } else if (a == "--from") {
            const std::string& v = value();
            char* end = nullptr;
            const double t = std::strtod(v.c_str(), &end);
            // The range test is negated so that NaN, which strtod accepts, fails it too.
            if (v.empty() || *end || !(t >= 0.0 && t <= EndTime))
                fail("Invalid value for --from: seconds from 0 to " + std::to_string(static_cast<int>(EndTime)));
            o.From = t;
        } else if (a == "--content") {
            o.ContentDir = value();
        } else if (a == "--no-reload") {
            o.Watch = false;
        } else {
            fail("Unknown option \"" + a + "\" (see --help)");
        }
    }
    return o;
}

double SteppedRow(double row, int step, bool forward)
{
    // A row read back from the music position after a seek to a line lies a hair
    // before it; it counts as on the line.
    const double tolerance = 1e-3;
    const double line = std::floor((row + tolerance) / step) * step;
    double target;
    if (forward)
        target = line + step;
    else
        target = row - line > tolerance ? line : line - step;
    return target < 0.0 ? 0.0 : target;
}

// Events already queued count as seen, so keys pressed before the host existed do nothing. The
// reloader and the overlay may be null, and the host does not own them.
EditFrameHost::EditFrameHost(Demo& demo, ContentReloader* reloader, OverlayText* overlay)
    : WindowFrameHost(demo), mReloader(reloader), mOverlay(overlay), mEventsSeen(Ostra::EventQueue.GetEvents().Count())
{
}

void EditFrameHost::UpdateMusic()
{
    EngineFrameHost::UpdateMusic();
    // At the end of the music the edit program waits there, paused.
    if (Ostra::Sync->GetSeconds() >= EndTime) {
        // The timer is stopped and put back on the end row, then updated again so the rest of the
        // frame works with that position.
        Ostra::Sync->GetTimer()->Pause();
        Ostra::Sync->GetTimer()->SetRow(static_cast<float>(EndTime * Ostra::Sync->GetRowsPerSecond()));
        EngineFrameHost::UpdateMusic();
    }
    // Polled while paused too, and before the error line is fetched, so the overlay gets the
    // outcome of this poll.
    if (mReloader && mReloader->Poll())
        mDirty = true;
    if (mOverlay && mReloader)
        mOverlay->SetText(mReloader->GetErrorLine());
    const Sync::EditorDevice* editor = Ostra::Sync->GetEditor();
    if (editor && editor->GetChangeCount() != mChanges) {
        mChanges = editor->GetChangeCount();
        mDirty = true;
    }
}

void EditFrameHost::SetFrameTimes(double seconds, double deltaTime)
{
    // Paused, the frame clocks stand still with the music.
    EngineFrameHost::SetFrameTimes(seconds, Ostra::Sync->GetTimer()->IsPlaying() ? deltaTime : 0.0);
}

void EditFrameHost::Render()
{
    const double now = GetClock();
    const bool playing = Ostra::Sync->GetTimer()->IsPlaying();
    // While paused, a frame is still drawn for a pending change, for the first picture, when the
    // music position differs from the drawn one, or when the redraw is due: last drawn at 5.0 s,
    // it is skipped at 5.3 and drawn at 5.5.
    mDraw = playing || mDirty || !mDrawn || Ostra::Sync->GetSeconds() != mDrawnSeconds ||
            now - mLastDraw >= kPausedRedraw;
    if (!mDraw)
        return;
    WindowFrameHost::Render();
    if (mOverlay)
        mOverlay->Draw(Ostra::Device->GetBackbufferOutput());
    mDrawn = true;
    mDirty = false;
    mDrawnSeconds = Ostra::Sync->GetSeconds();
    mLastDraw = now;
}

// Shows only what Render drew. The sleep keeps a paused loop from spinning, yet is short enough
// for keys and reloads to be noticed promptly.
void EditFrameHost::Present()
{
    if (mDraw)
        WindowFrameHost::Present();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // nothing new to show
}

// Moves the music and tells the editor, if there is one. The row must not be negative, because the
// editor gets it as an unsigned whole number; SteppedRow and the Home key keep to that, and their
// rows have no fraction to lose.
void EditFrameHost::seek(double row)
{
    Ostra::Sync->GetTimer()->SetRow(static_cast<float>(row));
    if (Sync::EditorDevice* editor = Ostra::Sync->GetEditor())
        editor->SendRow(static_cast<uint32_t>(row));
    mDirty = true;
}

// Seeks start from the current row: at row 40, Left goes to 32, Right to 48, Page Up to 32 and
// Page Down to 64.
void EditFrameHost::HandleKey(int key)
{
    Ostra::SyncTimer* timer = Ostra::Sync->GetTimer();
    const double row = Ostra::Sync->GetRow();
    switch (key) {
    case Quor::KeySpace:
        if (timer->IsPlaying())
            timer->Pause();
        else
            timer->Play();
        mDirty = true;
        break;
    case Quor::KeyLeft:
        seek(SteppedRow(row, RowsPerBeat, false));
        break;
    case Quor::KeyRight:
        seek(SteppedRow(row, RowsPerBeat, true));
        break;
    case Quor::KeyPageUp:
        seek(SteppedRow(row, RowsPerBar, false));
        break;
    case Quor::KeyPageDown:
        seek(SteppedRow(row, RowsPerBar, true));
        break;
    case Quor::KeyHome:
        seek(0.0);
        break;
    default:
        break;
    }
}

void EditFrameHost::PumpMessages()
{
    WindowFrameHost::PumpMessages();
    // The queue keeps its events (other readers look at them too): only the ones
    // since the last look are new.
    const Quor::Array<Quor::WindowEvent>& events = Ostra::EventQueue.GetEvents();
    for (int i = mEventsSeen; i < events.Count(); ++i)
        if (events[i].Type == Quor::WindowEventKeyDown)
            HandleKey(events[i].Key);
    mEventsSeen = events.Count();
}

int EditMain(const Arguments& args)
{
    std::vector<std::string> list;
    for (int i = 1; i < args.Count(); ++i)
        list.push_back(Quor::NarrowString(args[i]).GetData());
    // Parsed before the window is created, so a bad option or --help ends the program without
    // opening one.
    const EditOptions options = ParseEditOptions(list);
    if (options.Help) {
        std::fputs(EditUsage().c_str(), stdout);
        return 0;
    }

    Ostra::ScreenSize = Quor::Vector2t<int>(options.Width, options.Height);
    Ostra::Window =
        Quor::Window::Create(Ostra::ScreenSize.x, Ostra::ScreenSize.y, Quor::String(WindowTitle), &Ostra::EventQueue);
    Ostra::Device = Rastel::CreateGraphicsDevice(Ostra::Window, options.Fullscreen, 0, 1, 0);
    SetupEngine();

    Demo demo;
    Ostra::SyncSource source;
    source.Editor = true;
    source.Host = options.Host;
    source.Port = options.Port;
    Ostra::InitSync(Tempo, source);
    if (options.From > 0.0)
        Ostra::Sync->GetTimer()->SetRow(static_cast<float>(options.From * Ostra::Sync->GetRowsPerSecond()));

    std::unique_ptr<ContentReloader> reloader;
    if (options.Watch) {
        // InitSync has to come first, since the reloader is given the sync's editor pointer.
        reloader.reset(new ContentReloader(options.ContentDir, BuiltContentTools(), Ostra::Sync->GetEditor()));
        std::string error;
        if (!reloader->Start(error)) {
            std::fprintf(stderr, "nimbra-edit: %s; content is not reloaded\n", error.c_str());
            // With no reloader the host skips polling and the error line, and the production still
            // runs.
            reloader.reset();
        }
    }
    OverlayText overlay(BuiltContentTools().FontDir + "/DejaVuSansMono.ttf", Ostra::ScreenSize.x, Ostra::ScreenSize.y);

    EditFrameHost host(demo, reloader.get(), &overlay);
    RunFrameLoop(host, Quor::GetTime());

    // The reloader holds the sync's editor pointer, so it goes before the sync is shut down. The
    // host still has its raw pointer to the reloader and must not run another frame after this.
    reloader.reset();
    Ostra::ShutdownSync();
    return 0;
}

} // namespace Nimbra
