// The production as a user starts it: under a virtual X server of our own, the
// display question is answered with the keyboard, the window is looked for, and
// Escape ends the run. Skipped where Xvfb or xdotool are not installed.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "xserver.h"

namespace fs = std::filesystem;

namespace {

// A child process with its output in a file.
class Child {
public:
    // Forks and turns the copy into the program named by argv[0], which execvp looks up on PATH.
    // An entry of env written as NAME=value is set, and a bare NAME is removed. A non-negative
    // extraFd reaches the program as descriptor 3. The caller never sees a failed start here, only
    // later through the exit codes 126 and 127.
    Child(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& log,
          const std::vector<std::string>& env = {}, int extraFd = -1)
    {
        mPid = fork();
        if (mPid == 0) {
            // _exit, unlike exit, runs no exit handlers and flushes no stdio buffers, which in
            // this forked copy still belong to the test program. The log is opened after the
            // change of folder, so a relative log path would be taken from cwd.
            if (!cwd.empty() && chdir(cwd.c_str()) != 0)
                _exit(126);
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // Both streams share one open file and so one offset: their output is interleaved in
            // the log instead of overwriting each other.
            dup2(out, 1);
            dup2(out, 2);
            if (extraFd >= 0)
                dup2(extraFd, 3);
            for (const std::string& e : env) {
                // Splits at the first equals sign, so a value may contain more of them:
                // "DISPLAY=:5" sets DISPLAY to ":5".
                const size_t eq = e.find('=');
                if (eq == std::string::npos)
                    unsetenv(e.c_str());
                else
                    setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
            }
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            // execvp finds the end of the list by this null pointer.
            args.push_back(nullptr);
            execvp(args[0], args.data());
            // Reached only when execvp failed. 127 is also what a shell returns for a command it
            // cannot find.
            _exit(127);
        }
    }
    // A failed ASSERT leaves the test early, so the process is killed and reaped here. Once it has
    // been reaped its number may belong to another process, hence the check of mDone.
    ~Child()
    {
        if (mPid > 0 && !mDone) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
    }
    // The exit code once the process has ended within the time, else -1.
    int Wait(double seconds)
    {
        // Polls every 50 ms without blocking. The process is looked at before the time is, so
        // Wait(0.0) still checks once. A death by signal counts as 128 plus its number (SIGKILL,
        // 9, gives 137), and as no exit code is negative, -1 can only mean "still running". After
        // the end, the stored code is returned at once on every call.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!mDone) {
            int status = 0;
            const pid_t r = waitpid(mPid, &status, WNOHANG);
            if (r == mPid) {
                mDone = true;
                mCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > end)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return mCode;
    }
    // May reap the process as a side effect; the code is kept, so a later Wait still returns it.
    bool Running() { return Wait(0.0) == -1; }
    // Asks politely first, so the process can clean up after itself, and kills it only if it is
    // still there after five seconds.
    void Stop()
    {
        if (mPid > 0 && !mDone) {
            kill(mPid, SIGTERM);
            if (Wait(5.0) == -1) {
                kill(mPid, SIGKILL);
                Wait(5.0);
            }
        }
    }

private:
    pid_t mPid = -1;
    // Set once waitpid has reaped the process; from then on mPid must not be signalled or waited
    // for.
    bool mDone = false;
    int mCode = -1;
};

// An empty id means that no window was found. The id stays text, as it is pasted unchanged into
// the tools' command lines.
struct XWindow {
    std::string id, name;
    int width = 0, height = 0;
};

// A file that cannot be opened gives an empty string, so this can be used freely in failure
// messages.
std::string slurp(const fs::path& p)
{
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A virtual X server on a display number it chooses itself.
class VirtualDisplay {
public:
    // The process number in the folder name keeps test programs running side by side apart. With
    // -displayfd, Xvfb picks a free display and writes its number and a newline to descriptor 3,
    // the write end of the pipe made here.
    VirtualDisplay() : mDir(fs::absolute("app_e2e_test_x" + std::to_string(getpid())))
    {
        fs::create_directories(mDir);
        int fds[2];
        if (pipe(fds) != 0)
            return;
        mServer.reset(new Child({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x720x24", "-nolisten", "tcp"}, mDir,
                                mDir / "xvfb.log", {}, fds[1]));
        // The parent must give up its write end: otherwise the read below would never see the end
        // of the pipe, and would hang if Xvfb could not start.
        close(fds[1]);
        std::string number;
        char c;
        // Blocks until the server reports its number, so it also serves as the wait for its start.
        // "5" and a newline become ":5"; an early end of the pipe leaves the display name empty.
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            mDisplay = ":" + number;
    }
    // The server is stopped first, as its log lies in the folder removed next. The error_code form
    // keeps a failed removal from throwing out of the destructor.
    ~VirtualDisplay()
    {
        if (mServer)
            mServer->Stop();
        std::error_code ec;
        fs::remove_all(mDir, ec);
    }
    const std::string& Name() const { return mDisplay; }

    // Runs the command in a shell and returns its standard output. Error output and exit code are
    // dropped, so a failing tool shows only as empty or short output. The text goes to the shell
    // as it is: callers quote what needs it, and DISPLAY applies to the first command only.
    std::string Run(const std::string& command) const
    {
        const std::string full = "DISPLAY=" + mDisplay + " " + command + " 2>/dev/null";
        std::string out;
        if (FILE* p = popen(full.c_str(), "r")) {
            char buffer[4096];
            size_t n;
            // Appended by length, not as a C string, because raw pictures containing zero bytes
            // are read this way too.
            while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
                out.append(buffer, n);
            pclose(p);
        }
        return out;
    }

    // Top-level windows: `0x200006 "Nimbra": ("nimbra" "nimbra")  1280x720+0+0  +0+0`.
    std::vector<XWindow> Windows() const
    {
        std::vector<XWindow> list;
        std::stringstream in(Run("xwininfo -root -children"));
        std::string line;
        while (std::getline(in, line)) {
            // Only lines with a quoted name count; headings and nameless windows are passed over.
            // In the example above, the text before the first quote gives the id 0x200006, and the
            // text between the quotes the name Nimbra.
            const size_t q1 = line.find('"');
            const size_t q2 = q1 == std::string::npos ? q1 : line.find('"', q1 + 1);
            if (q2 == std::string::npos)
                continue;
            XWindow w;
            std::stringstream head(line.substr(0, q1));
            head >> w.id;
            w.name = line.substr(q1 + 1, q2 - q1 - 1);
            // The search for the size starts behind the closing bracket, so that an x in the name
            // or class is not taken for the one in 1280x720. From there the digits are walked back
            // to the start of 1280, and atoi stops at the plus sign after 720. Without an x both
            // sizes stay 0.
            const size_t x = line.find('x', line.find(")", q2) == std::string::npos ? q2 : line.find(")", q2));
            if (x != std::string::npos) {
                size_t start = x;
                while (start > 0 && std::isdigit(static_cast<unsigned char>(line[start - 1])))
                    --start;
                w.width = std::atoi(line.c_str() + start);
                w.height = std::atoi(line.c_str() + x + 1);
            }
            list.push_back(w);
        }
        return list;
    }

    // Waits for a window named name; with a size, only one of that size (0: any but
    // the production's 1280 x 720).
    XWindow WaitFor(const std::string& name, int width, int height, double seconds, Child* alive = nullptr) const
    {
        // Lists the windows about every 100 ms. An empty XWindow comes back when the time is up,
        // or early when the process given as alive has ended, so a crash does not cost the whole
        // wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            for (const XWindow& w : Windows()) {
                const bool full = w.width == 1280 && w.height == 720;
                // The question and the production's window share the title Nimbra, so only the
                // size tells them apart.
                if (w.name == name && (width ? (w.width == width && w.height == height) : !full))
                    return w;
            }
            if (alive && !alive->Running())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return XWindow();
    }

    // No window manager runs on this display, so the focus is set by hand. Focus and key go in one
    // xdotool call, where --sync holds the key back until the window has the focus. The action
    // "key" presses and releases, "keydown" leaves the key held.
    void Key(const XWindow& w, const std::string& action, const std::string& key) const
    {
        Run("xdotool windowfocus --sync " + w.id + " " + action + " " + key);
    }

private:
    fs::path mDir;
    std::unique_ptr<Child> mServer;
    // Stays empty when the server did not start, which is what REQUIRE_X checks.
    std::string mDisplay;
};

const std::string program = NIMBRA_PROGRAM_PATH;
// Absolute because tests make symbolic links to its contents, and a relative target would be
// resolved from the link's own folder.
const fs::path runDir = fs::absolute(NIMBRA_RUN_DIR_PATH);

// Goes through the whole list instead of stopping at the first gap, so the skip message names each
// missing tool, as in "Xvfb, xdotool".
bool haveTools(std::string& missing)
{
    for (const char* tool : {"Xvfb", "xdotool", "xwininfo"})
        if (!TestSupport::onPath(tool))
            missing += std::string(missing.empty() ? "" : ", ") + tool;
    return missing.empty();
}

// A macro because GTEST_SKIP returns from the function it stands in, and because x must live in
// the test's own scope. Used before any Child is made, it also ensures that the program is
// destroyed before its X server.
#define REQUIRE_X()                                                                           \
    std::string missingTools;                                                                 \
    if (!haveTools(missingTools))                                                             \
        GTEST_SKIP() << "needs " << missingTools << " (install xvfb, xdotool and x11-utils)"; \
    VirtualDisplay x;                                                                         \
    if (x.Name().empty())                                                                     \
        GTEST_SKIP() << "Xvfb did not start";

// Starts empty on every run. remove_all deletes symbolic links themselves and does not follow
// them, so the run folder behind a link from an earlier run is untouched.
fs::path scratch(const std::string& name)
{
    const fs::path p = fs::absolute("app_e2e_test") / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

} // namespace

TEST(EndToEnd, AnswersFullscreenShowsTheWindowAndEndsWithEscape)
{
    REQUIRE_X();
    ASSERT_TRUE(fs::exists(runDir / "music.mp3")) << "build the target content first";
    const fs::path log = scratch("escape") / "nimbra.log";
    Child demo({program}, runDir, log, {"DISPLAY=" + x.Name()});
    // Size 0 finds the question, as the full window is ruled out.
    const XWindow question = x.WaitFor("Nimbra", 0, 0, 30.0, &demo);
    ASSERT_FALSE(question.id.empty()) << "no display question; output:\n" << slurp(log);
    x.Key(question, "key", "Return"); // Yes: full screen on the 1280 x 720 screen
    const XWindow window = x.WaitFor("Nimbra", 1280, 720, 120.0, &demo);
    ASSERT_FALSE(window.id.empty()) << "no 1280 x 720 window titled Nimbra; output:\n" << slurp(log);
    // Gives the production time to draw some frames, so that a failure just after the window opens
    // is noticed as well.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(demo.Running()) << slurp(log);
    // A short look is enough, as a box would be up by now. It has to be answered, or the program
    // would go on waiting behind it.
    const XWindow error = x.WaitFor("Unhandled exception", 0, 0, 0.1);
    if (!error.id.empty()) {
        x.Key(error, "key", "Return");
        demo.Wait(10.0);
        FAIL() << "the production stopped with an error box; output:\n" << slurp(log);
    }
    // Held down rather than tapped: the frame loop asks once per frame whether Escape is held, and
    // a short tap could fall between two frames.
    x.Key(window, "keydown", "Escape");
    const int code = demo.Wait(30.0);
    x.Run("xdotool keyup Escape");
    EXPECT_EQ(code, 0) << slurp(log);
}

TEST(EndToEnd, CancelEndsAtOnceWithoutAWindow)
{
    REQUIRE_X();
    const fs::path log = scratch("cancel") / "nimbra.log";
    Child demo({program}, runDir, log, {"DISPLAY=" + x.Name()});
    const XWindow question = x.WaitFor("Nimbra", 0, 0, 30.0, &demo);
    ASSERT_FALSE(question.id.empty()) << slurp(log);
    x.Key(question, "key", "Escape"); // Escape picks Cancel
    // The window list is sampled until the program ends or ten seconds pass, so a full-size window
    // that appears only briefly can still be caught.
    bool windowSeen = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (demo.Running() && std::chrono::steady_clock::now() < end)
        for (const XWindow& w : x.Windows())
            windowSeen = windowSeen || (w.width == 1280 && w.height == 720);
    // Cancel is a normal end, hence 0 and not the 1 of an error. If the loop already saw the end,
    // this returns the stored code.
    EXPECT_EQ(demo.Wait(1.0), 0) << slurp(log);
    EXPECT_FALSE(windowSeen);
}

TEST(EndToEnd, MissingMusicShowsTheErrorBoxAndEndsWithOne)
{
    REQUIRE_X();
    const fs::path dir = scratch("nomusic");
    // The folder has everything but music.mp3, so the failure comes from the music alone.
    fs::create_directory_symlink(runDir / "cache", dir / "cache");
    fs::create_directory_symlink(runDir / "syncdata", dir / "syncdata");
    const fs::path log = dir / "nimbra.log";
    Child demo({program}, dir, log, {"DISPLAY=" + x.Name()});
    const XWindow question = x.WaitFor("Nimbra", 0, 0, 30.0, &demo);
    ASSERT_FALSE(question.id.empty()) << slurp(log);
    x.Key(question, "key", "Return");
    const XWindow box = x.WaitFor("Unhandled exception", 0, 0, 120.0, &demo);
    ASSERT_FALSE(box.id.empty()) << "no error box; output:\n" << slurp(log);
    // The box holds the program until it is answered; only Return lets it end.
    EXPECT_TRUE(demo.Running());
    x.Key(box, "key", "Return");
    EXPECT_EQ(demo.Wait(10.0), 1) << slurp(log);
}

TEST(EndToEnd, WithoutADisplayTheQuestionFailsOnStandardError)
{
    const fs::path log = scratch("nodisplay") / "nimbra.log";
    // The bare names remove both variables, so no display can be reached. This test needs no X
    // server and also runs where the tools are not installed.
    Child demo({program}, runDir, log, {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(demo.Wait(30.0), 1);
    const std::string out = slurp(log);
    EXPECT_NE(out.find("Fullscreen?"), std::string::npos) << out;
    // The text is matched only up to "Line: ", so the number may change with the source.
    EXPECT_NE(out.find("Unhandled exception\n\nMessageDialog failed\n\nIn function: Quor::MessageBox\nLine: "),
              std::string::npos)
        << out;
}

namespace {

// The sync editor's side for the edit program: listens on 127.0.0.1 (an ephemeral
// port), accepts one demo and reads and writes with bounded waits.
class ScriptedEditor {
public:
    // Port 0 lets the system choose, and getsockname reads the choice back. The socket listens
    // from here on, so a demo may connect before Accept is called and waits in the queue. On
    // failure the port stays 0.
    ScriptedEditor()
    {
        mListener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        if (bind(mListener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(mListener, 1) == 0) {
            socklen_t size = sizeof a;
            getsockname(mListener, reinterpret_cast<sockaddr*>(&a), &size);
            mPort = ntohs(a.sin_port);
        }
    }
    ~ScriptedEditor()
    {
        if (mClient >= 0)
            close(mClient);
        close(mListener);
    }
    int Port() const { return mPort; }
    bool Accept(double seconds)
    {
        // poll bounds the wait, since accept alone would block without limit.
        pollfd p{mListener, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(seconds * 1000)) != 1)
            return false;
        mClient = accept(mListener, nullptr, nullptr);
        return mClient >= 0;
    }
    // Reads until n bytes are held or the time is up.
    bool Fill(size_t n, double seconds)
    {
        // n counts bytes already held, and more than n may arrive. Nothing is consumed: after a
        // timeout, a closed connection or an error, what was read stays in mIn.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (mIn.size() < n) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{mClient, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) != 1)
                return false;
            char buffer[4096];
            const ssize_t got = recv(mClient, buffer, sizeof buffer, 0);
            if (got <= 0)
                return false;
            mIn.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }
    // Call after a successful Fill; with fewer than n bytes held it returns just those.
    std::string Take(size_t n)
    {
        const std::string out = mIn.substr(0, n);
        mIn.erase(0, n);
        return out;
    }
    // Reads commands for a while: the track names asked for, in order, and the rows sent.
    void Read(double seconds, std::vector<std::string>& names, std::vector<uint32_t>& rows)
    {
        // Adds to names and rows without clearing them, so names keeps the order of requests over
        // several calls. Command 2 is a four-byte length and a name: 02 00 00 00 05 "White" takes
        // 10 bytes. Command 3 is a four-byte row, 5 bytes in all. An incomplete command stays in
        // mIn until its rest arrives.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            while (!mIn.empty()) {
                // The first size check must come before u32(1), which reads bytes 1 to 4.
                if (mIn[0] == 2 && mIn.size() >= 5 && mIn.size() >= 5 + u32(1)) {
                    names.push_back(mIn.substr(5, u32(1)));
                    mIn.erase(0, 5 + u32(1));
                } else if (mIn[0] == 3 && mIn.size() >= 5) {
                    rows.push_back(u32(1));
                    mIn.erase(0, 5);
                } else if (mIn[0] != 2 && mIn[0] != 3) {
                    // The length of an unknown command is not known either, so the next one cannot
                    // be found.
                    ADD_FAILURE() << "unknown command " << int(mIn[0]) << " from the demo";
                    return;
                } else {
                    break;
                }
            }
            // Asking for one byte more than is held returns as soon as anything arrives; the 50 ms
            // limit brings the loop back to its own deadline.
            Fill(mIn.size() + 1, 0.05);
        }
    }
    // MSG_NOSIGNAL turns a connection closed by the demo into an error instead of a SIGPIPE that
    // would end the test program.
    void Send(const std::string& bytes) { send(mClient, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    // Highest byte first: 280 is 0x118 and becomes 00 00 01 18.
    static std::string U32(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

private:
    uint32_t u32(size_t at) const
    {
        uint32_t v = 0;
        // Without the cast, a byte of 0x80 or more could be sign-extended where char is signed and
        // overwrite the higher bytes of v.
        for (size_t i = 0; i < 4; ++i)
            v = v << 8 | static_cast<unsigned char>(mIn[at + i]);
        return v;
    }

    int mListener = -1;
    int mClient = -1;
    int mPort = 0;
    std::string mIn;
};

// The mean brightness of a window's picture (0 to 255), -1 when it cannot be read.
double brightness(const VirtualDisplay& x, const XWindow& w)
{
    // mean runs from 0 to 1, hence the factor 255. The single quotes keep the shell from treating
    // the brackets and the star as a pattern.
    const std::string out = x.Run("import -window " + w.id + " -colorspace gray -format '%[fx:255*mean]' info:");
    return out.empty() ? -1.0 : std::atof(out.c_str());
}

} // namespace

TEST(EndToEnd, TheEditProgramFollowsTheEditorAndItsKeysMoveTheEditorsRow)
{
    REQUIRE_X();
    // Must be listening before the program starts, as its port goes into the command line.
    ScriptedEditor editor;
    ASSERT_GT(editor.Port(), 0);
    // A working folder of its own: the editor's save writes into its syncdata/.
    const fs::path dir = scratch("edit");
    fs::create_directory_symlink(runDir / "cache", dir / "cache");
    fs::create_symlink(runDir / "music.mp3", dir / "music.mp3");
    // Copied, not linked: through a link the save would land in the run folder that the other
    // tests use.
    fs::copy(runDir / "syncdata", dir / "syncdata");
    const fs::path log = dir / "nimbra-edit.log";
    Child edit({NIMBRA_EDIT_PATH, "--host", "127.0.0.1:" + std::to_string(editor.Port()), "--size", "320x180", "--from",
                "20", "--no-reload"},
               dir, log, {"DISPLAY=" + x.Name()});
    const XWindow window = x.WaitFor("Nimbra", 320, 180, 120.0, &edit);
    ASSERT_FALSE(window.id.empty()) << "no 320 x 180 window titled Nimbra (and no display question); output:\n"
                                    << slurp(log);

    ASSERT_TRUE(editor.Accept(120.0)) << slurp(log);
    ASSERT_TRUE(editor.Fill(19, 30.0));
    EXPECT_EQ(editor.Take(19), "hello, synctracker!");
    editor.Send("hello, demo!");
    // The editor pauses the demo on connection and sends its cursor: 30 s.
    editor.Send(std::string{4, 1} + "\x03" + ScriptedEditor::U32(280));
    std::vector<std::string> names;
    std::vector<uint32_t> rows;
    // A name's place in this list serves as its track number in the key command below.
    editor.Read(3.0, names, rows);
    ASSERT_FALSE(names.empty()) << slurp(log);
    const auto white = std::find(names.begin(), names.end(), "White");
    ASSERT_NE(white, names.end()) << "the fades' track is asked for";
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "each track once";

    // Paused, the music and the frame clocks stand still: the picture does not move.
    const std::string still = x.Run("import -window " + window.id + " rgb:-");
    editor.Read(1.0, names, rows);
    // Two failed captures would be equal as well, so the first must not be empty.
    EXPECT_FALSE(still.empty());
    EXPECT_TRUE(x.Run("import -window " + window.id + " rgb:-") == still) << "the paused picture changed";
    EXPECT_TRUE(rows.empty()) << "no rows sent while paused";

    // Paused, a key edit shows at once: the white flash at full.
    const double before = brightness(x, window);
    const uint32_t index = static_cast<uint32_t>(white - names.begin());
    // A key is 14 bytes: command 0, then track, row and value of four bytes each, then the
    // interpolation. 0x3f800000 is 1.0 as a float. The zeros are built as std::string(1, '\0')
    // because a "\0" literal would convert to an empty string.
    editor.Send(std::string(1, '\0') + ScriptedEditor::U32(index) + ScriptedEditor::U32(0) +
                ScriptedEditor::U32(0x3f800000) + std::string(1, '\0')); // row 0, 1.0, step
    editor.Read(2.0, names, rows);
    EXPECT_GT(brightness(x, window), 250.0) << "before the key: " << before;

    // The keys move the editor's row: a beat on, a bar on, back to the start.
    rows.clear();
    // From row 280, a beat of 8 rows gives 288, a bar of 32 gives 320, and Home gives 0. Each key
    // gets its own second of reading, and exactly one row is expected for each.
    for (const char* key : {"Right", "Next", "Home"}) {
        x.Key(window, "key", key);
        editor.Read(1.0, names, rows);
    }
    EXPECT_EQ(rows, (std::vector<uint32_t>{288, 320, 0}));

    // Playing again, the picture moves and the rows go to the editor.
    editor.Send(std::string{4, 0});
    // Replaces the key at row 0. With the flash still at full, the picture would stay white and no
    // movement could be seen.
    editor.Send(std::string(1, '\0') + ScriptedEditor::U32(index) + ScriptedEditor::U32(0) + ScriptedEditor::U32(0) +
                std::string(1, '\0')); // the flash off again
    editor.Read(1.0, names, rows);
    const std::string moving = x.Run("import -window " + window.id + " rgb:-");
    rows.clear();
    editor.Read(1.5, names, rows);
    EXPECT_FALSE(x.Run("import -window " + window.id + " rgb:-") == moving) << "the playing picture stands still";
    EXPECT_FALSE(rows.empty());

    // Saving writes the editor's keys in the player's format.
    editor.Send("\x05");
    editor.Read(2.0, names, rows);
    // 13 bytes: the key count 1 with its lowest byte first, row 0, value 0.0 and interpolation 0.
    // The value is 0.0 because the second key replaced the first.
    EXPECT_EQ(slurp(dir / "syncdata" / "_White.track"), std::string(13, '\0').replace(0, 1, 1, '\x01'));

    x.Key(window, "keydown", "Escape");
    const int code = edit.Wait(30.0);
    x.Run("xdotool keyup Escape");
    EXPECT_EQ(code, 0) << slurp(log);
}
