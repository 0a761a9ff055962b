#pragma once
// Windows, their input events, the event queue and the window system's start-up.

#include <cstdint>

#include "quor/array.h"
#include "quor/hashmap.h"
#include "quor/object.h"
#include "quor/string.h"

namespace Quor {

// Key values delivered to event handlers. Keys not listed keep their own code;
// letters arrive as upper-case ASCII (65 to 90), digits as 48 to 57.
enum Key {
    KeyBackspace = 8,
    KeyTab = 9,
    KeyEnter = 10,
    KeySpace = 32,
    KeyEscape = 257,
    KeyAlt = 259,
    KeyShift = 260,
    KeyCtrl = 262,
    KeyCapsLock = 264,
    KeyUp = 272,
    KeyDown = 273,
    KeyLeft = 274,
    KeyRight = 275,
    KeyF1 = 276,
    KeyF2,
    KeyF3,
    KeyF4,
    KeyF5,
    KeyF6,
    KeyF7 = 288,
    KeyF8,
    KeyF9,
    KeyF10,
    KeyF11,
    KeyF12,
    KeyF13,
    KeyF14,
    KeyF15,
    KeyF16,
    KeyPageUp = 304,
    KeyPageDown = 305,
    KeyHome = 306,
    KeyEnd = 307,
    KeyInsert = 308,
    KeyDelete = 309,
};

// Mouse buttons as reported to handlers.
enum MouseButton { MouseButtonLeft = 1, MouseButtonRight = 2, MouseButtonMiddle = 4 };

// Receives a window's input.
class WindowEventHandler : public Object {
public:
    virtual void OnKeyDown(int key) = 0;
    virtual void OnKeyUp(int key) = 0;
    virtual void OnCharTyped(unsigned short character) = 0;
    virtual void OnMouseDown(int x, int y, int button) = 0;
    virtual void OnMouseUp(int x, int y, int button) = 0;
    virtual void OnMouseMove(int x, int y) = 0;
    // delta: signed wheel amount, 120 per notch.
    virtual void OnMouseWheel(int x, int y, int delta) = 0;
};

enum WindowEventType {
    WindowEventKeyDown = 0,
    WindowEventKeyUp = 1,
    WindowEventCharTyped = 2,
    WindowEventMouseDown = 3,
    WindowEventMouseUp = 4,
    WindowEventMouseMove = 5,
    WindowEventMouseWheel = 6,
};

// One recorded input event; fields an event type does not use are 0.
struct WindowEvent {
    int32_t Type;
    int32_t X;
    int32_t Y;
    int32_t WheelDelta;
    int32_t Button;
    int32_t Character;
    int32_t Key;
};

// Records every event in arrival order, and the current key and button states.
class WindowEventQueue : public WindowEventHandler {
public:
    WindowEventQueue() : mMouseX(0), mMouseY(0) {}

    void OnKeyDown(int key) override;
    void OnKeyUp(int key) override;
    void OnCharTyped(unsigned short character) override;
    void OnMouseDown(int x, int y, int button) override;
    void OnMouseUp(int x, int y, int button) override;
    void OnMouseMove(int x, int y) override;
    void OnMouseWheel(int x, int y, int delta) override;

    // False for keys and buttons never seen.
    bool IsKeyDown(int key) const;
    bool IsMouseButtonDown(int button) const;

    // The events so far; the queue never empties it, consumers may.
    Array<WindowEvent>& GetEvents() { return mEvents; }
    const Array<WindowEvent>& GetEvents() const { return mEvents; }
    int GetMouseX() const { return mMouseX; }
    int GetMouseY() const { return mMouseY; }

private:
    void append(int type, int x, int y, int wheel, int button, int character, int key);

    Array<WindowEvent> mEvents;
    HashMap<unsigned int, bool> mKeyStates;
    HashMap<unsigned int, bool> mButtonStates;
    int mMouseX;
    int mMouseY;
};

class Window : public Object {
public:
    virtual bool IsClosed() = 0;
    virtual void GetClientSize(int& width, int& height) = 0;

    // Opens a window with the given client size; starts the window system first
    // when it is not running. The handler is not owned and may be null.
    static Window* Create(int width, int height, const String& title, WindowEventHandler* handler);
};

// Counted start-up and shut-down of the window system (and of the interned-name table).
void InitWindowSystem();
void ShutdownWindowSystem();
// Number of outstanding start-ups.
int GetWindowSystemStartupCount();

// Dispatches every pending window-system event to its window, without waiting.
void ProcessMessages();

} // namespace Quor
