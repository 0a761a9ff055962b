/*
 * Turns the offline renderer's command line into a RenderOptions value and refuses bad input by
 * raising Quor::Exception with a message for the user. ParseRenderOptions works in two stages: the
 * loop stores each option and checks its value alone, then a run of checks refuses combinations
 * that contradict each other. Those checks wait for the end of the loop because options may come
 * in any order. Number parsing, list splitting and the part list have helpers of their own, which
 * raise in the same way. An option that is not given keeps the default from RenderOptions, except
 * Exact, which is derived at the end.
 */
#include "app/renderoptions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "quor/exception.h"

namespace Nimbra {

namespace {

// Does not return, so the code after a failed check may rely on the value being good.
[[noreturn]] void fail(const std::string& message)
{
    throw Quor::Exception(message.c_str());
}

// Accepts the whole text or nothing: strtod stops at the first character it can not use, so
// "12abc" leaves end at the "a" and is refused.
double parseNumber(const std::string& option, const std::string& text)
{
    char* end = nullptr;
    // strtod reports a range error through errno and does not clear it on success, so a value left
    // by an earlier call would look like a failure.
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // Empty text converts nothing and leaves end at the terminator, hence its own test. strtod
    // also reads "inf" and "nan", which isfinite refuses.
    if (text.empty() || *end != 0 || errno != 0 || !std::isfinite(v))
        fail("Invalid number for " + option + ": \"" + text + "\"");
    return v;
}

// Reads through parseNumber, so "1e3" passes as 1000 and "60.0" as 60, while "2.5" is refused. The
// range check must come before the cast, which is undefined for a double that int can not hold.
int parseInt(const std::string& option, const std::string& text, int low, int high)
{
    const double v = parseNumber(option, text);
    if (v != std::floor(v) || v < low || v > high)
        fail("Invalid value for " + option + ": \"" + text + "\" (a whole number from " + std::to_string(low) +
             " to " + std::to_string(high) + ")");
    return static_cast<int>(v);
}

} // namespace

std::vector<std::string> SplitList(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, separator))
        parts.push_back(item);
    // getline gives no item after a trailing separator: "1,2," yields "1" and "2", and the empty
    // third is added here. The callers then refuse it as a bad number instead of overlooking the
    // comma.
    if (!text.empty() && text.back() == separator)
        parts.push_back("");
    return parts;
}

// The outputs are written only once the whole text has passed, so a refused text leaves them as
// they were. "4,1/8" gives the list 1, 4 and the count 8.
void ParseChunkSpec(const std::string& text, std::vector<int>& chunks, int& count)
{
    auto bad = [&]() {
        fail("Invalid value for --chunk: \"" + text + "\" (I/N with I from 1 to N, e.g. 2/8, or a list 1,4/8)");
    };
    auto number = [&](const std::string& digits) {
        // Five digits at most keep stoi far from overflow, and the digit test refuses the signs
        // and leading spaces that stoi would accept.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            bad();
        return std::stoi(digits);
    };
    const size_t slash = text.find('/');
    if (slash == std::string::npos || text.find('/', slash + 1) != std::string::npos)
        bad();
    // The count is read before the list because each listed part is checked against it.
    const int n = number(text.substr(slash + 1));
    if (n < 1 || n > MaxChunkCount)
        fail("Invalid value for --chunk: \"" + text + "\" (at most " + std::to_string(MaxChunkCount) + " parts)");
    std::vector<int> list;
    for (const std::string& item : SplitList(text.substr(0, slash), ',')) {
        const int i = number(item);
        if (i < 1 || i > n)
            bad();
        list.push_back(i);
    }
    // "/8" ends here: SplitList gives no items for the empty text before the slash.
    if (list.empty())
        bad();
    // Sorting brings equal numbers next to each other, which adjacent_find needs to notice a part
    // listed twice.
    std::sort(list.begin(), list.end());
    if (std::adjacent_find(list.begin(), list.end()) != list.end())
        fail("Invalid value for --chunk: \"" + text + "\" (a part listed twice)");
    chunks = list;
    count = n;
}

// The defaults and limits in this text are written out by hand: a change to RenderOptions or to a
// check in ParseRenderOptions has to be repeated here.
std::string RenderUsage()
{
    return "Usage: nimbra-render [options]\n"
           "Renders the production headless at a fixed frame rate with an exact music clock.\n"
           "Run it in the content folder (build/run) or name it with --run-dir.\n"
           "\n"
           "Output:\n"
           "  -o, --output FILE      write an MP4 (H.264 and the music) to FILE (default nimbra.mp4)\n"
           "  --png DIR              write PNG frames into DIR instead (frame_NNNNNN.png, at_SECONDS.png)\n"
           "\n"
           "Frames:\n"
           "  --fps N                frames per second (default 60)\n"
           "  --from SECONDS         start of the range (default 0); every frame before it is run\n"
           "                         without drawing, so the frames are the whole video's\n"
           "  --to SECONDS           end of the range, exclusive (default: the production's end)\n"
           "  --at T1,T2,...         only single frames at these music times (PNG only)\n"
           "  --exact                with --at: run every frame before each time, without drawing it,\n"
           "                         so the frame is the one the whole video shows at that moment\n"
           "  --warmup N             frames rendered but not written before each --at time (default 0)\n"
           "  --fresh                start the effects afresh at --from instead of running every frame\n"
           "                         before it (quicker; particles and lightning differ from the video)\n"
           "  --no-warmup            skip the start-up draw of every part that has the driver compile\n"
           "                         its shaders before the first frame (frames stay the same)\n"
           "  --size WxH             frame size (default 1280x720)\n"
           "  --no-antialias         leave out the edge anti-aliasing of the final pass\n"
           "  --scale F              draw the scene at F times the frame size in each direction\n"
           "                         (0.5 to 1, default 1) and scale it up, as the player does when slow\n"
           "\n"
           "Overrides (for looking at one thing):\n"
           "  --track NAME=VALUE     hold the sync track NAME at VALUE (repeatable), e.g. --track Part=1\n"
           "  --camera X,Y,Z,YAW,PITCH,ROLL,FOV\n"
           "                         put every camera path at this fixed camera\n"
           "\n"
           "Many processes and machines (frames identical to one run):\n"
           "  --jobs N               render a range in N processes at once, each with its share of the\n"
           "                         cores (default: chosen for the range and the machine)\n"
           "  --chunk I/N            render part I of N equal parts of the range (I may be a list,\n"
           "                         1,4,7/9) into the folder -o DIR as segment_000I.mp4, without music\n"
           "  --join DIR             join the segments of DIR into -o FILE without re-encoding and add\n"
           "                         the music\n"
           "  --chunk-frames N       frames per part when --jobs divides a range (default 300)\n"
           "  --force                let a video, --chunk, --join and --jobs overwrite existing files\n"
           "\n"
           "Other:\n"
           "  --run-dir DIR          the folder with cache/, syncdata/ and music.mp3 (default .)\n"
           "  --ffmpeg PATH          the ffmpeg program (default: ffmpeg from PATH)\n"
           "  --crf N                H.264 quality, 0 (lossless) to 51 (default 18)\n"
           "  -q, --quiet            no progress line\n"
           "  -h, --help             this text\n";
}

// A repeated option replaces its earlier value, while --at and --track add to their lists.
RenderOptions ParseRenderOptions(const std::vector<std::string>& args)
{
    RenderOptions o;
    // These record that an option was given where the stored fields do not show it: Path, for
    // example, has a default, so it can not tell whether -o was used.
    bool hasPng = false, hasVideo = false, exact = false, fresh = false, hasJobs = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it as an option. Call it once per option: a second call would take one more
        // argument. The value may begin with a dash.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                fail("Missing value for " + a);
            return args[++i];
        };
        if (a == "-h" || a == "--help") {
            // The loop goes on, so a bad option after --help still raises.
            o.Help = true;
        } else if (a == "-q" || a == "--quiet") {
            o.Quiet = true;
        } else if (a == "-o" || a == "--output") {
            o.Path = value();
            hasVideo = true;
        } else if (a == "--png") {
            o.Path = value();
            o.Output = RenderOptions::Png;
            hasPng = true;
        } else if (a == "--fps") {
            o.Fps = parseNumber(a, value());
            if (!(o.Fps >= 1.0 && o.Fps <= 1000.0))
                fail("Invalid value for --fps: frames per second from 1 to 1000");
        } else if (a == "--from") {
            o.From = parseNumber(a, value());
            if (o.From < 0.0)
                fail("Invalid value for --from: the music starts at 0");
        } else if (a == "--to") {
            o.To = parseNumber(a, value());
            o.HasTo = true;
        } else if (a == "--at") {
            for (const std::string& t : SplitList(value(), ',')) {
                const double v = parseNumber(a, t);
                if (v < 0.0)
                    fail("Invalid value for --at: the music starts at 0");
                o.At.push_back(v);
            }
        } else if (a == "--exact") {
            exact = true;
        } else if (a == "--fresh") {
            fresh = true;
        } else if (a == "--chunk") {
            ParseChunkSpec(value(), o.Chunks, o.ChunkCount);
        } else if (a == "--join") {
            o.Join = value();
            if (o.Join.empty())
                fail("Invalid value for --join: a folder of segments");
        } else if (a == "--jobs") {
            o.Jobs = parseInt(a, value(), 1, 256);
            hasJobs = true;
        } else if (a == "--chunk-frames") {
            o.ChunkFrames = parseInt(a, value(), 1, 1000000);
        } else if (a == "--force") {
            o.Force = true;
        } else if (a == "--progress-fd") {
            // Descriptors 0 to 2 are the standard streams, so the lowest one accepted is 3.
            o.ProgressFd = parseInt(a, value(), 3, 1023);
        } else if (a == "--warmup") {
            o.Warmup = parseInt(a, value(), 0, 100000);
        } else if (a == "--no-warmup") {
            o.DriverWarmUp = false;
        } else if (a == "--no-antialias") {
            o.AntiAlias = false;
        } else if (a == "--scale") {
            o.SceneScale = parseNumber(a, value());
            if (!(o.SceneScale >= 0.5 && o.SceneScale <= 1.0))
                fail("Invalid value for --scale: from 0.5 to 1");
        } else if (a == "--size") {
            const std::string& v = value();
            // "1280x720" splits at index 4 into 1280 and 720. A further x stays in the height's
            // text, so "1280x720x3" is refused as a bad number.
            const size_t x = v.find('x');
            if (x == std::string::npos)
                fail("Invalid value for --size: \"" + v + "\" (WIDTHxHEIGHT)");
            o.Width = parseInt(a, v.substr(0, x), 16, 8192);
            o.Height = parseInt(a, v.substr(x + 1), 16, 8192);
        } else if (a == "--track") {
            const std::string& v = value();
            const size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0)
                fail("Invalid value for --track: \"" + v + "\" (NAME=VALUE)");
            const std::string name = v.substr(0, eq);
            // RunFolder builds a file name from the track name, so a slash would point into
            // another folder.
            if (name.find('/') != std::string::npos)
                fail("Invalid track name for --track: \"" + name + "\"");
            o.Tracks.emplace_back(name, static_cast<float>(parseNumber(a, v.substr(eq + 1))));
        } else if (a == "--camera") {
            const std::vector<std::string> parts = SplitList(value(), ',');
            // The count is checked before the loop below, which reads seven items and fills the
            // seven elements of Camera.
            if (parts.size() != 7)
                fail("Invalid value for --camera: seven numbers X,Y,Z,YAW,PITCH,ROLL,FOV");
            for (int k = 0; k < 7; ++k)
                o.Camera[k] = static_cast<float>(parseNumber(a, parts[k]));
            o.HasCamera = true;
        } else if (a == "--run-dir") {
            o.RunDir = value();
        } else if (a == "--ffmpeg") {
            o.Ffmpeg = value();
        } else if (a == "--crf") {
            o.Crf = parseInt(a, value(), 0, 51);
        } else {
            fail("Unknown option \"" + a + "\" (see --help)");
        }
    }
    if (hasPng && hasVideo)
        fail("Give either --png or --output, not both");
    if (!o.At.empty() && o.Output != RenderOptions::Png)
        fail("--at writes single frames: use it with --png");
    if (!o.At.empty() && o.HasTo)
        fail("Give either --at or a range (--from, --to), not both");
    // The end is exclusive, so equal times would leave no frame. As From is not negative, this
    // also refuses an end at or below 0.
    if (o.HasTo && o.To <= o.From)
        fail("Invalid range: --to must be later than --from");
    if (exact && o.At.empty())
        fail("--exact is for --at: a range is always exact (--fresh starts it afresh)");
    if (exact && fresh)
        fail("Give either --exact or --fresh, not both");
    if (fresh && !o.At.empty())
        fail("--fresh is for a range: --at frames start afresh unless --exact");
    // A range is exact unless --fresh is given, single frames only with --exact. Plain --at
    // therefore has to turn off the default of true here.
    o.Exact = o.At.empty() ? !fresh : exact;
    if (exact && o.Warmup > 0)
        fail("--warmup has no use with --exact: every frame before is run");
    // ParseChunkSpec accepts no count below 1, so 0 means that --chunk was not given.
    const bool chunked = o.ChunkCount > 0;
    if (chunked && !o.At.empty())
        fail("--chunk divides a range: not with --at");
    if (chunked && fresh)
        fail("--chunk renders the whole run's frames: not with --fresh");
    // The default Path names an MP4 file, not a folder, so the segments need one given explicitly.
    if (chunked && !hasPng && !hasVideo)
        fail("--chunk needs the folder for its segments: -o DIR (or --png DIR)");
    if (hasJobs && !o.At.empty())
        fail("--jobs divides a range: not with --at");
    if (hasJobs && chunked)
        fail("Give either --jobs or --chunk, not both");
    // --jobs 1 passes with --fresh, since a single process does not divide the range.
    if (hasJobs && fresh && o.Jobs > 1)
        fail("--jobs renders the whole run's frames: not with --fresh");
    if (!o.Join.empty()) {
        if (hasPng)
            fail("--join writes a video: use -o FILE");
        // From has no flag of its own, so it is compared with its default and an explicit --from 0
        // passes.
        if (chunked || hasJobs || !o.At.empty() || fresh || o.From != 0.0 || o.HasTo)
            fail("--join takes the range from its segments: give only -o, --run-dir, --ffmpeg and --force");
    }
    return o;
}

} // namespace Nimbra
