/*
 * Runs Nimbra::LibraryEntry with small main functions that throw, return or fail on missing music,
 * and checks the exit code, the error box and the library's start-up count. A message box backend
 * set before each test records requests in shared variables instead of showing them, so the checks
 * read what the entry asked for. The count is taken before each test and brought back to that
 * value afterwards, since an entry that ends in an error leaves its start-up open.
 */
#include "app/entry.h"

#include "ostra/sync/syncdevice.h"
#include "platform/audio/bass.h"
#include "quor/console.h"
#include "quor/messagebox.h"
#include "quor/window.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

std::string Text(const Quor::String& s)
{
    return Quor::NarrowString(s).GetData();
}

struct ShownBox {
    std::string message, caption;
    Quor::MessageBoxIcon icon;
    std::vector<std::string> buttons;
};
std::vector<ShownBox> shown;
int boxAnswer = Quor::MessageBoxResultOK;

// Copies the texts into strings of its own, so they can be checked after the entry has returned.
int recordBox(const Quor::MessageBoxRequest& r)
{
    ShownBox b{r.Message.GetData(), r.Caption.GetData(), r.Icon, {}};
    for (int i = 0; i < r.ButtonCount; ++i)
        b.buttons.push_back(r.ButtonLabels[i]);
    shown.push_back(b);
    return boxAnswer;
}

// A negative answer that is no button, standing for a box that could not be shown.
int failingBox(const Quor::MessageBoxRequest&)
{
    return -2;
}

// Holds one start-up of the console and the window system for the whole test run, so
// the entry's own shut-down never closes the standard files under the test framework.
class LibraryHolder : public ::testing::Environment {
public:
    void SetUp() override
    {
        Quor::InitConsole();
        Quor::InitWindowSystem();
    }
};
// Registered while globals are initialised, before the tests run; the framework owns and deletes
// the object. It has no TearDown, so its start-up stays open.
const auto* const holder = ::testing::AddGlobalTestEnvironment(new LibraryHolder());

class EntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shown.clear();
        boxAnswer = Quor::MessageBoxResultOK;
        Quor::SetMessageBoxBackend(recordBox);
        startups = Quor::GetWindowSystemStartupCount();
    }
    void TearDown() override
    {
        // The error path leaves the library running, as the entry does; balance it here.
        while (Quor::GetWindowSystemStartupCount() > startups) {
            Quor::ShutdownWindowSystem();
            Quor::ShutdownConsole();
        }
        Quor::SetMessageBoxBackend(nullptr);
    }
    int startups = 0;
};

int throwLine = 0;
std::vector<std::string> seenArgs;
int entryStartups = 0;

} // namespace

namespace EntryFixture {
// In a named namespace because the error text contains the qualified function name, which the
// tests compare exactly.
int mainThatThrows(const Nimbra::Arguments&)
{
    // Must stay directly above the throw, as it predicts that line's number.
    throwLine = __LINE__ + 1;
    QUOR_THROW(Quor::Exception, "Something broke");
}
} // namespace EntryFixture

namespace {
using EntryFixture::mainThatThrows;

int mainThatReturns(const Nimbra::Arguments& args)
{
    seenArgs.clear();
    for (int i = 0; i < args.Count(); ++i)
        seenArgs.push_back(Text(args[i]));
    // Read while the entry is still running, to show that the library is started before the main
    // function is called.
    entryStartups = Quor::GetWindowSystemStartupCount();
    return 7;
}

int mainWithoutMusic(const Nimbra::Arguments&)
{
    // The constructor is expected to throw, so the 0 below would show up as a wrong result.
    Ostra::SyncDevice sync(70.0f);
    return 0;
}

} // namespace

TEST_F(EntryTest, ExceptionShowsMessageFunctionAndLineInTheErrorBox)
{
    char name[] = "nimbra";
    char* argv[] = {name};
    EXPECT_EQ(Nimbra::LibraryEntry(1, argv, mainThatThrows), 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Unhandled exception");
    EXPECT_EQ(shown[0].message,
              "Something broke\n\nIn function: EntryFixture::mainThatThrows\nLine: " + std::to_string(throwLine));
    EXPECT_EQ(shown[0].icon, Quor::MessageBoxIconError);
    EXPECT_EQ(shown[0].buttons, std::vector<std::string>{"OK"});
}

TEST_F(EntryTest, ExceptionTextLayout)
{
    // Without a function and line, the text falls back to "<unknown>" and 0.
    Quor::Exception e("Use of non-initialized Program");
    EXPECT_EQ(Text(Nimbra::ExceptionText(e)), "Use of non-initialized Program\n\nIn function: <unknown>\nLine: 0");
    e.Function = "Ostra::SyncDevice::SyncDevice";
    e.Line = 42;
    EXPECT_EQ(Text(Nimbra::ExceptionText(e)),
              "Use of non-initialized Program\n\nIn function: Ostra::SyncDevice::SyncDevice\nLine: 42");
}

TEST_F(EntryTest, NormalReturnPassesArgumentsAndShutsTheLibraryDown)
{
    // A byte above 127 must survive the way into the library's string and back. The y ends the hex
    // escape, as it is no hex digit.
    char a0[] = "nimbra", a1[] = "x\xE9y";
    char* argv[] = {a0, a1};
    EXPECT_EQ(Nimbra::LibraryEntry(2, argv, mainThatReturns), 7);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(seenArgs.size(), 2u);
    EXPECT_EQ(seenArgs[0], "nimbra");
    EXPECT_EQ(seenArgs[1], "x\xE9y");
    // One start-up more than before while inside, and the old count again after a normal return.
    EXPECT_EQ(entryStartups, startups + 1);
    EXPECT_EQ(Quor::GetWindowSystemStartupCount(), startups);
}

TEST_F(EntryTest, BoxThatCannotBeShownStillEndsWithOne)
{
    Quor::SetMessageBoxBackend(failingBox);
    char name[] = "nimbra";
    char* argv[] = {name};
    ::testing::internal::CaptureStderr();
    // With no box to show, the same text must reach standard error and the result must still be 1.
    EXPECT_EQ(Nimbra::LibraryEntry(1, argv, mainThatThrows), 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unhandled exception"), std::string::npos) << err;
    EXPECT_NE(err.find("Something broke\n\nIn function: EntryFixture::mainThatThrows\nLine: "), std::string::npos)
        << err;
}

TEST_F(EntryTest, MissingMusicShowsTheSyncDevicesOpenFailure)
{
    const auto old = std::filesystem::current_path();
    const auto dir = std::filesystem::absolute("app_entry_test_nomusic");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "syncdata");
    std::filesystem::current_path(dir);
    Audio::SetOutput(Audio::Output::ExternalClock);
    char name[] = "nimbra";
    char* argv[] = {name};
    const int result = Nimbra::LibraryEntry(1, argv, mainWithoutMusic);
    // Output and working folder are put back before the checks, because a failing ASSERT leaves
    // the test at once.
    Audio::SetOutput(Audio::Output::Automatic);
    std::filesystem::current_path(old);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(std::regex_match(shown[0].message, std::regex("Failed to open music\\.mp3\n\nIn function: "
                                                              "Ostra::SyncDevice::SyncDevice\nLine: [1-9][0-9]*")))
        << shown[0].message;
}
