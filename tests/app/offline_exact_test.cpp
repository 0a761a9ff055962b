// Exact seek: a range that starts later, and a single frame with --exact, give the
// frames of a whole run from 0, also where effects build up state frame by frame.

#include "offline_runs.h"

using namespace OfflineRuns;

namespace {

const char* const Root = "app_offline_exact_test";

// The PNG files of a folder that are not the same bytes in other (missing counts).
std::vector<std::string> differentFiles(const fs::path& dir, const fs::path& other)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (readFile(e.path()) != readFile(other / e.path().filename()))
            names.push_back(e.path().filename().string());
    return names;
}

int fileCount(const fs::path& dir)
{
    return static_cast<int>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

} // namespace

// The pearls of the first part move by simulation steps from the first frame on.
TEST(ExactSeek, LaterStartGivesTheWholeRunsFramesInGenesis)
{
    ASSERT_TRUE(contentBuilt()) << "build the target content first";
    const fs::path whole = scratch(Root, "genesis_whole"), seek = scratch(Root, "genesis_seek"),
                   fresh = scratch(Root, "genesis_fresh");
    Outcome r = run(render("--fps 30 --to 5.5 --png " + shellQuoted(whole)));
    ASSERT_EQ(r.status, 0) << r.output;
    r = run(render("--fps 30 --from 5 --to 5.5 --png " + shellQuoted(seek)));
    ASSERT_EQ(r.status, 0) << r.output;
    r = run(render("--fps 30 --from 5 --to 5.5 --fresh --png " + shellQuoted(fresh)));
    ASSERT_EQ(r.status, 0) << r.output;

    ASSERT_EQ(fileCount(seek), 15); // 5.0 .. 5.4667 s
    EXPECT_TRUE(fs::exists(seek / "frame_000150.png"));
    EXPECT_EQ(differentFiles(seek, whole), std::vector<std::string>{});
    // Started afresh, the swarm is elsewhere: the seek did the work.
    EXPECT_EQ(differentFiles(fresh, whole).size(), 15u);
}

// At 2 frames per second from 0 into the storm, around its second strike (135.4 s):
// the lightning's sweeps advance in every frame of the storm, the pearls in every
// frame of the first part.
TEST(ExactSeek, LaterStartAndExactSingleFramesGiveTheWholeRunsFramesInTheStorm)
{
    ASSERT_TRUE(contentBuilt()) << "build the target content first";
    const fs::path whole = scratch(Root, "storm_whole"), seek = scratch(Root, "storm_seek"),
                   at = scratch(Root, "storm_at"), fresh = scratch(Root, "storm_fresh");
    Outcome r = run(render("--fps 2 --to 137 --png " + shellQuoted(whole)));
    ASSERT_EQ(r.status, 0) << r.output;
    r = run(render("--fps 2 --from 135 --to 137 --png " + shellQuoted(seek)));
    ASSERT_EQ(r.status, 0) << r.output;
    r = run(render("--fps 2 --at 40,135.9 --exact --png " + shellQuoted(at)));
    ASSERT_EQ(r.status, 0) << r.output;
    r = run(render("--fps 2 --from 135 --to 137 --fresh --png " + shellQuoted(fresh)));
    ASSERT_EQ(r.status, 0) << r.output;

    ASSERT_EQ(fileCount(seek), 4); // frames 270 .. 273
    EXPECT_EQ(differentFiles(seek, whole), std::vector<std::string>{});
    EXPECT_FALSE(differentFiles(fresh, whole).empty());

    // --exact takes 135.9 s to the frame shown then, 135.5 s (frame 271).
    ASSERT_EQ(fileCount(at), 2);
    EXPECT_EQ(readFile(at / "at_40.000.png"), readFile(whole / "frame_000080.png"));
    EXPECT_EQ(readFile(at / "at_135.500.png"), readFile(whole / "frame_000271.png"));
}
