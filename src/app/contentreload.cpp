/*
 * Rebuilds content while the program runs: an external tool turns a saved source into the files
 * the program loads, and these are then swapped in. Start() sets the folder watches; after that,
 * repeated calls of Poll() drive the work: reading notices, queueing the jobs JobsForChange()
 * makes of them, and running one tool at a time. The tool writes to a staging folder, and when it
 * succeeds swapIn() moves its output to the job's target folder and reloads it. A failed build
 * leaves the target folder alone and records an error line for its source, which GetErrorLine()
 * draws on.
 */
#include "app/contentreload.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ostra/globals.h"
#include "ostra/render/resources.h"
#include "ostra/render/scene.h"
#include "ostra/sync/camera.h"
#include "ostra/sync/editordevice.h"
#include "quor/binaryreader.h"
#include "quor/file.h"

extern char** environ;

namespace fs = std::filesystem;

namespace Nimbra {

namespace {

// The folders watched, relative to the content folder.
const char* const kWatched[] = {"shaders", "textures", "scenes", "timeline", "timeline/cameras"};
// Bytes of a tool's error output kept.
const size_t kMaxCaptured = 64 * 1024;

bool endsWith(const std::string& s, const std::string& end)
{
    // The size test has to come first: with a shorter s the subtraction would wrap around and
    // compare() would throw.
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The files of a folder with an ending, sorted.
std::vector<std::string> filesEnding(const fs::path& dir, const std::string& ending)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file(ec) && endsWith(e.path().filename().string(), ending))
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A plain file name (no folders, not hidden) inside the content folder, following
// no link out of it.
bool insideContent(const std::string& contentDir, const std::string& relative, fs::path& absolute)
{
    const fs::path rel(relative);
    if (rel.empty() || rel.is_absolute())
        return false;
    // Refusing a leading dot covers "..", "." and hidden files in one test; a trailing slash shows
    // up as an empty part and is refused too.
    for (const fs::path& part : rel)
        if (part.empty() || part.string()[0] == '.')
            return false;
    std::error_code ec;
    const fs::path root = fs::canonical(contentDir, ec);
    if (ec)
        return false;
    // canonical() resolves links and fails for a file that does not exist, so a source already
    // gone again by now yields no job.
    absolute = fs::canonical(root / rel, ec);
    if (ec)
        return false;
    // The added slash makes the prefix end at a folder boundary: with root "/a/content", the path
    // "/a/content2/x" does not pass.
    const std::string r = root.string() + "/", a = absolute.string();
    return a.compare(0, r.size(), r) == 0;
}

// The first line that names an error, else the first line that is not empty.
std::string firstErrorLine(const std::string& text)
{
    std::istringstream in(text);
    std::string line, first;
    while (std::getline(in, line)) {
        if (first.empty() && line.find_first_not_of(" \t\r") != std::string::npos)
            first = line;
        if (line.find("error") != std::string::npos)
            return line;
    }
    return first;
}

} // namespace

ContentTools BuiltContentTools()
{
    // Without the build's tool macros the fields keep the defaults ContentTools gives them.
    ContentTools t;
#ifdef NIMBRA_TOOL_SHADERC
    t.ShaderCompiler = NIMBRA_TOOL_SHADERC;
    t.TextureGenerator = NIMBRA_TOOL_TEXGEN;
    t.SceneGenerator = NIMBRA_TOOL_SCENEGEN;
    t.TrackExporter = NIMBRA_TOOL_TRACKEXPORT;
    t.CameraExporter = NIMBRA_TOOL_CAMEXPORT;
    t.FontDir = NIMBRA_FONT_DIR_PATH;
#endif
    return t;
}

std::string BuiltContentDir()
{
#ifdef NIMBRA_CONTENT_DIR
    return NIMBRA_CONTENT_DIR;
#else
    return "content";
#endif
}

// Chooses by folder and ending which tool to run; a path that fails insideContent() or matches no
// branch gives an empty list. Command[0] is the program to start, and each command writes into
// staging, never straight into the target.
std::vector<ContentJob> JobsForChange(const std::string& contentDir, const std::string& relative,
                                      const ContentTools& tools, const std::string& staging)
{
    std::vector<ContentJob> jobs;
    fs::path source;
    if (!insideContent(contentDir, relative, source))
        return jobs;
    const std::string folder = fs::path(relative).parent_path().string();
    const std::string name = fs::path(relative).filename().string();
    const fs::path root = source.parent_path();
    auto job = [&](const std::string& rel, std::vector<std::string> command, const char* target) {
        ContentJob j;
        j.Source = rel;
        j.Command = std::move(command);
        j.Target = target;
        jobs.push_back(std::move(j));
    };

    if (folder == "shaders" && endsWith(name, ".hlsl")) {
        job(relative,
            {tools.ShaderCompiler, source.string(), "-o", staging + "/" + name + ".compiled", "-I", root.string()},
            "cache");
    } else if (folder == "shaders" && endsWith(name, ".hlsli")) {
        // Every program that includes it, directly or through other includes.
        std::set<std::string> changed{name};
        std::vector<std::string> all = filesEnding(root, ".hlsl"), includes = filesEnding(root, ".hlsli");
        all.insert(all.end(), includes.begin(), includes.end());
        std::map<std::string, std::string> texts;
        for (const std::string& f : all)
            texts[f] = readText(root / f);
        // Repeats until a pass adds nothing. If a.hlsl includes b.hlsli, which includes c.hlsli, a
        // change to c.hlsli adds b.hlsli in the first pass, a.hlsl in the second, and the third
        // finds nothing new. The search is for the bare file name in double quotes, so an include
        // written with a folder in front is not matched.
        for (bool grown = true; grown;) {
            grown = false;
            for (const std::string& f : all) {
                if (changed.count(f))
                    continue;
                for (const std::string& c : changed)
                    if (texts[f].find("\"" + c + "\"") != std::string::npos) {
                        changed.insert(f);
                        grown = true;
                        break;
                    }
            }
        }
        // Only the .hlsl files become jobs. The recursion ends after one level, as they take the
        // first branch, and each job carries its own program as Source, so errors are kept per
        // program.
        for (const std::string& f : all)
            if (changed.count(f) && endsWith(f, ".hlsl"))
                for (ContentJob& j : JobsForChange(contentDir, "shaders/" + f, tools, staging))
                    jobs.push_back(std::move(j));
    } else if (folder == "textures" && endsWith(name, ".tex")) {
        job(relative, {tools.TextureGenerator, "-o", staging, source.string()}, "cache");
    } else if (folder == "textures" && endsWith(name, ".inc")) {
        // Which textures use the .inc file is not looked up: every .tex file of the folder is
        // rebuilt.
        for (const std::string& f : filesEnding(root, ".tex"))
            for (ContentJob& j : JobsForChange(contentDir, "textures/" + f, tools, staging))
                jobs.push_back(std::move(j));
    } else if (folder == "scenes" && endsWith(name, ".scene")) {
        // The generator makes every scene of the folder at once.
        job(relative, {tools.SceneGenerator, "--scenes", root.string(), "--fonts", tools.FontDir, "--out", staging},
            "cache");
    } else if (folder == "timeline/cameras" && endsWith(name, ".cam")) {
        // Drops the four characters of ".cam": "3.cam" is exported as "3.democam", whose number
        // swapIn() reads back as the camera path's index.
        const std::string stem = name.substr(0, name.size() - 4);
        job(relative, {tools.CameraExporter, source.string(), staging + "/" + stem + ".democam"}, "syncdata");
    } else if (folder == "timeline" && endsWith(name, ".xml")) {
        job(relative, {tools.TrackExporter, source.string(), staging}, "syncdata");
    }
    return jobs;
}

ContentReloader::ContentReloader(std::string contentDir, ContentTools tools, Sync::EditorDevice* editor)
    : mContentDir(std::move(contentDir)), mTools(std::move(tools)), mEditor(editor)
{
    // The process id gives each running program its own staging folder. It lies in the working
    // directory, as do the relative targets "cache" and "syncdata", so that outputs can normally
    // be renamed into place within one file system.
    mStaging = (fs::current_path() / (".nimbra-edit-" + std::to_string(getpid()))).string();
}

ContentReloader::~ContentReloader()
{
    // A tool still running is stopped and waited for before the staging folder is removed, so it
    // cannot write there afterwards. The wait blocks until the tool has ended.
    if (mChild > 0) {
        kill(mChild, SIGTERM);
        int status;
        waitpid(mChild, &status, 0);
    }
    if (mOutput >= 0)
        close(mOutput);
    if (mNotify >= 0)
        close(mNotify);
    std::error_code ec;
    fs::remove_all(mStaging, ec);
}

void ContentReloader::log(const std::string& line)
{
    if (mLog)
        mLog(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

bool ContentReloader::Start(std::string& error)
{
    // Non-blocking, because readNotices() reads until nothing is left and must not stall the
    // caller; close-on-exec keeps the descriptor out of the tools started later.
    mNotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (mNotify < 0) {
        error = std::string("cannot watch the content folder: ") + std::strerror(errno);
        return false;
    }
    for (const char* folder : kWatched) {
        const std::string path = mContentDir + "/" + folder;
        // Editors save in two ways: writing the file in place ends in IN_CLOSE_WRITE, writing a
        // temporary file and renaming it over the old one in IN_MOVED_TO. A watch does not reach
        // into subfolders, which is why "timeline/cameras" has an entry of its own.
        const int wd = inotify_add_watch(mNotify, path.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR);
        if (wd >= 0)
            mWatches[wd] = folder;
    }
    // A folder that cannot be watched is passed over; starting fails only when none can be.
    if (mWatches.empty()) {
        error = "cannot watch the content folder " + mContentDir + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void ContentReloader::readNotices()
{
    if (mNotify < 0)
        return;
    // The buffer is read through inotify_event pointers below, so it needs that type's alignment.
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = read(mNotify, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
            // Records vary in length: the header is followed by len bytes of name. The step is
            // taken before the checks so that a skipped record still moves the loop on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->len == 0 || at > n)
                continue;
            const auto folder = mWatches.find(e->wd);
            if (folder != mWatches.end())
                Changed(folder->second + "/" + std::string(e->name, strnlen(e->name, e->len)));
        }
    }
}

void ContentReloader::Changed(const std::string& relative)
{
    // Two jobs are the same when their commands are. The running job has already left mQueue, so a
    // save made during its build queues it again and the newer text is built as well.
    for (ContentJob& job : JobsForChange(mContentDir, relative, mTools, mStaging)) {
        // A save arrives as several notices; one build of each source is enough.
        const bool queued =
            std::any_of(mQueue.begin(), mQueue.end(), [&](const ContentJob& j) { return j.Command == job.Command; });
        if (!queued)
            mQueue.push_back(std::move(job));
    }
}

void ContentReloader::startNext()
{
    // One tool at a time, since the staging folder, mRunning and mCaptured each serve a single
    // job.
    if (mChild > 0 || mQueue.empty())
        return;
    mRunning = mQueue.front();
    mQueue.erase(mQueue.begin());
    std::error_code ec;
    // swapIn() moves everything it finds in staging, so leftovers of an earlier job must be gone
    // before this one starts.
    fs::remove_all(mStaging, ec);
    fs::create_directories(mStaging, ec);

    int pipeFds[2];
    // Both ends are close-on-exec; the copy that adddup2 makes as descriptor 2 is not, so the tool
    // gets the pipe as its error output only.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        fail(mRunning.Source, std::string("cannot start ") + mRunning.Command[0] + ": " + std::strerror(errno));
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // The pointers lead into mRunning.Command, which must stay unchanged until the tool has been
    // spawned.
    for (std::string& a : mRunning.Command)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = -1;
    // argv[0] is taken as a path, with no search through PATH. Failure is reported by the returned
    // error number, hence strerror(spawned) below and not errno.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go, or reading would never come to an end of file
    // after the tool exits.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        fail(mRunning.Source, std::string("cannot start ") + mRunning.Command[0] + ": " + std::strerror(spawned));
        return;
    }
    // Set on the read end alone: Poll() must not wait for output, while the tool's own writes
    // still block as usual.
    fcntl(pipeFds[0], F_SETFL, fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
    mChild = pid;
    mOutput = pipeFds[0];
    mCaptured.clear();
}

bool ContentReloader::Poll()
{
    readNotices();
    bool changed = false;
    if (mChild > 0) {
        // What the tool has written so far, kept up to kMaxCaptured.
        auto drain = [this]() {
            char buffer[4096];
            for (;;) {
                const ssize_t n = read(mOutput, buffer, sizeof buffer);
                // Stops at end of file as well as when the pipe is empty for now.
                if (n <= 0)
                    break;
                // Output past the limit is still read, then dropped: a tool facing a full pipe
                // would block in its write and never end.
                if (mCaptured.size() < kMaxCaptured)
                    mCaptured.append(buffer, std::min(static_cast<size_t>(n), kMaxCaptured - mCaptured.size()));
            }
        };
        drain();
        int status = 0;
        // With WNOHANG this returns 0 while the tool runs, and the next Poll() asks again.
        const pid_t done = waitpid(mChild, &status, WNOHANG);
        if (done == mChild) {
            // What the tool wrote just before it ended.
            drain();
            close(mOutput);
            mOutput = -1;
            // Cleared as soon as the tool has been reaped, so that startNext() may go on and the
            // destructor does not signal a process id no longer ours.
            mChild = -1;
            changed = finish(status);
        }
    }
    // Comes after finish(), because startNext() empties the staging folder that swapIn() takes its
    // files from.
    startNext();
    return changed;
}

void ContentReloader::fail(const std::string& source, const std::string& text)
{
    // Keeps a single line of the text. A tool that fails without printing anything leaves it
    // empty, and the general message names the source instead.
    std::string line = firstErrorLine(text);
    if (line.empty())
        line = source + ": the build failed";
    // A source has one entry, so a repeated failure replaces its older message.
    mErrors[source] = line;
    mLastFailed = source;
}

bool ContentReloader::finish(int status)
{
    // Logged whatever the exit status, so warnings of a successful build are seen too.
    if (!mCaptured.empty()) {
        std::istringstream in(mCaptured);
        for (std::string line; std::getline(in, line);)
            log(line);
    }
    // WEXITSTATUS has a meaning only after a normal exit; a tool ended by a signal counts as
    // failed. The return comes before swapIn(), so the staged files are never moved.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fail(mRunning.Source, mCaptured);
        log(mRunning.Source + ": not rebuilt; the version in use stays");
        return true; // the error line is new
    }
    const bool swapped = swapIn(mRunning);
    // The source's error stays listed until a build of it has also been swapped in.
    if (swapped)
        mErrors.erase(mRunning.Source);
    return true;
}

bool ContentReloader::swapIn(const ContentJob& job)
{
    // Moves every output into place, then swaps in what is in use.
    std::vector<std::string> produced;
    std::error_code ec;
    fs::create_directories(job.Target, ec);
    for (const fs::directory_entry& e : fs::directory_iterator(mStaging, ec)) {
        const fs::path to = fs::path(job.Target) / e.path().filename();
        std::error_code moved;
        fs::rename(e.path(), to, moved);
        if (moved) {
            fail(job.Source, to.string() + ": " + moved.message());
            log(mErrors[job.Source]);
            return false;
        }
        produced.push_back(e.path().filename().string());
    }
    // Directory order is unspecified; sorting gives the reloads and their log lines a fixed order.
    std::sort(produced.begin(), produced.end());
    bool ok = true;
    bool tracks = false;
    for (const std::string& file : produced) {
        Quor::String error;
        bool done = true;
        if (job.Target == "cache") {
            // The numbers cut off are the lengths of the endings: 9 for ".compiled", and 4 for
            // ".psg" below. Textures are reloaded by their full file name.
            if (endsWith(file, ".compiled"))
                done = Ostra::ReloadProgram(Quor::String(file.substr(0, file.size() - 9).c_str()), error);
            else if (endsWith(file, ".jpg") || endsWith(file, ".png"))
                done = Ostra::ReloadTexture(Quor::String(file.c_str()), error);
            else if (endsWith(file, ".psg"))
                done = Ostra::ReloadScene(Quor::String(file.substr(0, file.size() - 4).c_str()), error);
        } else if (endsWith(file, ".democam")) {
            const std::string stem = file.substr(0, file.size() - 8);
            char* end = nullptr;
            const long index = std::strtol(stem.c_str(), &end, 10);
            // An empty stem must be refused by itself, as strtol() would give 0 with *end at the
            // terminator and pass for path 0. "3" selects path 3; a name such as "intro" is moved
            // into place but reloads nothing, and neither does an index with no path loaded.
            if (!stem.empty() && *end == 0 && index >= 0 && index < Ostra::CameraPathCount &&
                Ostra::CameraPaths[index]) {
                try {
                    const std::string path = "syncdata/" + file;
                    Quor::Local<Quor::File> f(new Quor::File(Quor::NarrowString(path.c_str()), Quor::FileModeRead));
                    Quor::Local<Quor::BinaryReader> reader(new Quor::BinaryReader(f.Get()));
                    Ostra::CameraPaths[index]->Load(*reader);
                } catch (const Quor::Exception& e) {
                    error = Quor::String(file.c_str()) + ": " + e.GetMessage();
                    done = false;
                }
            }
        } else if (endsWith(file, ".track")) {
            // Only noted here: one export can write many tracks, and a single ReloadTracks() after
            // the loop serves them all.
            tracks = true;
        }
        // A file that fails to reload does not stop the others; it only makes the job as a whole
        // count as failed.
        if (!done) {
            fail(job.Source, Quor::NarrowString(error).GetData());
            log(mErrors[job.Source]);
            ok = false;
        }
    }
    if (tracks && mEditor) {
        if (mEditor->IsConnected())
            log(job.Source + ": exported; the editor's keys stay in use while it is connected");
        else
            mEditor->ReloadTracks();
    }
    if (ok)
        log(job.Source + ": reloaded");
    return ok;
}

std::string ContentReloader::GetErrorLine() const
{
    // The newest failure comes first while it stands. If a fails, then b, and b is then repaired,
    // the lookup finds nothing and the line for a is shown; with no errors left the result is
    // empty.
    const auto last = mErrors.find(mLastFailed);
    if (last != mErrors.end())
        return last->second;
    return mErrors.empty() ? std::string() : mErrors.begin()->second;
}

} // namespace Nimbra
