/*
 * Covers the value a track gives for a row and the way PlayerDevice loads and keeps track files.
 * The value tests set keys directly in memory. The file tests assemble the bytes by hand, which
 * lets them write damaged files and checks the reader without relying on the exporter. A player
 * loads a track at its first GetTrack and returns the same object afterwards, so a test must write
 * a file before it first asks for that name.
 */
#include "ostra/sync/device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {
// One key as it lies in a file: 4 bytes of row, 4 of value and a signed type byte.
struct RawKey {
    uint32_t row;
    float value;
    int8_t type;
};

// The count is passed separately from the keys so a test can write a header that disagrees with
// the data after it.
std::vector<unsigned char> TrackBytes(const std::vector<RawKey>& keys, uint32_t count)
{
    std::vector<unsigned char> out;
    // Lowest byte first whatever the machine: 0x01020304 is written as 04 03 02 01.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    u32(count);
    for (const RawKey& k : keys) {
        u32(k.row);
        uint32_t bits;
        // Copies the bit pattern of the float; a cast would convert the number to an integer
        // instead.
        std::memcpy(&bits, &k.value, 4);
        u32(bits);
        out.push_back(static_cast<unsigned char>(k.type));
    }
    return out;
}

class TrackFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir =
            std::filesystem::path("sync_track_test") / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // The player puts its base straight in front of "_Name.track", so the slash has to be part
        // of it.
        base = dir.string() + "/";
    }
    // The stream is local and closes on return, so the bytes are in the file before a player opens
    // it.
    void Write(const std::string& name, const std::vector<unsigned char>& bytes)
    {
        std::ofstream f(base + "_" + name + ".track", std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Writes an intact file whose count matches its keys. Callers spell out std::vector<RawKey> to
    // select this overload over the one for raw bytes.
    void Write(const std::string& name, const std::vector<RawKey>& keys)
    {
        Write(name, TrackBytes(keys, static_cast<uint32_t>(keys.size())));
    }
    std::filesystem::path dir;
    std::string base;
};
} // namespace

TEST(Track, InterpolationValues)
{
    // The value runs from 0 on row 0 to 1 on row 8, with t = row / 8. Ramp squares t, so row 6
    // gives 0.75 * 0.75 = 0.5625; Smooth gives (1 - cos(pi * t)) / 2. The types 7, -1 and 127 are
    // none of the known ones and hold the first value like a step.
    struct Case {
        int type;
        float row;
        float expected;
    } cases[] = {
        {Sync::Linear, 0.0f, 0.0f},
        {Sync::Linear, 2.0f, 0.25f},
        {Sync::Linear, 7.5f, 0.9375f},
        {Sync::Linear, 8.0f, 1.0f},
        {Sync::Linear, 100.0f, 1.0f},
        {Sync::Smooth, 4.0f, 0.5f},
        {Sync::Smooth, 2.0f, 0.14644661f},
        {Sync::Ramp, 4.0f, 0.25f},
        {Sync::Ramp, 6.0f, 0.5625f},
        {Sync::Step, 7.9f, 0.0f},
        {Sync::Step, 8.0f, 1.0f},
        {7, 4.0f, 0.0f},
        {-1, 4.0f, 0.0f},
        {127, 7.99f, 0.0f},
    };
    for (const Case& c : cases) {
        Sync::Track track("T");
        track.SetKey(0, 0.0f, c.type);
        // The type of the key that starts a span shapes it, so Step on this last key does not
        // affect the rows before it.
        track.SetKey(8, 1.0f, Sync::Step);
        EXPECT_FLOAT_EQ(track.GetValue(c.row), c.expected) << "type " << c.type << " row " << c.row;
    }
}

TEST(Track, SpansUseTheKeyAtOrBeforeTheRowAndClampOutside)
{
    Sync::Track one("One");
    EXPECT_EQ(one.GetValue(3.0f), 0.0f); // no keys
    one.SetKey(10, 4.5f, Sync::Linear);
    // One key gives its value everywhere. 5.0e9 is above the largest uint32_t, 4294967295, so the
    // lookup must cope with rows that do not fit the key type.
    for (float row : {0.0f, 10.0f, 1000.0f, -3.0f, 5.0e9f})
        EXPECT_EQ(one.GetValue(row), 4.5f) << row;

    Sync::Track t("T");
    t.SetKey(4, 10.0f, Sync::Linear);
    t.SetKey(8, 20.0f, Sync::Step);
    t.SetKey(12, 30.0f, Sync::Linear);
    t.SetKey(16, 50.0f, Sync::Step);
    EXPECT_EQ(t.GetValue(0.0f), 10.0f);  // before the first key
    EXPECT_EQ(t.GetValue(-0.5f), 10.0f); // a negative row is before the first key too
    EXPECT_EQ(t.GetValue(6.0f), 15.0f);
    EXPECT_EQ(t.GetValue(11.99f), 20.0f); // Step holds until the next key
    EXPECT_EQ(t.GetValue(14.0f), 40.0f);
    EXPECT_EQ(t.GetValue(16.0f), 50.0f);
    // This row fits a uint32_t but not a signed 32-bit integer, and must still count as past the
    // last key.
    EXPECT_EQ(t.GetValue(4000000000.0f), 50.0f);
}

TEST_F(TrackFiles, KeysInAnyOrderAndLaterDuplicatesWin)
{
    // Row 8 appears twice, and the later value 2 must win. Row 4 then reads halfway from 0 to 2,
    // which is 1, and row 12 halfway from 2 to 3, which is 2.5. If the first had won, they would
    // read 0.5 and 2.
    Write("Order", std::vector<RawKey>{{16, 3.0f, 0}, {0, 0.0f, 1}, {8, 1.0f, 1}, {8, 2.0f, 1}});
    Sync::PlayerDevice player(base, nullptr);
    const Sync::Track& t = player.GetTrack("Order");
    ASSERT_EQ(t.GetKeys().size(), 3u);
    EXPECT_EQ(t.GetKeys().begin()->first, 0u);
    EXPECT_FLOAT_EQ(t.GetValue(4.0f), 1.0f);
    EXPECT_FLOAT_EQ(t.GetValue(12.0f), 2.5f);
    EXPECT_FLOAT_EQ(t.GetValue(20.0f), 3.0f);
}

TEST_F(TrackFiles, MissingFileStaysEmptyForTheRun)
{
    Sync::PlayerDevice player(base, nullptr);
    ::testing::internal::CaptureStderr();
    // This first request looks for the file, finds none and keeps an empty track under the name.
    const Sync::Track& first = player.GetTrack("Later");
    // Said once, naming the track and the file looked for.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Sync track \"Later\" has no file \"" + base + "_Later.track\": it reads 0\n");
    EXPECT_TRUE(first.GetKeys().empty());
    EXPECT_EQ(first.GetValue(5.0f), 0.0f);
    // The file turns up after the failed lookup. The same player must return its empty track
    // again, without a second message.
    Write("Later", std::vector<RawKey>{{0, 9.0f, 0}});
    ::testing::internal::CaptureStderr();
    const Sync::Track& again = player.GetTrack("Later");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(&again, &first);
    EXPECT_EQ(again.GetValue(5.0f), 0.0f);
    EXPECT_EQ(player.GetTrackCount(), 1u);
    EXPECT_TRUE(player.Update(12.0f));
    // A new player sees the file.
    Sync::PlayerDevice fresh(base, nullptr);
    EXPECT_EQ(fresh.GetTrack("Later").GetValue(5.0f), 9.0f);
}

TEST_F(TrackFiles, NamesDifferingInCaseAreTwoTracks)
{
    Write("cam", std::vector<RawKey>{{0, 1.0f, 0}});
    Write("Cam", std::vector<RawKey>{{0, 2.0f, 0}});
    Sync::PlayerDevice player(base, nullptr);
    const Sync::Track& lower = player.GetTrack("cam");
    const Sync::Track& upper = player.GetTrack("Cam");
    EXPECT_NE(&lower, &upper);
    EXPECT_EQ(upper.GetName(), "Cam");
    // On a case-insensitive file system both names are one file; the tracks stay distinct.
    if (!std::filesystem::equivalent(base + "_cam.track", base + "_Cam.track")) {
        EXPECT_EQ(lower.GetValue(0.0f), 1.0f);
        EXPECT_EQ(upper.GetValue(0.0f), 2.0f);
    }
    EXPECT_EQ(player.GetTrackCount(), 2u);
}

TEST_F(TrackFiles, TruncatedAndCorruptFilesKeepTheKeysRead)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        size_t keys;
    };
    std::vector<unsigned char> cut = TrackBytes({{0, 1.0f, 0}, {8, 2.0f, 1}, {16, 3.0f, 0}}, 3);
    // 18 bytes remain: the count, which still says 3, the first key, and 5 of the second key's 9
    // bytes.
    cut.resize(4 + 9 + 5); // one whole key and half of the next
    // The last number is how many whole keys the bytes hold within the stated count. With
    // 0xFFFFFFFF in the header, reading has to end where the data ends, and memory reserved from
    // the count alone would run to many gigabytes. The surplus bytes of "ExtraBytes" lie past its
    // count and are ignored.
    const std::vector<Case> cases = {
        {"Empty", {}, 0},
        {"ShortCount", {3, 0}, 0},
        {"CountOnly", TrackBytes({}, 5), 0},
        {"HalfKey", cut, 1},
        {"HugeCount", TrackBytes({{0, 1.0f, 0}, {8, 2.0f, 1}}, 0xFFFFFFFFu), 2},
        {"ExtraBytes",
         [] {
             auto b = TrackBytes({{2, 1.0f, 0}}, 1);
             b.resize(b.size() + 7, 0xAB);
             return b;
         }(),
         1},
    };
    Sync::PlayerDevice player(base, nullptr);
    ::testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        Write(c.name, c.bytes);
        EXPECT_EQ(player.GetTrack(c.name).GetKeys().size(), c.keys) << c.name;
    }
    // A file that is there, however damaged, is not reported missing.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The one key that was read whole holds for all later rows.
    EXPECT_EQ(player.GetTrack("HalfKey").GetValue(100.0f), 1.0f);
    EXPECT_FLOAT_EQ(player.GetTrack("HugeCount").GetValue(100.0f), 2.0f);

    Sync::Track direct("HalfKey");
    // Load returns false for a file that ends early but keeps the keys it got, so the result alone
    // does not say that the track is empty.
    EXPECT_FALSE(direct.Load(base + "_HalfKey.track"));
    EXPECT_EQ(direct.GetKeys().size(), 1u);
    EXPECT_FALSE(direct.Load(base + "_Nothing.track"));
    // Surplus bytes are no failure. The track is still named "HalfKey", so Load goes by the path
    // it is given and not by the name.
    EXPECT_TRUE(direct.Load(base + "_ExtraBytes.track"));
}
