/*
 * These tests drive the sync device with a clock they set themselves: Audio::SetClock moves the
 * time, and the next Update makes the device take it over as seconds and rows. The device finds
 * its music and tracks by relative paths, so the fixture changes the working folder before
 * anything is written or built. Ostra::Sync is a global shared by the held tracks and the start-up
 * functions, and the tests that set it put it back or shut it down before they end.
 */
#include "ostra/globals.h"
#include "ostra/sync/camera.h"
#include "ostra/sync/syncdevice.h"
#include "ostra/sync/syncfiles.h"
#include "ostra/sync/synctrack.h"
#include "ostra/sync/track.h"
#include "platform/audio/bass.h"

#include "mp3_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {
// The characters are copied into the std::string before the temporary narrow string is destroyed.
std::string Text(const Quor::String& s)
{
    return Quor::NarrowString(s).GetData();
}

// Runs each test in a folder of its own with "music.mp3" (3 s) and "syncdata/".
class SyncDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The old folder is saved and the new path made absolute while the working folder is still
        // the original one.
        oldDir = std::filesystem::current_path();
        const auto dir = std::filesystem::absolute("sync_device_test") /
                         ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Files left by an earlier run would otherwise be loaded, for instance a track that a test
        // expects to be missing.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "syncdata");
        std::filesystem::current_path(dir);
        ASSERT_TRUE(WriteTestMp3("music.mp3", 3 * 44100));
        // Playback position now follows SetClock instead of real time, which is what lets the
        // tests compare exact seconds and rows.
        Audio::SetOutput(Audio::Output::ExternalClock);
        Audio::SetClock(0.0);
    }
    void TearDown() override
    {
        // Both settings outlive the test object. Without the return to the old folder, the next
        // test would build its own folder inside this one.
        Audio::SetOutput(Audio::Output::Automatic);
        std::filesystem::current_path(oldDir);
    }
    std::filesystem::path oldDir;
};

// Writes a track with a single key, which therefore reads as the same value on every row. A failed
// ASSERT_TRUE leaves only this helper, and the calling test goes on.
void WriteTrack(const std::string& name, uint32_t row, float value)
{
    Sync::TrackFileKey key;
    key.row = row;
    key.value = value;
    std::string error;
    ASSERT_TRUE(Sync::WriteTrackFile(Sync::TrackFileName("syncdata", name), {key}, error)) << error;
}
} // namespace

TEST_F(SyncDeviceTest, RowsFollowTheMusicAtTheTempo)
{
    Ostra::SyncDevice sync(70.0f);
    // Eight rows per beat: 70 beats a minute give 70 / 60 * 8 = 28 / 3, about 9.33 rows a second.
    EXPECT_DOUBLE_EQ(sync.GetRowsPerSecond(), 70.0 / 60.0 * 8.0);
    EXPECT_NEAR(sync.GetRowsPerSecond() * 179.0, 1670.0 + 2.0 / 3.0, 1e-9);
    EXPECT_EQ(sync.GetRow(), 0.0);
    EXPECT_EQ(sync.GetSeconds(), 0.0);
    EXPECT_FALSE(sync.GetTimer()->IsPlaying());
    sync.Play();
    EXPECT_TRUE(sync.GetTimer()->IsPlaying());
    Audio::SetClock(0.5);
    sync.Update();
    EXPECT_DOUBLE_EQ(sync.GetSeconds(), 0.5);
    EXPECT_DOUBLE_EQ(sync.GetRow(), 0.5 * 28.0 / 3.0);
    Audio::SetClock(2.25);
    sync.Update();
    EXPECT_DOUBLE_EQ(sync.GetSeconds(), 2.25);
    // 2.25 s * 28 / 3 = 21 rows.
    EXPECT_DOUBLE_EQ(sync.GetRow(), 21.0);

    sync.GetTimer()->Pause();
    EXPECT_FALSE(sync.GetTimer()->IsPlaying());
    // The clock moves on half a second during the pause, but the device must stay at 2.25 s.
    Audio::SetClock(2.75);
    sync.Update();
    EXPECT_DOUBLE_EQ(sync.GetSeconds(), 2.25);
    sync.GetTimer()->Play();
    EXPECT_TRUE(sync.GetTimer()->IsPlaying());
}

TEST_F(SyncDeviceTest, SetRowSeeksAndGetRowKeepsTheFramesRow)
{
    Ostra::SyncDevice sync(70.0f);
    sync.Play();
    Audio::SetClock(1.5);
    sync.Update();
    // 1.5 s * 28 / 3 = 14 rows, the row this frame keeps until the next Update.
    const float frameRow = static_cast<float>(sync.GetRow());
    EXPECT_FLOAT_EQ(frameRow, 14.0f);

    // A negative row seeks to the start of the stream. The byte position changes at once, while
    // GetRow still answers with the frame's row, so everything drawn in one frame sees the same
    // row.
    sync.GetTimer()->SetRow(-5.0f);
    EXPECT_EQ(BASS_ChannelGetPosition(sync.GetStream(), BASS_POS_BYTE), 0u);
    EXPECT_EQ(sync.GetTimer()->GetRow(), frameRow);

    sync.GetTimer()->SetRow(7.0f); // 0.75 s
    EXPECT_EQ(sync.GetTimer()->GetRow(), frameRow);
    sync.Update();
    // The seek may miss the exact time by up to one sample at 44100 Hz.
    EXPECT_NEAR(sync.GetSeconds(), 0.75, 1.0 / 44100);
    EXPECT_NEAR(sync.GetTimer()->GetRow(), 7.0f, 1e-3f);
}

TEST_F(SyncDeviceTest, ValuesByNameAreLoadedOnFirstUse)
{
    WriteTrack("Part", 10, 2.0f);
    Ostra::SyncDevice sync(70.0f);
    // The only key is on row 10, and row 0 before it reads that key's value.
    EXPECT_EQ(sync.GetValue("Part", 0.0), 2.0f);
    EXPECT_EQ(sync.GetValue("part", 0.0), 0.0f);
    EXPECT_EQ(sync.GetValue("Missing", 12.5), 0.0f);
    EXPECT_EQ(sync.GetPlayer()->GetTrack("Part").GetKeys().size(), 1u);
    // A null name reads 0, like a track without a file.
    EXPECT_EQ(sync.GetValue(nullptr, 1.0), 0.0f);
}

// A held track reads 0 without a sync device, sees edits made to the player's track
// in place, and follows a new device even when it is built at the old one's address.
TEST_F(SyncDeviceTest, HeldTracksSeeEditsAndFollowANewDevice)
{
    Ostra::SyncDevice* const saved = Ostra::Sync;
    // The held track is built before any device exists, so it has to look the device up when it is
    // read.
    Ostra::SyncTrack gamma("Gamma");
    Ostra::Sync = nullptr;
    EXPECT_EQ(gamma.Value(), 0.0f);

    WriteTrack("Gamma", 0, 2.0f);
    // The optional keeps its object in its own storage, so a second emplace builds the new device
    // at the same address as the first.
    std::optional<Ostra::SyncDevice> sync;
    sync.emplace(70.0f);
    Ostra::Sync = &*sync;
    EXPECT_EQ(gamma.Value(), 2.0f);
    EXPECT_EQ(gamma.ValueAt(100.0f), 2.0f);
    const Sync::Track& track = sync->GetTrack("Gamma");
    // The player hands out a const track, so the cast stands in for an editor. The key on row 0
    // changes from 2 to 5 in the loaded track, and the file is not read again.
    const_cast<Sync::Track&>(track).SetKey(0, 5.0f, Sync::Step);
    EXPECT_EQ(gamma.Value(), 5.0f);
    EXPECT_EQ(Ostra::TrackValue("Gamma"), 5.0f);
    const uint64_t first = sync->GetSerial();

    // The global is cleared before the device is destroyed, so no read can go through a dangling
    // pointer. The held track reads 0 even though the device still exists here.
    Ostra::Sync = nullptr;
    EXPECT_EQ(gamma.Value(), 0.0f);
    Ostra::SyncDevice* const address = &*sync;
    sync.reset();
    // The file now says 3, so a held track still bound to the old device's data could not give the
    // expected value.
    WriteTrack("Gamma", 0, 3.0f);
    sync.emplace(70.0f);
    ASSERT_EQ(&*sync, address);
    // With equal addresses a pointer comparison cannot tell the two devices apart; the serial can.
    EXPECT_NE(sync->GetSerial(), first);
    Ostra::Sync = &*sync;
    EXPECT_EQ(gamma.Value(), 3.0f);
    Ostra::Sync = saved;
}

TEST_F(SyncDeviceTest, StartUpFailuresRaiseTheirMessages)
{
    std::filesystem::remove("music.mp3");
    for (int attempt = 0; attempt < 2; ++attempt) // the output is released, so the message repeats
    {
        try {
            Ostra::SyncDevice sync(70.0f);
            FAIL() << "a missing music.mp3 did not raise";
        } catch (const Quor::Exception& e) {
            EXPECT_EQ(Text(e.GetMessage()), "Failed to open music.mp3");
            EXPECT_EQ(Text(e.GetFunction()), "Ostra::SyncDevice::SyncDevice");
            EXPECT_GT(e.GetLine(), 0);
        }
    }
    // The music is back, so the only thing left to fail is the output.
    ASSERT_TRUE(WriteTestMp3("music.mp3", 44100));
    ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)); // occupies the output
    try {
        Ostra::SyncDevice sync(70.0f);
        FAIL() << "a busy output did not raise";
    } catch (const Quor::Exception& e) {
        EXPECT_EQ(Text(e.GetMessage()), "Failed to init BASS");
        EXPECT_EQ(Text(e.GetFunction()), "Ostra::SyncDevice::SyncDevice");
    }
    BASS_Free();
    // An exception here would fail the test, so this also shows that the failed attempts left
    // nothing occupied.
    Ostra::SyncDevice sync(70.0f); // starts once the output is free
}

TEST_F(SyncDeviceTest, StartUpLoadsCamerasAndPlaysShutDownReleases)
{
    {
        Sync::DemoCamFileKey key;
        key.interpolation = 1;
        // Three position values, three rotation values and the field of view: the checks below
        // find 5 in Position.x and 70 in Fov.
        const float value[7] = {5, 6, 7, 90, 0, 0, 70};
        std::copy(value, value + 7, key.arrival);
        std::copy(value, value + 7, key.departure);
        std::string error;
        ASSERT_TRUE(Sync::WriteDemoCamFile("syncdata/2.democam", {key}, error)) << error;
    }
    // Only 2.democam exists. The other paths must still be created, with no keys.
    Ostra::InitSync(70.0f);
    ASSERT_NE(Ostra::Sync, nullptr);
    for (int i = 0; i < Ostra::CameraPathCount; ++i) {
        ASSERT_NE(Ostra::CameraPaths[i], nullptr);
        EXPECT_EQ(Ostra::CameraPaths[i]->GetKeyCount(), i == 2 ? 1 : 0) << i;
    }
    EXPECT_TRUE(Ostra::Sync->GetTimer()->IsPlaying());
    Audio::SetClock(1.0);
    Ostra::Sync->Update();
    EXPECT_DOUBLE_EQ(Ostra::Sync->GetSeconds(), 1.0);
    // The cast truncates toward zero, so 2.9 selects path 2, the one with the key.
    Ostra::UpdateCamera(static_cast<int>(2.9f));
    EXPECT_EQ(Ostra::Camera.Position.x, 5.0f);
    EXPECT_EQ(Ostra::Camera.Fov, 70.0f);
    // -3.7 becomes -3, which is no path, and the camera falls back to x = 0 and a field of view of
    // 45.
    Ostra::UpdateCamera(static_cast<int>(-3.7f));
    EXPECT_EQ(Ostra::Camera.Position.x, 0.0f);
    EXPECT_EQ(Ostra::Camera.Fov, 45.0f);

    Ostra::ShutdownSync();
    EXPECT_EQ(Ostra::Sync, nullptr);
    for (auto* path : Ostra::CameraPaths)
        EXPECT_EQ(path, nullptr);
    // This succeeds only if ShutdownSync gave the output back.
    ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr)) << "the output was not released";
    BASS_Free();
}
