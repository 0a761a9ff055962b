/*
 * Turns a button set, hint bits and two strings into a request, passes it to the current backend
 * and returns the chosen result. The default backend uses SDL, and only when a visible display
 * seems to exist. MessageBox resolves a backend's -1 to the escape button and treats other values
 * that match no button as failure. The backend is one global without a lock, so replace it while
 * no other thread shows a box.
 */
#include "quor/messagebox.h"

#include <SDL2/SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quor/exception.h"
#include "quor/utf8.h"

namespace Quor {

namespace {

// A null name, as from an unset variable, counts as not headless.
bool isHeadlessDriver(const char* name)
{
    return name &&
           (std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0 || std::strcmp(name, "evdev") == 0);
}

int showWithSDL(const MessageBoxRequest& r)
{
    if (!IsDisplayAvailable())
        return -2;
    SDL_MessageBoxButtonData buttons[3];
    for (int i = 0; i < r.ButtonCount; ++i) {
        buttons[i].flags = 0;
        if (i == r.DefaultButton)
            buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (i == r.EscapeButton)
            buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons[i].buttonid = r.ButtonResults[i];
        buttons[i].text = r.ButtonLabels[i];
    }
    SDL_MessageBoxData data;
    // Zeroing leaves flags at 0 when there is no icon, and the colour scheme null, which makes SDL
    // use its default colours.
    SDL_zero(data);
    switch (r.Icon) {
    case MessageBoxIconError:
        data.flags = SDL_MESSAGEBOX_ERROR;
        break;
    case MessageBoxIconWarning:
        data.flags = SDL_MESSAGEBOX_WARNING;
        break;
    case MessageBoxIconInformation:
    case MessageBoxIconQuestion:
        data.flags = SDL_MESSAGEBOX_INFORMATION;
        break;
    default:
        break;
    }
    data.flags |= SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    data.window = nullptr;
    // The texts are borrowed from r, which outlives the modal call.
    data.title = r.Caption.GetData();
    data.message = r.Message.GetData();
    data.numbuttons = r.ButtonCount;
    data.buttons = buttons;
    int chosen = -1;
    if (SDL_ShowMessageBox(&data, &chosen) != 0)
        return -2;
    return chosen;
}

MessageBoxBackend currentBackend = showWithSDL;

} // namespace

bool IsDisplayAvailable()
{
    // Once video is running, the driver in use decides and the environment no longer matters.
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return !isHeadlessDriver(SDL_GetCurrentVideoDriver());
    if (isHeadlessDriver(std::getenv("SDL_VIDEODRIVER")))
        return false;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable set to an empty string counts as unset.
    return (x11 && *x11) || (wayland && *wayland);
}

void SetMessageBoxBackend(MessageBoxBackend backend)
{
    currentBackend = backend ? backend : showWithSDL;
}

int MessageBox(const String& message, const String& caption, int buttons, int hints)
{
    MessageBoxRequest r;
    r.ButtonCount = 0;
    switch (buttons) {
    case MessageBoxOK:
        r.ButtonCount = 1;
        r.ButtonLabels[0] = "OK", r.ButtonResults[0] = MessageBoxResultOK;
        break;
    case MessageBoxOKCancel:
        r.ButtonCount = 2;
        r.ButtonLabels[0] = "OK", r.ButtonResults[0] = MessageBoxResultOK;
        r.ButtonLabels[1] = "Cancel", r.ButtonResults[1] = MessageBoxResultCancel;
        break;
    case MessageBoxYesNo:
        r.ButtonCount = 2;
        r.ButtonLabels[0] = "Yes", r.ButtonResults[0] = MessageBoxResultYes;
        r.ButtonLabels[1] = "No", r.ButtonResults[1] = MessageBoxResultNo;
        break;
    case MessageBoxYesNoCancel:
        r.ButtonCount = 3;
        r.ButtonLabels[0] = "Yes", r.ButtonResults[0] = MessageBoxResultYes;
        r.ButtonLabels[1] = "No", r.ButtonResults[1] = MessageBoxResultNo;
        r.ButtonLabels[2] = "Cancel", r.ButtonResults[2] = MessageBoxResultCancel;
        break;
    case MessageBoxCancelTryContinue:
        r.ButtonCount = 3;
        r.ButtonLabels[0] = "Cancel", r.ButtonResults[0] = MessageBoxResultCancel;
        r.ButtonLabels[1] = "Try Again", r.ButtonResults[1] = MessageBoxResultTryAgain;
        r.ButtonLabels[2] = "Continue", r.ButtonResults[2] = MessageBoxResultContinue;
        break;
    default:
        QUOR_THROW_IN("Quor::MessageBox", Exception, "Invalid button combination for MessageDialog");
    }

    // Warning covers the other icons; otherwise the first of error, information, question.
    r.Icon = MessageBoxIconNone;
    if (hints & MessageBoxHintWarning)
        r.Icon = MessageBoxIconWarning;
    else if (hints & MessageBoxHintError)
        r.Icon = MessageBoxIconError;
    else if (hints & MessageBoxHintInformation)
        r.Icon = MessageBoxIconInformation;
    else if (hints & MessageBoxHintQuestion)
        r.Icon = MessageBoxIconQuestion;

    // Default button: the hints' bits 5 and 6 give its index; beyond the last
    // button the first is the default.
    r.DefaultButton = (hints >> 5) & 3;
    // For example, hint 64 gives index 2, which falls back to 0 in a two-button box; hints 32 and
    // 64 together give 3 and fall back in every box.
    if (r.DefaultButton >= r.ButtonCount)
        r.DefaultButton = 0;
    // Escape picks Cancel, else No, else the only button.
    r.EscapeButton = r.ButtonCount - 1;
    // The loop matters where Cancel is not last: for Cancel, Try Again, Continue the starting
    // index is 2, and without the loop Escape would mean Continue.
    for (int i = 0; i < r.ButtonCount; ++i)
        if (r.ButtonResults[i] == MessageBoxResultCancel)
            r.EscapeButton = i;

    r.Message = EncodeUTF8(message);
    r.Caption = EncodeUTF8(caption);

    int chosen = currentBackend(r);
    if (chosen == -1)
        chosen = r.ButtonResults[r.EscapeButton];
    // Only a result belonging to this box is accepted. A -2, or a value such as Yes from a backend
    // asked for OK and Cancel, goes on to the failure below.
    for (int i = 0; i < r.ButtonCount; ++i)
        if (chosen == r.ButtonResults[i])
            return chosen;

    // The text is printed before raising, so it is not lost even when the exception ends the
    // program.
    std::fprintf(stderr, "%s\n\n%s\n", r.Caption.GetData(), r.Message.GetData());
    std::fflush(stderr);
    QUOR_THROW_IN("Quor::MessageBox", Exception, "MessageDialog failed");
}

} // namespace Quor
