/*
 * Writes the parts of a divided render as separate MP4 segments and joins them into one video with
 * the music. Each segment carries a comment naming its part, its frames and a hash of the render's
 * options; ProbeSegment reads that back and checks it against the file before JoinSegments uses
 * it. Videos are written under a partial name and renamed only when complete, so a final name
 * stands for a finished file. The external programs for checking and joining run through
 * RunProgram, which returns their messages and exit status.
 */
#include "app/segments.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/fail.h"
#include "app/videooutput.h"

namespace fs = std::filesystem;

namespace Nimbra {

namespace {

// Begins the comment written into a segment and is matched again when it is read: with another
// prefix, segments already written are refused as foreign.
const char* const CommentPrefix = "nimbra-segment";

// The 64-bit FNV-1a hash: each byte is mixed in by xor before the multiplication. It yields the
// job id stored in segments, so after a change here old and new segments no longer join.
uint64_t fnv1a(const std::string& text)
{
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The first line of a program's messages, without ffmpeg's "[component @ 0x...] ".
std::string firstLine(const std::string& text)
{
    std::string line = text.substr(0, text.find('\n'));
    // "[mov @ 0x55] moov atom not found" becomes "moov atom not found".
    if (!line.empty() && line[0] == '[' && line.find("] ") != std::string::npos)
        line = line.substr(line.find("] ") + 2);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

// The key=value lines of ffprobe's default output without wrappers.
std::map<std::string, std::string> keyValues(const std::string& text)
{
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        // Splits at the first "=", so a value may hold more of them, and keeps the first value of
        // a repeated key.
        if (eq != std::string::npos && !values.count(line.substr(0, eq)))
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// The segment's index from its file name, or 0.
int chunkOfFileName(const std::string& name)
{
    int chunk = 0;
    char rest = 0;
    // "segment_0012.mp4" gives 12. The length refuses partial files, and building the name again
    // from the number refuses other spellings that sscanf accepts, such as "segment_+012.mp4".
    if (name.size() != SegmentFileName(1).size() || std::sscanf(name.c_str(), "segment_%4d.mp%c", &chunk, &rest) != 2 ||
        rest != '4' || name != SegmentFileName(chunk))
        return 0;
    return chunk;
}

// A line of the concat demuxer's list: the path in single quotes, each quote in it
// closed, escaped and reopened.
std::string concatLine(const std::string& path)
{
    std::string line = "file '";
    for (char c : path) {
        // The name it's is written as 'it'\''s'.
        if (c == '\'')
            line += "'\\''";
        else
            line += c;
    }
    return line + "'\n";
}

// Has ffprobe read the file to its end and count the packets of its first video stream, without
// decoding them. Returns -1, with the first line of the messages in error, when the program fails
// or gives no count.
long countPackets(const std::string& ffprobe, const std::string& path, std::string& error)
{
    std::string out;
    const int status = RunProgram({ffprobe, "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                                   "stream=nb_read_packets", "-of", "default=noprint_wrappers=1", path},
                                  out);
    const auto values = keyValues(out);
    const auto it = values.find("nb_read_packets");
    if (status != 0 || it == values.end()) {
        error = firstLine(out);
        return -1;
    }
    return std::atol(it->second.c_str());
}

} // namespace

// MaxChunkCount keeps the number within four digits, so the names have one length, on which
// chunkOfFileName relies.
std::string SegmentFileName(int chunk)
{
    char name[32];
    std::snprintf(name, sizeof name, "segment_%04d.mp4", chunk);
    return name;
}

// Longer than a finished segment's name, so JoinSegments passes over a file still being written or
// left behind.
std::string PartialSegmentFileName(int chunk)
{
    char name[40];
    std::snprintf(name, sizeof name, "segment_%04d.partial.mp4", chunk);
    return name;
}

// Hashes the options listed below into 16 hexadecimal digits. The list of parts to render is left
// out, so that processes rendering different parts of one job get the same id. Tracks enter in the
// order given, so the processes must name them in the same order.
std::string RenderJobId(const RenderOptions& o)
{
    const FrameRange range = RangeFrames(o);
    std::ostringstream text;
    char number[64];
    // Nine significant digits tell any two float values apart, which matters for the tracks and
    // the camera below.
    std::snprintf(number, sizeof number, "%.9g", o.Fps);
    text << "fps " << number << " frames " << range.First << "+" << range.Count << " size " << o.Width << "x"
         << o.Height << " parts " << o.ChunkCount << " encoder";
    for (const std::string& a : VideoEncoderArguments(o))
        text << " " << a;
    for (const auto& [name, value] : o.Tracks) {
        std::snprintf(number, sizeof number, "%.9g", value);
        // The name's length goes before it, so that a name holding spaces or "=" can not read like
        // other fields.
        text << " track " << name.size() << ":" << name << "=" << number;
    }
    if (o.HasCamera)
        for (float v : o.Camera) {
            std::snprintf(number, sizeof number, "%.9g", v);
            text << " camera " << number;
        }
    // 16 digits and the terminator.
    char id[17];
    std::snprintf(id, sizeof id, "%016" PRIx64, fnv1a(text.str()));
    return id;
}

// ParseSegmentComment reads this text field by field, so the two formats have to change together.
std::string SegmentComment(const RenderOptions& o, int chunk)
{
    const FrameRange range = RangeFrames(o);
    const FrameRange frames = ChunkFrames(range, chunk, o.ChunkCount);
    char text[256];
    std::snprintf(text, sizeof text, "%s %d/%d frames %ld+%ld range %ld+%ld fps %.6f size %dx%d job %s", CommentPrefix,
                  chunk, o.ChunkCount, frames.First, frames.Count, range.First, range.Count, o.Fps, o.Width, o.Height,
                  RenderJobId(o).c_str());
    return text;
}

// Accepts only a complete comment whose numbers agree with each other. info is written on success
// alone.
bool ParseSegmentComment(const std::string& text, SegmentInfo& info)
{
    SegmentInfo s;
    char job[17] = {};
    int used = 0;
    const std::string format =
        std::string(CommentPrefix) + " %d/%d frames %ld+%ld range %ld+%ld fps %lf size %dx%d job %16[0-9a-f]%n";
    // Ten conversions are expected, as %n does not count. used then shows where reading stopped,
    // so text after the job id is refused, and the strlen test refuses an id that is too short.
    if (std::sscanf(text.c_str(), format.c_str(), &s.Chunk, &s.ChunkCount, &s.Frames.First, &s.Frames.Count,
                    &s.Range.First, &s.Range.Count, &s.Fps, &s.Width, &s.Height, job, &used) != 10 ||
        static_cast<size_t>(used) != text.size() || std::strlen(job) != 16)
        return false;
    // These limits come before ChunkFrames is called with the numbers. A range with fewer frames
    // than parts is refused.
    if (s.ChunkCount < 1 || s.ChunkCount > MaxChunkCount || s.Chunk < 1 || s.Chunk > s.ChunkCount ||
        s.Range.Count < s.ChunkCount || s.Range.First < 0 || !(s.Fps > 0.0))
        return false;
    // The part's frames follow from the range and the part number, so a comment that states others
    // is refused.
    const FrameRange expected = ChunkFrames(s.Range, s.Chunk, s.ChunkCount);
    if (expected.First != s.Frames.First || expected.Count != s.Frames.Count)
        return false;
    s.Job = job;
    info = s;
    return true;
}

// Checks from cheap to costly: readable at all, own comment, expected part, same job, matching
// stream, and last the packet count, which reads the whole file. An empty job skips that
// comparison, as for the first segment of a join. The messages tell a damaged file from a foreign
// one.
SegmentInfo ProbeSegment(const RenderOptions& o, const std::string& path, int chunk, const std::string& job)
{
    const std::string ffprobe = FindFfprobe(o);
    if (ffprobe.empty())
        fail("ffprobe not found (it comes with ffmpeg): it checks the segments");
    std::string out;
    const int status = RunProgram({ffprobe, "-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "stream=codec_name,width,height,pix_fmt:format_tags=comment", "-of",
                                   "default=noprint_wrappers=1", path},
                                  out);
    const auto values = keyValues(out);
    if (status != 0 || !values.count("codec_name"))
        fail("Damaged segment " + path + ": it can not be read (" + firstLine(out) + ")");
    SegmentInfo info;
    // ffprobe prints a container tag with "TAG:" before its name.
    const auto comment = values.find("TAG:comment");
    if (comment == values.end() || !ParseSegmentComment(comment->second, info))
        fail("Foreign segment " + path + ": it was not written by nimbra-render --chunk");
    if (info.Chunk != chunk)
        fail("Foreign segment " + path + ": it holds part " + std::to_string(info.Chunk) + " of " +
             std::to_string(info.ChunkCount) + ", not part " + std::to_string(chunk));
    if (!job.empty() && info.Job != job)
        fail("Foreign segment " + path + ": it belongs to another render (other options or parts)");
    // A missing width or height counts as 0 and so does not match a real frame size.
    if (values.at("codec_name") != "h264" || values.count("pix_fmt") == 0 || values.at("pix_fmt") != "yuv420p" ||
        std::atoi(values.count("width") ? values.at("width").c_str() : "0") != info.Width ||
        std::atoi(values.count("height") ? values.at("height").c_str() : "0") != info.Height)
        fail("Foreign segment " + path + ": its video is not the H.264 its comment names");
    std::string error;
    const long packets = countPackets(ffprobe, path, error);
    if (packets < 0)
        fail("Damaged segment " + path + ": it can not be read to its end (" + error + ")");
    // A file cut short can still have a good header and comment; only the count of its packets
    // shows the loss.
    if (packets != info.Frames.Count)
        fail("Damaged segment " + path + ": it holds " + std::to_string(packets) + " of its " +
             std::to_string(info.Frames.Count) + " frames");
    return info;
}

// ---------------------------------------------------------------------------------
// Writing segments

SegmentSink::SegmentSink(const RenderOptions& options, const std::string& folder)
    : mOptions(options), mFolder(folder), mRange(RangeFrames(options))
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder))
        fail("Can not create the folder " + folder);
    // Looks at all listed parts before the first frame is drawn, so an existing file stops the
    // render at once and not after hours of work. symlink_status also notices a link whose target
    // is gone.
    for (int chunk : options.Chunks) {
        const fs::path path = fs::path(folder) / SegmentFileName(chunk);
        if (fs::exists(fs::symlink_status(path)) && !options.Force)
            fail(path.string() + " exists: give --force to overwrite it");
    }
}

SegmentSink::~SegmentSink()
{
    // A sink still open here means that neither Finish nor Abandon closed it, for example after an
    // exception. It is released first, then its unfinished file is deleted.
    if (mVideo) {
        mVideo.reset();
        std::error_code ec;
        fs::remove(fs::path(mFolder) / PartialSegmentFileName(mChunk), ec);
    }
}

// Starts a new file whenever the part number changes. The frames of a part must arrive in one run:
// close drops a part that is left before its last frame.
void SegmentSink::Write(const ScheduledFrame& frame, const uint8_t* rgba, int width, int height)
{
    if (frame.Chunk != mChunk || !mVideo) {
        // Does nothing on the first frame, when no sink is open.
        close(true);
        mChunk = frame.Chunk;
        mFrames = 0;
        const fs::path partial = fs::path(mFolder) / PartialSegmentFileName(mChunk);
        // The empty argument stands where the music would go: segments carry none, and
        // JoinSegments adds it.
        mVideo.reset(new VideoSink(mOptions, partial.string(), "", SegmentComment(mOptions, mChunk)));
    }
    mVideo->Write(frame, rgba, width, height);
    ++mFrames;
}

// Asks to keep the last part, but close still drops it when frames are missing.
void SegmentSink::Finish()
{
    close(true);
}

void SegmentSink::Abandon()
{
    close(false);
}

// Ends the open file and gives it its final name if keep is set and it holds all frames of its
// part; otherwise deletes it. Without an open file it does nothing, so calling it twice does no
// harm.
void SegmentSink::close(bool keep)
{
    if (!mVideo)
        return;
    const fs::path partial = fs::path(mFolder) / PartialSegmentFileName(mChunk);
    std::error_code ec;
    try {
        mVideo->Finish();
    } catch (...) {
        // The partial file is removed on failure too, and the original exception goes on to the
        // caller.
        mVideo.reset();
        fs::remove(partial, ec);
        throw;
    }
    mVideo.reset();
    if (keep && mFrames == ChunkFrames(mRange, mChunk, mOptions.ChunkCount).Count) {
        // The rename stays within one folder and replaces an older segment in a single step.
        fs::rename(partial, fs::path(mFolder) / SegmentFileName(mChunk), ec);
        if (ec)
            fail("Can not write " + (fs::path(mFolder) / SegmentFileName(mChunk)).string() + ": " + ec.message());
    } else {
        fs::remove(partial, ec);
    }
}

// ---------------------------------------------------------------------------------
// Joining

void JoinSegments(const RenderOptions& o)
{
    // Absolute paths are needed because ffmpeg resolves relative names in a list against the
    // list's own folder, which is a temporary one here.
    const fs::path folder = fs::absolute(o.Join);
    const fs::path output = fs::absolute(o.Path);
    if (fs::exists(fs::symlink_status(output)) && !o.Force)
        fail(output.string() + " exists: give --force to overwrite it");
    const std::string ffmpeg = FindExecutable(o.Ffmpeg);
    if (ffmpeg.empty())
        fail("ffmpeg not found (\"" + o.Ffmpeg + "\"): install ffmpeg, or name it with --ffmpeg");
    const fs::path music = fs::absolute(o.RunDir) / "music.mp3";
    if (!fs::is_regular_file(music))
        fail("The music " + music.string() + " is missing: name the content folder with --run-dir");
    if (!fs::is_directory(folder))
        fail("The segment folder " + o.Join + " does not exist");
    // The list has one entry per line, so a line break in the path would split an entry.
    if (folder.string().find_first_of("\n\r") != std::string::npos)
        fail("The segment folder's name holds a line break: " + o.Join);

    // Keyed by part number, so that walking the map gives the segments in playing order, whatever
    // order the directory has.
    std::map<int, fs::path> found;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        if (const int chunk = chunkOfFileName(e.path().filename().string()))
            found[chunk] = e.path();
    if (found.empty())
        fail("No segments in " + folder.string() + " (" + SegmentFileName(1) + " ...)");

    // The first segment names the render; every other must belong to it.
    std::vector<SegmentInfo> infos;
    // Empty for the first segment, which is therefore not compared; from then on it is the first
    // segment's id.
    std::string job;
    for (const auto& [chunk, path] : found) {
        infos.push_back(ProbeSegment(o, path.string(), chunk, job));
        job = infos.front().Job;
    }
    const SegmentInfo& first = infos.front();
    std::vector<int> missing;
    // The number of parts comes from the first segment. The others share its job id, whose hash
    // includes that number, and none has a part number above it.
    for (int chunk = 1; chunk <= first.ChunkCount; ++chunk)
        if (!found.count(chunk))
            missing.push_back(chunk);
    if (missing.size() == 1)
        fail("Missing segment " + (folder / SegmentFileName(missing[0])).string() + " (part " +
             std::to_string(missing[0]) + " of " + std::to_string(first.ChunkCount) + ")");
    if (!missing.empty()) {
        // Names five files at most: with 7 of 9 parts missing, five names are followed by ", ..."
        // and "(7 of the 9 parts)".
        std::string names;
        for (size_t i = 0; i < missing.size() && i < 5; ++i)
            names += (i ? ", " : "") + (folder / SegmentFileName(missing[i])).string();
        fail("Missing segments " + names + (missing.size() > 5 ? ", ..." : "") + " (" + std::to_string(missing.size()) +
             " of the " + std::to_string(first.ChunkCount) + " parts)");
    }

    char pattern[] = "/tmp/nimbra-join-XXXXXX";
    if (!mkdtemp(pattern))
        fail(std::string("Can not create a temporary folder: ") + std::strerror(errno));
    const fs::path tmp(pattern);
    // Deletes the temporary folder on every way out of the function, including an exception from
    // the checks below.
    struct Remove {
        fs::path path;
        ~Remove()
        {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } removeTmp{tmp};
    {
        // The enclosing block closes the stream, and so writes out its buffer, before ffmpeg reads
        // the list.
        std::ofstream list(tmp / "segments.txt");
        list << "ffconcat version 1.0\n";
        for (const auto& [chunk, path] : found)
            list << concatLine(path.string());
        if (!list)
            fail("Can not write " + (tmp / "segments.txt").string());
    }
    // Written beside the video under a name of its own and renamed when complete.
    const fs::path partial = output.parent_path() / ("." + output.filename().string() + ".partial.mp4");
    char start[64];
    // The music must begin where the range does: a first frame of 600 at 60 frames per second
    // gives "10.000000".
    std::snprintf(start, sizeof start, "%.6f", first.Range.First / first.Fps);
    std::string out;
    // -ss stands before the second -i and so seeks in the music only. -safe 0 lets the list hold
    // absolute paths, -c copy joins without re-encoding, and -y replaces a partial file left by an
    // earlier run.
    const int status = RunProgram({ffmpeg,       "-hide_banner",
                                   "-loglevel",  "error",
                                   "-nostdin",   "-y",
                                   "-f",         "concat",
                                   "-safe",      "0",
                                   "-i",         (tmp / "segments.txt").string(),
                                   "-ss",        start,
                                   "-i",         music.string(),
                                   "-map",       "0:v:0",
                                   "-map",       "1:a:0",
                                   "-c",         "copy",
                                   "-shortest",  "-movflags",
                                   "+faststart", "-f",
                                   "mp4",        partial.string()},
                                  out);
    std::error_code ec;
    if (status != 0) {
        fs::remove(partial, ec);
        fail("ffmpeg could not join the segments (status " + std::to_string(status) + "): " + firstLine(out));
    }
    std::string error;
    const long packets = countPackets(FindFfprobe(o), partial.string(), error);
    // -shortest ends the file with the shorter stream, so music that stops early would cut the
    // video; the count reveals it. An unreadable result counts as -1 and is refused as well.
    if (packets != first.Range.Count) {
        fs::remove(partial, ec);
        fail("Joining gave " + std::to_string(packets) + " frames instead of " + std::to_string(first.Range.Count));
    }
    // Both names are in the same folder, so an existing video is replaced only by a complete one.
    fs::rename(partial, output, ec);
    if (ec) {
        fs::remove(partial, ec);
        fail("Can not write " + output.string());
    }
}

// ---------------------------------------------------------------------------------

int RunProgram(const std::vector<std::string>& argv, std::string& output)
{
    // Runs argv[0] and waits for it, collecting its standard output and error together. Returns
    // the exit code, 128 plus the signal number if a signal ended it (137 for SIGKILL, which is
    // 9), or -1 if it could not be started. execv does not search PATH, so argv[0] must be a path.
    output.clear();
    // fds carries the program's output. status carries errno from a failed execv; on success its
    // write end closes by itself, because of O_CLOEXEC.
    int fds[2], status[2];
    if (argv.empty() || pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    if (pipe2(status, O_CLOEXEC) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    // execv wants pointers to modifiable characters, so they point into a copy, which must not
    // change its size afterwards.
    std::vector<std::string> args = argv;
    std::vector<char*> list;
    for (std::string& a : args)
        list.push_back(a.data());
    list.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        for (int fd : {fds[0], fds[1], status[0], status[1]})
            ::close(fd);
        return -1;
    }
    if (pid == 0) {
        // Standard input reads as empty, so the program can not wait for the terminal.
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0)
            dup2(null, 0);
        // The descriptors made by dup2 do not inherit O_CLOEXEC, so they stay open in the new
        // program.
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        execv(list[0], list.data());
        const int error = errno;
        (void)!write(status[1], &error, sizeof error);
        // Not exit, which would run the parent's exit handlers and write out its buffered output a
        // second time.
        _exit(127);
    }
    ::close(fds[1]);
    ::close(status[1]);
    // The parent's write ends had to be closed first; while one stayed open, read would never
    // report the end.
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Stores about 1 MiB but keeps reading beyond it, so that a talkative program does not
        // block on a full pipe.
        if (output.size() < (1u << 20))
            output.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int error = 0;
    // Gets the child's errno if execv failed, and the end of the pipe with no bytes if the program
    // started.
    const bool notStarted = read(status[0], &error, sizeof error) == static_cast<ssize_t>(sizeof error);
    ::close(status[0]);
    int code = 0;
    // Waits even when the program did not start, as the child would otherwise remain as a zombie.
    // A signal may interrupt the wait, which is then repeated.
    while (waitpid(pid, &code, 0) < 0 && errno == EINTR) {
    }
    if (notStarted)
        return -1;
    return WIFEXITED(code) ? WEXITSTATUS(code) : 128 + (WIFSIGNALED(code) ? WTERMSIG(code) : 0);
}

} // namespace Nimbra
