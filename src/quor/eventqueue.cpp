/*
 * Turns input notifications into uniform event records and tracks the latest key, button and mouse
 * state beside them. The handlers update that state before appending the record. The state queries
 * therefore reflect the notifications received so far, however many records are still waiting to
 * be processed.
 */
#include "quor/window.h"

namespace Quor {

void WindowEventQueue::append(int type, int x, int y, int wheel, int button, int character, int key)
{
    WindowEvent e;
    e.Type = type;
    e.X = x;
    e.Y = y;
    e.WheelDelta = wheel;
    e.Button = button;
    e.Character = character;
    e.Key = key;
    mEvents.Add(e);
}

void WindowEventQueue::OnKeyDown(int key)
{
    // The map is keyed by unsigned int, so IsKeyDown must cast the same way to find the entry.
    mKeyStates[static_cast<unsigned int>(key)] = true;
    append(WindowEventKeyDown, 0, 0, 0, 0, 0, key);
}

void WindowEventQueue::OnKeyUp(int key)
{
    mKeyStates[static_cast<unsigned int>(key)] = false;
    append(WindowEventKeyUp, 0, 0, 0, 0, 0, key);
}

void WindowEventQueue::OnCharTyped(unsigned short character)
{
    append(WindowEventCharTyped, 0, 0, 0, 0, character, 0);
}

void WindowEventQueue::OnMouseDown(int x, int y, int button)
{
    mButtonStates[static_cast<unsigned int>(button)] = true;
    mMouseX = x;
    mMouseY = y;
    append(WindowEventMouseDown, x, y, 0, button, 0, 0);
}

void WindowEventQueue::OnMouseUp(int x, int y, int button)
{
    mButtonStates[static_cast<unsigned int>(button)] = false;
    mMouseX = x;
    mMouseY = y;
    append(WindowEventMouseUp, x, y, 0, button, 0, 0);
}

void WindowEventQueue::OnMouseMove(int x, int y)
{
    mMouseX = x;
    mMouseY = y;
    // The button field is 0 here, so a move record doesn't tell which buttons are held.
    append(WindowEventMouseMove, x, y, 0, 0, 0, 0);
}

void WindowEventQueue::OnMouseWheel(int x, int y, int delta)
{
    mMouseX = x;
    mMouseY = y;
    append(WindowEventMouseWheel, x, y, delta, 0, 0, 0);
}

bool WindowEventQueue::IsKeyDown(int key) const
{
    // A key that was never reported has no entry and counts as up; a released key has an entry
    // holding false.
    bool down = false;
    return mKeyStates.TryGet(static_cast<unsigned int>(key), down) && down;
}

bool WindowEventQueue::IsMouseButtonDown(int button) const
{
    bool down = false;
    return mButtonStates.TryGet(static_cast<unsigned int>(button), down) && down;
}

} // namespace Quor
