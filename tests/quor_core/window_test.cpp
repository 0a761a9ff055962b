/*
 * Covers the platform layer: window events, key translation, message boxes, the clock, UTF-8
 * conversion and the counted start-up of SDL's video part. Hand-built SDL events go into an
 * SDLWindow, which translates them and calls its handler; WindowEventQueue records those calls so
 * that whole sequences can be compared. Message boxes run against a scripted backend and time
 * against a driven source, both of which are process-wide and must be removed after use. Only the
 * last test opens a real window, using SDL's offscreen driver, and sends events through SDL's own
 * queue.
 */
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "quor/clock.h"
#include "quor/messagebox.h"
#include "quor/sdlwindow.h"
#include "quor/selector.h"
#include "quor/utf8.h"
#include "test_util.h"

using namespace Quor;

// The GL driver that SDL loads for its windows keeps an allocation of its own
// after unloading; the leak checker of sanitizer builds is told to ignore it.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this hook and the next by their names, which is why they need C linkage.
    // A leak: entry hides leaks whose allocation stack matches the pattern.
    return "leak:libSDL2-2.0.so\n";
}
// Full stacks, so that the suppression can see the frames inside SDL.
extern "C" const char* __lsan_default_options()
{
    // The fast unwinder follows frame pointers and can stop early in libraries built without them.
    return "fast_unwind_on_malloc=0";
}

namespace {

// Flattens each event to seven ints in the order type, x, y, wheel, button, character, key, so
// that a sequence can be compared and printed by gtest as plain vectors.
std::vector<std::vector<int>> eventsOf(const WindowEventQueue& q)
{
    std::vector<std::vector<int>> out;
    for (const WindowEvent& e : q.GetEvents())
        out.push_back({e.Type, e.X, e.Y, e.WheelDelta, e.Button, e.Character, e.Key});
    return out;
}

// Everything not set stays zero. The window id matters only when the event travels through SDL's
// queue, where it selects the receiving window; direct HandleEvent calls leave it 0.
SDL_Event keyEvent(uint32_t type, SDL_Keycode sym, uint32_t window = 0)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    e.key.windowID = window;
    e.key.keysym.sym = sym;
    return e;
}

SDL_Event buttonEvent(uint32_t type, int x, int y, uint8_t button, uint32_t window = 0)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = type;
    e.button.windowID = window;
    e.button.x = x;
    e.button.y = y;
    e.button.button = button;
    return e;
}

} // namespace

TEST(WindowEventQueue, RecordsEventsInOrderWithKeyAndButtonStates)
{
    WindowEventQueue q;
    EXPECT_FALSE(q.IsKeyDown(KeyEscape));
    q.OnKeyDown(KeyEscape);
    EXPECT_TRUE(q.IsKeyDown(257));
    q.OnCharTyped(0xE9);
    q.OnMouseDown(10, 20, MouseButtonLeft);
    EXPECT_TRUE(q.IsMouseButtonDown(1));
    q.OnMouseMove(30, 40);
    q.OnMouseUp(10, 20, MouseButtonLeft);
    q.OnMouseWheel(500, 600, -120);
    q.OnKeyUp(KeyEscape);
    EXPECT_FALSE(q.IsKeyDown(257));
    EXPECT_FALSE(q.IsMouseButtonDown(1));
    EXPECT_FALSE(q.IsMouseButtonDown(2));
    // The position follows the latest mouse event: the wheel at 500, 600 overrides the earlier
    // button release at 10, 20.
    EXPECT_EQ(q.GetMouseX(), 500);
    EXPECT_EQ(q.GetMouseY(), 600);
    const std::vector<std::vector<int>> expected = {
        {0, 0, 0, 0, 0, 0, 257}, {2, 0, 0, 0, 0, 0xE9, 0},     {3, 10, 20, 0, 1, 0, 0}, {5, 30, 40, 0, 0, 0, 0},
        {4, 10, 20, 0, 1, 0, 0}, {6, 500, 600, -120, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 257}};
    EXPECT_EQ(eventsOf(q), expected);
    q.OnMouseDown(10, 20, 1);
    q.OnMouseUp(10, 20, 1);
    EXPECT_EQ(q.GetMouseX(), 10);
    EXPECT_EQ(q.GetMouseY(), 20);
    for (int i = 0; i < 40; ++i)
        q.OnKeyDown('A' + i % 26);
    // The 7 events above, a press, a release and 40 key downs make 49. Letters repeat after 26
    // without a release between them, and each repeat is still recorded. The last has i = 39, and
    // 39 % 26 = 13 gives 'N'.
    EXPECT_EQ(q.GetEvents().Count(), 49);
    EXPECT_EQ(q.GetEvents()[48].Key, 'A' + 39 % 26);
}

TEST(Window, SDLKeysTranslateToLibraryKeys)
{
    // Function keys form two runs, F1 to F6 from 276 and F7 to F16 from 288, so one offset from F1
    // would give 282 for F7. Letters become upper case, left and right modifiers share a code, and
    // the comma keeps its own character value.
    const std::pair<SDL_Keycode, int> cases[] = {
        {SDLK_ESCAPE, 257}, {SDLK_F7, 288},     {SDLK_RETURN, 10},    {SDLK_KP_ENTER, 10},  {SDLK_a, 65},
        {SDLK_z, 90},       {SDLK_0, 48},       {SDLK_9, 57},         {SDLK_F1, 276},       {SDLK_F6, 281},
        {SDLK_F12, 293},    {SDLK_F13, 294},    {SDLK_F16, 297},      {SDLK_BACKSPACE, 8},  {SDLK_TAB, 9},
        {SDLK_SPACE, 32},   {SDLK_LALT, 259},   {SDLK_RALT, 259},     {SDLK_LSHIFT, 260},   {SDLK_RSHIFT, 260},
        {SDLK_LCTRL, 262},  {SDLK_RCTRL, 262},  {SDLK_CAPSLOCK, 264}, {SDLK_UP, 272},       {SDLK_DOWN, 273},
        {SDLK_LEFT, 274},   {SDLK_RIGHT, 275},  {SDLK_PAGEUP, 304},   {SDLK_PAGEDOWN, 305}, {SDLK_HOME, 306},
        {SDLK_END, 307},    {SDLK_INSERT, 308}, {SDLK_DELETE, 309},   {SDLK_COMMA, ','}};
    for (const auto& c : cases)
        EXPECT_EQ(SDLKeyToKey(c.first), c.second) << c.first;
}

TEST(Window, EventsTranslateToHandlerCalls)
{
    WindowEventQueue q;
    // No SDL window stands behind this object; HandleEvent needs only the handler.
    SDLWindow w(nullptr, &q);
    EXPECT_FALSE(w.IsClosed());
    w.HandleEvent(keyEvent(SDL_KEYDOWN, SDLK_a));
    w.HandleEvent(keyEvent(SDL_KEYUP, SDLK_a));
    w.HandleEvent(keyEvent(SDL_KEYDOWN, SDLK_RETURN)); // also types a carriage return
    w.HandleEvent(buttonEvent(SDL_MOUSEBUTTONDOWN, 10, 20, SDL_BUTTON_RIGHT));
    w.HandleEvent(buttonEvent(SDL_MOUSEBUTTONUP, 10, 20, SDL_BUTTON_MIDDLE));
    w.HandleEvent(buttonEvent(SDL_MOUSEBUTTONDOWN, 1, 2, SDL_BUTTON_X1)); // not forwarded
    SDL_Event motion;
    SDL_zero(motion);
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = -1; // coordinates are 16-bit words
    motion.motion.y = 7;
    w.HandleEvent(motion);
    SDL_Event text;
    SDL_zero(text);
    text.type = SDL_TEXTINPUT;
    // Split so that b, a hex digit, is not taken into the escape. The three bytes decode to two
    // typed characters, 0xE9 and 'b', each recorded as an event of its own.
    std::strcpy(text.text.text, "\xC3\xA9"
                                "b");
    w.HandleEvent(text);
    SDL_Event wheel;
    SDL_zero(wheel);
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -2;
    w.HandleEvent(wheel);
    // Return gives a key event with 10 and then a character event with 13. The right button
    // becomes 2 and the middle one 4, the X1 press leaves no row, and x = -1 shows up as 0xFFFF.
    // Two wheel steps back give -2 * 120 = -240.
    const std::vector<std::vector<int>> expected = {
        {0, 0, 0, 0, 0, 0, 65},  {1, 0, 0, 0, 0, 0, 65},  {0, 0, 0, 0, 0, 0, 10},     {2, 0, 0, 0, 0, 13, 0},
        {3, 10, 20, 0, 2, 0, 0}, {4, 10, 20, 0, 4, 0, 0}, {5, 0xFFFF, 7, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0xE9, 0},
        {2, 0, 0, 0, 0, 'b', 0}, {6, 0, 0, -240, 0, 0, 0}};
    EXPECT_EQ(eventsOf(q), expected);
    EXPECT_TRUE(q.IsMouseButtonDown(2));

    SDL_Event close;
    SDL_zero(close);
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    w.HandleEvent(close);
    EXPECT_TRUE(w.IsClosed());

    SDLWindow noHandler(nullptr, nullptr);
    // Without a handler the key event has nowhere to go and must be ignored, yet the quit event
    // below still has to mark the window closed.
    noHandler.HandleEvent(keyEvent(SDL_KEYDOWN, SDLK_a));
    SDL_Event quit;
    SDL_zero(quit);
    quit.type = SDL_QUIT;
    noHandler.HandleEvent(quit);
    EXPECT_TRUE(noHandler.IsClosed());
}

namespace {

// Shared between the scripted backend and the tests: a test sets scriptedAnswer before calling
// MessageBox and reads lastRequest afterwards.
MessageBoxRequest lastRequest;
int scriptedAnswer = 0;

int scriptedBox(const MessageBoxRequest& r)
{
    lastRequest = r;
    return scriptedAnswer;
}

// Installs the scripted backend for one scope. Removing it in the destructor also works when a
// test leaves early, which matters because WithoutDisplayFailsAtOnce relies on no scripted backend
// being set.
struct ScriptedBackend {
    ScriptedBackend() { SetMessageBoxBackend(scriptedBox); }
    ~ScriptedBackend() { SetMessageBoxBackend(nullptr); }
};

} // namespace

TEST(MessageBox, RejectsUnknownButtonCombinations)
{
    ScriptedBackend scripted;
    // Valid combinations are 0 to 4, so 5 is the first value above the range and -1 the first
    // below.
    for (int buttons : {5, -1, 100}) {
        auto e = CatchAs<Exception>([&] { MessageBox(String("m"), String("c"), buttons, 0); });
        EXPECT_EQ(Narrow(e.GetMessage()), "Invalid button combination for MessageDialog");
        EXPECT_EQ(Narrow(e.GetFunction()), "Quor::MessageBox");
    }
}

TEST(MessageBox, ButtonsIconsAndDefaults)
{
    ScriptedBackend scripted;
    scriptedAnswer = MessageBoxResultOK;
    EXPECT_EQ(MessageBox(String("Failed"), String("Unhandled exception"), MessageBoxOK, MessageBoxHintError), 0);
    EXPECT_EQ(lastRequest.ButtonCount, 1);
    EXPECT_STREQ(lastRequest.ButtonLabels[0], "OK");
    EXPECT_EQ(lastRequest.Icon, MessageBoxIconError);
    EXPECT_STREQ(lastRequest.Caption.GetData(), "Unhandled exception");
    EXPECT_STREQ(lastRequest.Message.GetData(), "Failed");

    struct Case {
        int buttons;
        std::vector<std::string> labels;
        std::vector<int> results;
        // An index into labels and results, not a result code: for Yes, No, Cancel it is 2, and
        // results[2] is 1, the code for Cancel.
        int escape;
    };
    const Case cases[] = {
        {0, {"OK"}, {0}, 0},
        {1, {"OK", "Cancel"}, {0, 1}, 1},
        {2, {"Yes", "No"}, {2, 3}, 1},
        {3, {"Yes", "No", "Cancel"}, {2, 3, 1}, 2},
        {4, {"Cancel", "Try Again", "Continue"}, {1, 4, 5}, 0},
    };
    for (const Case& c : cases) {
        for (size_t i = 0; i < c.results.size(); ++i) {
            // The backend answers with a result code, not a button index, and MessageBox hands it
            // through after finding it among the buttons shown.
            scriptedAnswer = c.results[i];
            EXPECT_EQ(MessageBox(String("m"), String("c"), c.buttons, 0), c.results[i]);
            EXPECT_EQ(lastRequest.ButtonLabels[i], c.labels[i]);
        }
        EXPECT_EQ(lastRequest.ButtonCount, static_cast<int>(c.labels.size()));
        EXPECT_EQ(lastRequest.EscapeButton, c.escape) << c.buttons;
        EXPECT_EQ(lastRequest.DefaultButton, 0);
        scriptedAnswer = -1; // closed without a choice: the escape button's result
        EXPECT_EQ(MessageBox(String("m"), String("c"), c.buttons, 0), c.results[c.escape]);
    }

    // No belongs to both button sets used below; an answer outside the set would raise before the
    // request could be examined.
    scriptedAnswer = MessageBoxResultNo;
    MessageBox(String("Fullscreen?"), String("Nimbra"), MessageBoxYesNoCancel,
               MessageBoxHintQuestion | MessageBoxHintDefaultButton2);
    EXPECT_EQ(lastRequest.Icon, MessageBoxIconQuestion);
    EXPECT_EQ(lastRequest.DefaultButton, 1);
    MessageBox(String("m"), String("c"), MessageBoxYesNoCancel, MessageBoxHintDefaultButton3);
    EXPECT_EQ(lastRequest.DefaultButton, 2);
    MessageBox(String("m"), String("c"), MessageBoxYesNo, MessageBoxHintDefaultButton3);
    EXPECT_EQ(lastRequest.DefaultButton, 0); // no third button
    // With both icon hints given, the warning icon wins.
    MessageBox(String("m"), String("c"), MessageBoxYesNo, MessageBoxHintError | MessageBoxHintWarning);
    EXPECT_EQ(lastRequest.Icon, MessageBoxIconWarning);
    MessageBox(String("m"), String("c"), MessageBoxYesNo, MessageBoxHintInformation);
    EXPECT_EQ(lastRequest.Icon, MessageBoxIconInformation);
    MessageBox(String("m"), String("c"), MessageBoxYesNo, 0);
    EXPECT_EQ(lastRequest.Icon, MessageBoxIconNone);
}

TEST(MessageBox, FailureOrUnmappedResultRaisesAndWritesTheText)
{
    ScriptedBackend scripted;
    // Yes is a real result but not one that an OK/Cancel box can give, so it fails like -2 and 17.
    // This differs from -1, which counts as closing the box.
    for (int answer : {-2, int(MessageBoxResultYes), 17}) {
        scriptedAnswer = answer;
        // Capturing starts before the call, because caption and body are written to stderr as part
        // of the failure.
        testing::internal::CaptureStderr();
        auto e = CatchAs<Exception>([] { MessageBox(String("Body text"), String("Caption"), MessageBoxOKCancel, 0); });
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Narrow(e.GetMessage()), "MessageDialog failed");
        EXPECT_EQ(Narrow(e.GetFunction()), "Quor::MessageBox");
        EXPECT_NE(err.find("Caption"), std::string::npos);
        EXPECT_NE(err.find("Body text"), std::string::npos);
    }
}

TEST(MessageBox, WithoutDisplayFailsAtOnce)
{
    // Uses the real backend, so the test runs only where neither display variable is set and no
    // box can wait for a click.
    if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"))
        GTEST_SKIP() << "a display is present; the box would be shown";
    EXPECT_FALSE(IsDisplayAvailable());
    testing::internal::CaptureStderr();
    auto e = CatchAs<Exception>([] { MessageBox(String("Fullscreen?"), String("Nimbra"), MessageBoxYesNoCancel, 8); });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Narrow(e.GetMessage()), "MessageDialog failed");
    EXPECT_NE(err.find("Fullscreen?"), std::string::npos);
}

TEST(Clock, RealClockIncreasesAndDrivenClockReplacesIt)
{
    double a = GetTime();
    double b = GetTime();
    EXPECT_GE(a, 0.0);
    // Time counts in seconds from a recent origin, not from a calendar epoch, so the value is
    // still small here.
    EXPECT_LT(a, 60.0);
    EXPECT_GE(b, a);

    double driven = 10.0;
    // The lambda refers to the local variable driven, so the source has to be reset before this
    // function ends.
    SetTimeSource([&] { return driven; });
    EXPECT_EQ(GetTime(), 10.0);
    Timer* t = new Timer();
    EXPECT_EQ(t->StartTime, 10.0);
    driven = 10.5;
    EXPECT_EQ(t->GetDelta(), 0.5);
    driven = 10.75;
    // GetDelta measures from the previous GetDelta call, 10.75 - 10.5 = 0.25, while GetElapsed
    // measures from StartTime, 10.75 - 10.0 = 0.75. These values are exact in binary, so comparing
    // doubles for equality works.
    EXPECT_EQ(t->GetDelta(), 0.25);
    EXPECT_EQ(t->GetElapsed(), 0.75);
    t->Release();
    SetTimeSource(nullptr);
    EXPECT_GE(GetTime(), b);
    EXPECT_LT(GetTime(), 60.0);
}

TEST(UTF8, RoundTripsAndReplacesMalformedInput)
{
    // The last two units are a surrogate pair for the single code point 0x1F600, so five units
    // become 1 + 2 + 3 + 4 = 10 bytes.
    const unsigned short units[] = {'A', 0xE9, 0x20AC, 0xD83D, 0xDE00};
    String s(units, 5);
    NarrowString u = EncodeUTF8(s);
    EXPECT_STREQ(u.GetData(), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(DecodeUTF8(u.GetData(), u.Length()), s);
    // The input holds three bytes: 0xFF, which never occurs in UTF-8, a valid 'a', and a lead byte
    // cut off by the end. Each bad byte becomes one 0xFFFD, so the length stays 3.
    String bad = DecodeUTF8("\xFF"
                            "a\xC3",
                            3);
    ASSERT_EQ(bad.Length(), 3);
    EXPECT_EQ(bad[0], 0xFFFD);
    EXPECT_EQ(bad[1], 'a');
    EXPECT_EQ(bad[2], 0xFFFD);
    const unsigned short lone[] = {0xDC00};
    // A low surrogate without its partner cannot be encoded; the three bytes are the UTF-8 form of
    // 0xFFFD.
    EXPECT_STREQ(EncodeUTF8(String(lone, 1)).GetData(), "\xEF\xBF\xBD");
}

TEST(WindowSystem, CountedStartUpAndRealWindowOnTheOffscreenDriver)
{
    // SDL reads this variable when its video part starts, so it must be set before
    // InitWindowSystem().
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    try {
        InitWindowSystem();
    } catch (const Exception&) {
        GTEST_SKIP() << "SDL's offscreen video driver is not available";
    }
    EXPECT_EQ(GetWindowSystemStartupCount(), 1);
    InitWindowSystem();
    EXPECT_EQ(GetWindowSystemStartupCount(), 2);
    EXPECT_FALSE(IsDisplayAvailable());

    WindowEventQueue queue;
    // The caller holds the reference and gives it up through Release() below. The queue is
    // declared first, so it outlives the window that reports to it.
    Window* window = Window::Create(64, 48, String("Nimbra"), &queue);
    EXPECT_EQ(GetWindowSystemStartupCount(), 2); // already running: no start-up of its own
    int w = 0, h = 0;
    window->GetClientSize(w, h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    SDLWindow* sdl = static_cast<SDLWindow*>(window);
    ASSERT_NE(sdl->GetSDLWindow(), nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl->GetSDLWindow()), "Nimbra");

    ProcessMessages(); // drop whatever the driver queued at creation
    queue.GetEvents().Clear();
    const uint32_t id = SDL_GetWindowID(sdl->GetSDLWindow());
    SDL_Event down = keyEvent(SDL_KEYDOWN, SDLK_ESCAPE, id);
    SDL_PushEvent(&down);
    SDL_Event click = buttonEvent(SDL_MOUSEBUTTONDOWN, 10, 20, SDL_BUTTON_LEFT, id);
    SDL_PushEvent(&click);
    // An id that matches no window must not reach this one; the check for 'B' below would catch a
    // dispatch that ignores the id.
    SDL_Event other = keyEvent(SDL_KEYDOWN, SDLK_b, id + 1000); // no such window
    SDL_PushEvent(&other);
    ProcessMessages();
    EXPECT_TRUE(queue.IsKeyDown(KeyEscape));
    EXPECT_TRUE(queue.IsMouseButtonDown(MouseButtonLeft));
    EXPECT_FALSE(queue.IsKeyDown('B'));
    EXPECT_FALSE(window->IsClosed());

    SDL_Event close;
    SDL_zero(close);
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = id;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&close);
    ProcessMessages();
    EXPECT_TRUE(window->IsClosed());
    window->Release();
    ProcessMessages(); // events for a destroyed window are dropped

    ShutdownWindowSystem();
    EXPECT_EQ(GetWindowSystemStartupCount(), 1);
    // Of the two start-ups one is still open, so SDL's video part must keep running; only the next
    // call brings the count to 0 and stops it.
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    ShutdownWindowSystem();
    EXPECT_EQ(GetWindowSystemStartupCount(), 0);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    ShutdownWindowSystem(); // unbalanced: ignored
    EXPECT_EQ(GetWindowSystemStartupCount(), 0);
}
