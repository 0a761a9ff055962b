/*
 * Turns SDL2 events into calls on a WindowEventHandler and ties SDL's video subsystem and the
 * selector table to one start-up count. Window::Create starts the system when nobody has, and each
 * SDLWindow with a system window enters itself in the ID map. ProcessMessages drains the SDL
 * queue, looks up the target in that map and lets HandleEvent translate the event. SIGINT and
 * SIGTERM merely set a flag, which the next ProcessMessages turns into a quit for the mapped
 * windows.
 */
#include "quor/sdlwindow.h"

#include "quor/exception.h"
#include "quor/hashmap.h"
#include "quor/selector.h"
#include "quor/utf8.h"

#include <csignal>

namespace Quor {

namespace {

// Start-ups not yet matched by a shutdown; while above zero, the video subsystem and one Selector
// start-up are held.
int startupCount = 0;

// SIGINT or SIGTERM arrived while a window was open: the windows close as if their
// system had asked them to. SDL's own handlers are off, since they swallow the
// signals of programs that never open a window or read the event queue.
volatile std::sig_atomic_t quitSignalled = 0;

// Storing a flag is about all a signal handler may do; pushing an SDL event from here could
// deadlock, so ProcessMessages does that later.
void onQuitSignal(int)
{
    quitSignalled = 1;
}

// Takes effect once per process, when the first window is created. A handler the program installed
// earlier is kept too, since it also differs from SIG_DFL.
void catchQuitSignals()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (int sig : {SIGINT, SIGTERM}) {
        struct sigaction old{};
        // A signal the parent set to be ignored stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_DFL)
            continue;
        struct sigaction action{};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        // Blocking calls interrupted by the signal resume where the system allows it, instead of
        // failing with EINTR.
        action.sa_flags = SA_RESTART;
        sigaction(sig, &action, nullptr);
    }
}

// Window ID -> window, for dispatching events; destroyed windows map to null.
HashMap<unsigned int, SDLWindow*>& windowMap()
{
    // Never deleted, so a window destroyed during static teardown can still clear its entry.
    static HashMap<unsigned int, SDLWindow*>* map = new HashMap<unsigned int, SDLWindow*>();
    return *map;
}

// SDL numbers windows from 1, so 0 marks an event without a window, which ProcessMessages drops.
uint32_t eventWindowID(const SDL_Event& e)
{
    switch (e.type) {
    case SDL_WINDOWEVENT:
        return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return e.key.windowID;
    case SDL_TEXTINPUT:
        return e.text.windowID;
    case SDL_MOUSEMOTION:
        return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return e.button.windowID;
    case SDL_MOUSEWHEEL:
        return e.wheel.windowID;
    default:
        return 0;
    }
}

// Other buttons, such as the side buttons, give 0 and HandleEvent ignores them.
int buttonValue(uint8_t sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT:
        return MouseButtonLeft;
    case SDL_BUTTON_RIGHT:
        return MouseButtonRight;
    case SDL_BUTTON_MIDDLE:
        return MouseButtonMiddle;
    default:
        return 0;
    }
}

// Coordinates travel as unsigned 16-bit words.
int word(int v)
{
    // Negative values wrap: -1, just left of the window, becomes 65535.
    return v & 0xFFFF;
}

} // namespace

int SDLKeyToKey(SDL_Keycode code)
{
    // SDL's letter codes are lower-case ASCII: SDLK_c is 2 past SDLK_a and gives 'C'.
    if (code >= SDLK_a && code <= SDLK_z)
        return code - SDLK_a + 'A';
    // Function keys map in three runs, each counted from its own base, so the key values need to
    // be consecutive only within a run: SDLK_F9 gives KeyF7 + 2.
    if (code >= SDLK_F1 && code <= SDLK_F6)
        return KeyF1 + (code - SDLK_F1);
    if (code >= SDLK_F7 && code <= SDLK_F12)
        return KeyF7 + (code - SDLK_F7);
    if (code >= SDLK_F13 && code <= SDLK_F16)
        return KeyF13 + (code - SDLK_F13);
    switch (code) {
    case SDLK_BACKSPACE:
        return KeyBackspace;
    case SDLK_TAB:
        return KeyTab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return KeyEnter;
    case SDLK_SPACE:
        return KeySpace;
    case SDLK_ESCAPE:
        return KeyEscape;
    case SDLK_LALT:
    case SDLK_RALT:
        return KeyAlt;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return KeyShift;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return KeyCtrl;
    case SDLK_CAPSLOCK:
        return KeyCapsLock;
    case SDLK_UP:
        return KeyUp;
    case SDLK_DOWN:
        return KeyDown;
    case SDLK_LEFT:
        return KeyLeft;
    case SDLK_RIGHT:
        return KeyRight;
    case SDLK_PAGEUP:
        return KeyPageUp;
    case SDLK_PAGEDOWN:
        return KeyPageDown;
    case SDLK_HOME:
        return KeyHome;
    case SDLK_END:
        return KeyEnd;
    case SDLK_INSERT:
        return KeyInsert;
    case SDLK_DELETE:
        return KeyDelete;
    default:
        // The remaining keys keep SDL's code: the digit 1 gives 49, while keys without a character
        // give large values with SDL's scancode bit set.
        return static_cast<int>(code);
    }
}

// A null window has ID 0 and stays out of the map, so ProcessMessages never reaches it, not even
// with a quit.
SDLWindow::SDLWindow(SDL_Window* window, WindowEventHandler* handler)
    : mWindow(window), mClosed(false), mHandler(handler), mWindowID(window ? SDL_GetWindowID(window) : 0)
{
    if (mWindowID)
        windowMap()[mWindowID] = this;
}

SDLWindow::~SDLWindow()
{
    // Cleared before the window goes, so events still queued for this ID find null instead of a
    // freed object.
    if (mWindowID)
        windowMap()[mWindowID] = nullptr;
    if (mWindow)
        SDL_DestroyWindow(mWindow);
}

void SDLWindow::GetClientSize(int& width, int& height)
{
    width = height = 0;
    if (mWindow)
        SDL_GetWindowSize(mWindow, &width, &height);
}

void SDLWindow::HandleEvent(const SDL_Event& e)
{
    // Without a handler, input is dropped but close and quit still work. The local copy keeps both
    // calls of a key press on one handler even if OnKeyDown replaces it.
    WindowEventHandler* h = mHandler;
    switch (e.type) {
    case SDL_QUIT:
        mClosed = true;
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            // The window disappears like a destroyed one; the system window itself
            // stays until the object goes, since the graphics layer renders into it.
            mClosed = true;
            if (mWindow)
                SDL_HideWindow(mWindow);
        }
        break;
    case SDL_KEYDOWN:
        if (h) {
            const int key = SDLKeyToKey(e.key.keysym.sym);
            h->OnKeyDown(key);
            // Control characters have no text event of their own.
            if (key == KeyEnter)
                h->OnCharTyped(13);
            else if (key == KeyBackspace || key == KeyTab)
                h->OnCharTyped(static_cast<unsigned short>(key));
            else if (key == KeyEscape)
                h->OnCharTyped(27);
        }
        break;
    case SDL_KEYUP:
        if (h)
            h->OnKeyUp(SDLKeyToKey(e.key.keysym.sym));
        break;
    case SDL_TEXTINPUT:
        if (h) {
            // One event may carry several characters; each 16-bit element of the decoded text
            // becomes its own call.
            String text = DecodeUTF8(e.text.text, static_cast<int>(SDL_strlen(e.text.text)));
            for (int i = 0; i < text.Length(); ++i)
                h->OnCharTyped(text[i]);
        }
        break;
    case SDL_MOUSEMOTION:
        if (h)
            h->OnMouseMove(word(e.motion.x), word(e.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (h) {
            const int button = buttonValue(e.button.button);
            if (button == 0)
                break;
            if (e.type == SDL_MOUSEBUTTONDOWN)
                h->OnMouseDown(word(e.button.x), word(e.button.y), button);
            else
                h->OnMouseUp(word(e.button.x), word(e.button.y), button);
        }
        break;
    case SDL_MOUSEWHEEL:
        if (h) {
            // Screen coordinates of the pointer, and 120 per notch.
            int x = 0, y = 0;
            if (mWindow)
                SDL_GetGlobalMouseState(&x, &y);
            // Flipped ("natural") scrolling reports reversed signs, so they are turned back first:
            // a flipped -1 becomes 1 notch and is sent as 120.
            int notches = e.wheel.y;
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
                notches = -notches;
            h->OnMouseWheel(word(x), word(y), static_cast<int16_t>(notches * 120));
        }
        break;
    default:
        break;
    }
}

void InitWindowSystem()
{
    if (startupCount == 0) {
        Selector::Init();
        // Must precede the video start-up, because SDL reads the hint when it sets up its event
        // handling.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            // Undoes the Selector start-up; the count is still 0, so a later call can try again
            // from the beginning.
            Selector::CleanUp();
            throw Exception("RastelWin32 failed to register window class");
        }
    }
    ++startupCount;
}

// Surplus calls do nothing. The Selector table has its own count and survives here if others still
// hold it.
void ShutdownWindowSystem()
{
    if (startupCount == 0)
        return;
    if (--startupCount == 0) {
        Selector::CleanUp();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

int GetWindowSystemStartupCount()
{
    return startupCount;
}

Window* Window::Create(int width, int height, const String& title, WindowEventHandler* handler)
{
    // This implicit start-up is not undone by the window's destructor; it lasts until
    // ShutdownWindowSystem is called.
    if (startupCount == 0)
        InitWindowSystem();
    NarrowString utf8 = EncodeUTF8(title);
    // The OpenGL flag has to be given at creation for a GL context to be made on the window later.
    SDL_Window* w = SDL_CreateWindow(utf8.GetData(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!w)
        throw Exception("RastelWin32 failed to create window");
    catchQuitSignals();
    return new SDLWindow(w, handler);
}

void ProcessMessages()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    SDL_Event e;
    HashMap<unsigned int, SDLWindow*>& map = windowMap();
    if (quitSignalled) {
        // Reset before the push, so a signal arriving from here on is kept for the next call;
        // several signals before this point merge into one quit.
        quitSignalled = 0;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) {
            // A quit names no window, so it goes to each live one; null entries belong to
            // destroyed windows.
            for (int i = map.Begin(); i != map.End(); i = map.Next(i))
                if (SDLWindow* w = map.GetValue(i))
                    w->HandleEvent(e);
            continue;
        }
        const uint32_t id = eventWindowID(e);
        SDLWindow* w = nullptr;
        if (id && map.TryGet(id, w) && w)
            w->HandleEvent(e);
    }
}

} // namespace Quor
