#pragma once
// The modal message box.

#include "quor/string.h"

namespace Quor {

enum MessageBoxButtons {
    MessageBoxOK = 0,
    MessageBoxOKCancel = 1,
    MessageBoxYesNo = 2,
    MessageBoxYesNoCancel = 3,
    MessageBoxCancelTryContinue = 4,
};

// Bit flags.
enum MessageBoxHints {
    MessageBoxHintError = 1,
    MessageBoxHintInformation = 2,
    MessageBoxHintWarning = 4,
    MessageBoxHintQuestion = 8,
    MessageBoxHintDefaultButton2 = 32,
    MessageBoxHintDefaultButton3 = 64,
};

enum MessageBoxResult {
    MessageBoxResultOK = 0,
    MessageBoxResultCancel = 1,
    MessageBoxResultYes = 2,
    MessageBoxResultNo = 3,
    MessageBoxResultTryAgain = 4,
    MessageBoxResultContinue = 5,
};

enum MessageBoxIcon {
    MessageBoxIconNone,
    MessageBoxIconError,
    MessageBoxIconInformation,
    MessageBoxIconWarning,
    MessageBoxIconQuestion,
};

// What a box shows: texts in UTF-8, buttons in display order, each with the
// result it stands for.
struct MessageBoxRequest {
    NarrowString Message;
    NarrowString Caption;
    MessageBoxIcon Icon;
    int ButtonCount;
    const char* ButtonLabels[3];
    int ButtonResults[3];
    int DefaultButton; // index picked by Return
    int EscapeButton;  // index picked by Escape or by closing the box
};

// Shows a request and returns the result of the chosen button, -1 when the box
// was closed without a choice, or -2 when it could not be shown.
typedef int (*MessageBoxBackend)(const MessageBoxRequest& request);

// Shows message in a modal box and returns the chosen MessageBoxResult. Raises
// "Invalid button combination for MessageDialog" for buttons outside 0 to 4 and
// "MessageDialog failed" when the box cannot be shown (the text then goes to
// standard error).
int MessageBox(const String& message, const String& caption, int buttons, int hints);

// Replaces the box's backend (tests); null restores the SDL one.
void SetMessageBoxBackend(MessageBoxBackend backend);

// True when a display exists on which a box or window can be seen.
bool IsDisplayAvailable();

} // namespace Quor
