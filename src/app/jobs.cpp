/*
 * Divides an offline render among several processes of the same program and puts the result
 * together. RunJobs cuts the range into chunks, sets aside those already finished, deals the rest
 * out and starts one worker for each share. A single loop then reads progress from the workers'
 * pipes, collects ended processes and passes on stop requests until each process is reaped and its
 * pipe closed. For video the finished segments are joined and then deleted; after a failure or an
 * interruption they stay, so a later run can reuse them.
 */
#include "app/jobs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/segments.h"
#include "quor/exception.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace fs = std::filesystem;

namespace Nimbra {

namespace {

[[noreturn]] void fail(const std::string& message)
{
    throw Quor::Exception(message.c_str());
}

// A steady clock does not jump when the system time is set; only differences between its readings
// are used.
double realSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// 17 significant digits bring back the same double when read, so a worker computes the same frame
// boundaries as this process.
std::string exactNumber(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// Nine significant digits are enough to bring back the same float.
std::string floatNumber(float v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

std::string clockText(double seconds)
{
    // Written as a negation so that NaN is caught along with negative values; the upper limit is
    // 99:59:59. For example 75.4 gives "1:15" and 3725 gives "1:02:05".
    if (!(seconds >= 0.0) || seconds > 359999.0)
        return "--:--";
    const int s = static_cast<int>(seconds + 0.5);
    char buffer[32];
    if (s >= 3600)
        std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%d:%02d", s / 60, s % 60);
    return buffer;
}

// The type a signal handler may write portably. The handler only sets it; the loop in RunJobs does
// the actual stopping.
volatile std::sig_atomic_t stopRequested = 0;

void onStop(int)
{
    stopRequested = 1;
}

// One child process and its progress pipe. The two end separately: Fd returns to -1 when the pipe
// closes, and Reaped is set when waitpid has delivered the status, so the loop waits for both.
struct Worker {
    std::vector<int> Chunks;
    pid_t Pid = -1;
    int Fd = -1;
    // The latest total the worker reported, not an increment.
    long Written = 0;
    // Bytes of a line whose newline has not arrived yet.
    std::string Pending;
    bool Reaped = false;
    int Status = 0;
};

// Starts the program with the arguments, LP_NUM_THREADS set to cores and the write
// end of a pipe as descriptor 3; the worker keeps the read end.
void startWorker(Worker& w, const std::string& program, const std::vector<std::string>& args, int cores)
{
    int fds[2];
    // Close-on-exec keeps this pipe's ends out of workers started later; one that held a copy of
    // the write end would delay the end of file.
    if (pipe2(fds, O_CLOEXEC) != 0)
        fail(std::string("Can not start a process: ") + std::strerror(errno));
    std::vector<std::string> env;
    // Any inherited setting is left out, so the one added below is the only one in the list.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LP_NUM_THREADS=", 15) != 0)
            env.push_back(*e);
    env.push_back("LP_NUM_THREADS=" + std::to_string(cores));
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), program);
    // These arrays point into argv and env, which must not change from here on. They are built
    // before fork so that the child has nothing to allocate before execve.
    std::vector<char*> argp, envp;
    for (std::string& a : argv)
        argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        fail(std::string("Can not start a process: ") + std::strerror(errno));
    }
    if (pid == 0) {
        // dup2 gives a copy without the close-on-exec flag, but onto the same descriptor it
        // changes nothing, so when the pipe already has number 3 the flag is cleared by hand.
        if (fds[1] == 3)
            fcntl(3, F_SETFD, 0);
        else if (dup2(fds[1], 3) < 0)
            _exit(127);
        execve(argp[0], argp.data(), envp.data());
        // Reached only when execve fails. RunJobs reports status 127 as a process that could not
        // be started; _exit avoids flushing the parent's copied output buffers.
        _exit(127);
    }
    // While this process held the write end, the read end would not report end of file when the
    // worker exits.
    close(fds[1]);
    w.Pid = pid;
    w.Fd = fds[0];
}

// Reads what the worker reported: each line the number of frames it has written.
void readProgress(Worker& w)
{
    char buffer[256];
    const ssize_t n = read(w.Fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    // Zero means the worker closed its end; other errors are treated the same way. Fd at -1 takes
    // the pipe out of the poll list.
    if (n <= 0) {
        close(w.Fd);
        w.Fd = -1;
        return;
    }
    w.Pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    // Only whole lines are used: after "12\n2" Written is 12, and the "2" waits for the rest of
    // its number. When several lines arrive together the last one stands.
    while ((end = w.Pending.find('\n')) != std::string::npos) {
        w.Written = std::atol(w.Pending.substr(0, end).c_str());
        w.Pending.erase(0, end + 1);
    }
}

// Maps death by a signal to 128 plus its number, as shells do: SIGTERM (15) gives 143, which
// RunJobs relies on to recognise workers it stopped.
int exitStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// Errors are ignored on purpose: a missing file is fine, and the folder stays if it holds anything
// else.
void removeSegments(const fs::path& folder, int count)
{
    std::error_code ec;
    for (int chunk = 1; chunk <= count; ++chunk) {
        fs::remove(folder / SegmentFileName(chunk), ec);
        fs::remove(folder / PartialSegmentFileName(chunk), ec);
    }
    fs::remove(folder, ec); // only when empty
}

} // namespace

int AvailableCores()
{
    // The affinity mask counts the cores this process may run on, which can be fewer than the
    // machine has.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1L, sysconf(_SC_NPROCESSORS_ONLN) > 0 ? sysconf(_SC_NPROCESSORS_ONLN) : 1L);
}

int ChooseJobs(const RenderOptions& o, long frames, int cores)
{
    if (!o.At.empty() || o.ChunkCount > 0)
        return 1;
    // A given number of jobs applies without Exact too, but is limited to one process per frame.
    if (o.Jobs > 0)
        return static_cast<int>(std::max(1L, std::min<long>(o.Jobs, frames)));
    if (!o.Exact)
        return 1;
    // Measured on 15 cores: see docs/render-farm.md.
    const int best = std::max(1, (cores + 2) / 5);
    // 15 cores give 3 jobs and a single core gives 1; a short range lowers the number so that each
    // job has at least MinFramesPerJob frames, unless only one job is left.
    return static_cast<int>(std::max(1L, std::min<long>(best, frames / MinFramesPerJob)));
}

int JobChunkCount(long frames, int jobs, long chunkFrames)
{
    // Rounds up: 1000 frames in chunks of 300 make 4. Six jobs would raise that to 6 so each has a
    // part; the frame count caps it so that no chunk is empty.
    const long byLength = (frames + chunkFrames - 1) / chunkFrames;
    return static_cast<int>(std::min<long>(std::min<long>(std::max<long>(byLength, jobs), frames), MaxChunkCount));
}

int CoreShare(int cores, int jobs, int index)
{
    // The first jobs take the remainder: 15 cores over 4 jobs give 4, 4, 4 and 3. With more jobs
    // than cores each still gets 1.
    return std::max(1, cores / jobs + (index < cores % jobs ? 1 : 0));
}

std::string JobPartsFolder(const RenderOptions& o)
{
    return fs::absolute(o.Path).string() + ".parts";
}

// Rebuilds the command line for one worker. An option that affects the picture or the encoding
// must be passed on here, or the workers would render with its default.
std::vector<std::string> JobArguments(const RenderOptions& o, const std::vector<int>& chunks, int count,
                                      const std::string& output, int progressFd)
{
    std::vector<std::string> a = {"-q", "--run-dir", fs::absolute(o.RunDir).string(), "--fps", exactNumber(o.Fps),
                                  "--from", exactNumber(o.From), "--size",
                                  std::to_string(o.Width) + "x" + std::to_string(o.Height), "--crf",
                                  std::to_string(o.Crf), "--ffmpeg", o.Ffmpeg};
    if (o.HasTo)
        a.insert(a.end(), {"--to", exactNumber(o.To)});
    if (!o.DriverWarmUp)
        a.push_back("--no-warmup");
    if (!o.AntiAlias)
        a.push_back("--no-antialias");
    if (o.SceneScale != 1.0)
        a.insert(a.end(), {"--scale", exactNumber(o.SceneScale)});
    for (const auto& [name, value] : o.Tracks)
        a.insert(a.end(), {"--track", name + "=" + floatNumber(value)});
    if (o.HasCamera) {
        std::string camera;
        for (int k = 0; k < 7; ++k)
            camera += (k ? "," : "") + floatNumber(o.Camera[k]);
        a.insert(a.end(), {"--camera", camera});
    }
    if (o.Force)
        a.push_back("--force");
    // Chunks 2 and 5 of 8 become "2,5/8".
    std::string list;
    for (size_t i = 0; i < chunks.size(); ++i)
        list += (i ? "," : "") + std::to_string(chunks[i]);
    a.insert(a.end(), {"--chunk", list + "/" + std::to_string(count)});
    a.insert(a.end(), {o.Output == RenderOptions::Png ? "--png" : "-o", output});
    if (progressFd >= 0)
        a.insert(a.end(), {"--progress-fd", std::to_string(progressFd)});
    return a;
}

int RunJobs(const RenderOptions& o, int jobs, const std::string& program)
{
    const double start = realSeconds();
    const bool video = o.Output == RenderOptions::Video;
    const FrameRange range = RangeFrames(o);
    // symlink_status does not follow links, so a link whose target is missing also counts as
    // existing.
    if (video && fs::exists(fs::symlink_status(o.Path)) && !o.Force)
        fail(o.Path + " exists: give --force to overwrite it");
    RenderOptions divided = o;
    // The chunk count goes only into this copy, used for probing and joining; the workers get it
    // through JobArguments.
    divided.ChunkCount = JobChunkCount(range.Count, jobs, o.ChunkFrames);
    const std::string job = RenderJobId(divided);
    const fs::path folder = video ? fs::path(JobPartsFolder(o)) : fs::path(o.Path);

    // Segments finished by an earlier run of the same render are kept; any other file
    // in their place is replaced only with --force.
    std::vector<int> pending;
    long done = 0;
    for (int chunk = 1; chunk <= divided.ChunkCount; ++chunk) {
        const fs::path path = folder / SegmentFileName(chunk);
        if (video && fs::exists(fs::symlink_status(path))) {
            try {
                // Throws when the file does not fit this render. Without --force that ends the run
                // before any process starts; with it the chunk falls through to the pending ones.
                ProbeSegment(divided, path.string(), chunk, job);
                done += ChunkFrames(range, chunk, divided.ChunkCount).Count;
                continue;
            } catch (const Quor::Exception& e) {
                if (!o.Force)
                    fail(std::string(Quor::NarrowString(e.GetMessage()).GetData()) +
                         "; give --force to render it again");
            }
        }
        pending.push_back(chunk);
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The error code of the creation is not consulted; what matters is that the folder is there
    // now.
    if (!fs::is_directory(folder))
        fail("Can not create the folder " + folder.string());

    const int cores = AvailableCores();
    // No more processes than parts left. When none are left there are no workers, the loop below
    // ends on its first pass and the run goes straight to joining.
    std::vector<Worker> workers(std::min<size_t>(static_cast<size_t>(jobs), pending.size()));
    // Dealt in turn: five parts over two workers give 1, 3, 5 and 2, 4. Each list stays ascending,
    // as ScheduleFrames needs.
    for (size_t i = 0; i < pending.size(); ++i)
        workers[i % workers.size()].Chunks.push_back(pending[i]);
    if (!o.Quiet) {
        std::fprintf(stderr, "nimbra-render: %ld frames in %d parts by %zu processes (LP_NUM_THREADS", range.Count,
                     divided.ChunkCount, workers.size());
        for (size_t i = 0; i < workers.size(); ++i)
            std::fprintf(stderr, "%s%d", i ? "," : " ", CoreShare(cores, static_cast<int>(workers.size()), i));
        std::fprintf(stderr, ")");
        if (done > 0)
            std::fprintf(stderr, "; %d parts already finished", divided.ChunkCount - static_cast<int>(pending.size()));
        std::fputc('\n', stderr);
    }

    stopRequested = 0;
    struct sigaction action = {}, oldInt = {}, oldTerm = {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    // Installed before the first worker starts, so a stop during start-up is remembered and
    // handled by the loop.
    sigaction(SIGINT, &action, &oldInt);
    sigaction(SIGTERM, &action, &oldTerm);
    // Puts the earlier handlers back on every way out, including an exception from startWorker or
    // JoinSegments.
    struct Restore {
        struct sigaction Int, Term;
        ~Restore()
        {
            sigaction(SIGINT, &Int, nullptr);
            sigaction(SIGTERM, &Term, nullptr);
        }
    } restore{oldInt, oldTerm};

    // The 3 passed as progress descriptor must match the one startWorker sets up in the child.
    for (size_t i = 0; i < workers.size(); ++i)
        startWorker(workers[i], program,
                    JobArguments(o, workers[i].Chunks, divided.ChunkCount, folder.string(), 3),
                    CoreShare(cores, static_cast<int>(workers.size()), static_cast<int>(i)));

    const bool terminal = !o.Quiet && isatty(2);
    bool stopping = false, failed = false;
    double lastPrint = 0.0;
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<Worker*> owners;
        for (Worker& w : workers)
            if (w.Fd >= 0) {
                fds.push_back(pollfd{w.Fd, POLLIN, 0});
                owners.push_back(&w);
            }
        // The 200 ms limit lets the loop notice ended processes and stop requests even while no
        // worker reports anything.
        if (!fds.empty() && poll(fds.data(), fds.size(), 200) > 0) {
            for (size_t i = 0; i < fds.size(); ++i)
                if (fds[i].revents)
                    readProgress(*owners[i]);
        } else if (fds.empty()) {
            // The pipes can all be closed before the processes have ended; the pause keeps the
            // loop from spinning meanwhile.
            usleep(50000);
        }
        bool running = false;
        for (Worker& w : workers) {
            if (w.Reaped)
                continue;
            int status = 0;
            // WNOHANG returns at once, so one slow worker does not hold up the others.
            const pid_t r = waitpid(w.Pid, &status, WNOHANG);
            if (r == w.Pid) {
                w.Reaped = true;
                w.Status = exitStatus(status);
                // The first failure ends the whole run. Setting stopping keeps the workers
                // terminated because of it from starting this again.
                if (w.Status != 0 && !stopRequested && !stopping) {
                    failed = true;
                    stopping = true;
                    for (Worker& other : workers)
                        if (!other.Reaped)
                            kill(other.Pid, SIGTERM);
                }
            } else {
                running = true;
            }
        }
        // Passed on once to those still running; the loop goes on until they have ended.
        if (stopRequested && !stopping) {
            stopping = true;
            for (Worker& w : workers)
                if (!w.Reaped)
                    kill(w.Pid, SIGINT);
        }
        const double now = realSeconds();
        long written = done;
        for (const Worker& w : workers)
            written += w.Written;
        // Waiting for the pipes as well as the processes keeps the last reported counts from being
        // lost.
        const bool finished = !running && std::all_of(workers.begin(), workers.end(), [](const Worker& w) {
            return w.Fd < 0;
        });
        if (terminal && (finished || now - lastPrint >= 0.2)) {
            lastPrint = now;
            // Only frames of this run count towards the rate: with 600 kept and 900 written after
            // 10 s it is 30 fps, so 1800 frames leave 30 s.
            const double fps = (written - done) / std::max(1e-3, now - start);
            const double left = fps > 0.0 ? (range.Count - written) / fps : -1.0;
            std::fprintf(stderr, "\rframe %ld/%ld  %zu processes  %.1f fps  left %s   ", written, range.Count,
                         workers.size(), fps, clockText(left).c_str());
            if (finished)
                std::fputc('\n', stderr);
            std::fflush(stderr);
        }
        if (finished)
            break;
    }

    int finishedParts = 0;
    if (video)
        for (int chunk = 1; chunk <= divided.ChunkCount; ++chunk)
            finishedParts += fs::exists(folder / SegmentFileName(chunk));
    // Tested before failed, so a run that was asked to stop reports an interruption even if a
    // worker had failed. 130 is 128 plus SIGINT's number, 2.
    if (stopRequested) {
        std::fprintf(stderr, "\nnimbra-render: interrupted");
        if (video)
            std::fprintf(stderr, "; %d of %d parts finished, kept in %s: the same command renders the rest",
                         finishedParts, divided.ChunkCount, folder.string().c_str());
        std::fputc('\n', stderr);
        return 130;
    }
    if (failed) {
        // Statuses 130 and 143 belong to workers that were stopped, so only those that failed by
        // themselves are named.
        for (const Worker& w : workers)
            if (w.Status != 0 && w.Status != 130 && w.Status != 128 + SIGTERM)
                std::fprintf(stderr, "nimbra-render: the process rendering part%s %d%s failed (status %d)%s\n",
                             w.Chunks.size() > 1 ? "s" : "", w.Chunks.front(), w.Chunks.size() > 1 ? ", ..." : "",
                             w.Status, w.Status == 127 ? ": it could not be started" : "");
        if (video)
            std::fprintf(stderr, "nimbra-render: %d of %d parts finished, kept in %s\n", finishedParts,
                         divided.ChunkCount, folder.string().c_str());
        return 1;
    }
    // Pictures are written straight to their folder and need no joining. Segments are removed only
    // once JoinSegments has returned; if it throws, they remain for another try.
    if (video) {
        RenderOptions join = divided;
        join.Join = folder.string();
        JoinSegments(join);
        removeSegments(folder, divided.ChunkCount);
    }
    if (!o.Quiet) {
        const double seconds = realSeconds() - start;
        // Leaves out the frames of kept segments, so the rate describes the work done now.
        std::fprintf(stderr, "nimbra-render: %ld frames in %.1f s with %zu processes (%.1f frames per second)\n",
                     range.Count - done, seconds, workers.size(), (range.Count - done) / std::max(1e-3, seconds));
    }
    return 0;
}

} // namespace Nimbra
