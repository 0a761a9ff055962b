#pragma once
// The window over SDL2.

#include <SDL2/SDL.h>

#include "quor/window.h"

namespace Quor {

// SDL key code to the library's key value.
int SDLKeyToKey(SDL_Keycode code);

class SDLWindow : public Window {
public:
    // Takes ownership of window (which may be null for a window without a
    // system counterpart, as used to drive the event translation directly).
    SDLWindow(SDL_Window* window, WindowEventHandler* handler);
    ~SDLWindow() override;

    bool IsClosed() override { return mClosed; }
    void GetClientSize(int& width, int& height) override;

    // The system window, on which the graphics layer creates its GL context.
    SDL_Window* GetSDLWindow() const { return mWindow; }
    WindowEventHandler* GetEventHandler() const { return mHandler; }
    void SetEventHandler(WindowEventHandler* handler) { mHandler = handler; }

    // Translates one SDL event addressed to this window and forwards it to the
    // handler; a close request or quit sets the closed flag.
    void HandleEvent(const SDL_Event& event);

private:
    SDL_Window* mWindow;
    bool mClosed;
    WindowEventHandler* mHandler;
    uint32_t mWindowID;
};

} // namespace Quor
