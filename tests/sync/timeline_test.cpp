/*
 * Source text goes through the whole export here: a parser turns it into keys, an encoder turns
 * the keys into bytes, and the player's own Sync::Track or Ostra::CameraSpline reads those bytes
 * back from a file. Reading with the player's classes ties the two sides to one format, so a
 * layout change on one side alone fails these tests. The error tests feed malformed text and
 * compare only the start of each message, which holds the file name and, in nearly all cases, the
 * line.
 */
#include "ostra/sync/camera.h"
#include "ostra/sync/track.h"
#include "quor/file.h"
#include "timeline_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {
// Writes into the working folder and returns the name, so the call can sit directly inside Load.
// The file is left behind after the test. A failed write is recorded, but the test continues.
std::string WriteTemp(const std::string& name, const std::vector<unsigned char>& bytes)
{
    std::string error;
    EXPECT_TRUE(Timeline::WriteFileBytes(name, bytes, error)) << error;
    return name;
}
} // namespace

TEST(TimelineTracks, ProjectExportsTracksThatThePlayerReads)
{
    // The keys of "Part" are listed last row first, and "Part" and "part" differ only in case; the
    // parser has to sort the former and keep the latter apart.
    const std::string xml = R"(<?xml version="1.0"?>
<sync rows="100">
  <tracks>
    <track name="Part" folded="1">
      <key row="8" value="1" interpolation="0"/>
      <key row="0" value="0" interpolation="1"/>
    </track>
    <track name="part">
      <key row="99" value="-2.5e1" interpolation="3"/>
    </track>
    <track name="Empty"/>
  </tracks>
  <bookmarks><bookmark row="16"/><bookmark row="32"/></bookmarks>
</sync>)";
    Timeline::SyncProject project;
    std::string error;
    ASSERT_TRUE(Timeline::ParseSyncProjectText(xml, "t.xml", project, error)) << error;
    EXPECT_EQ(project.rows, 100u);
    ASSERT_EQ(project.tracks.size(), 3u);
    EXPECT_EQ(project.bookmarks, (std::vector<uint32_t>{16, 32}));
    const Timeline::TrackSource& part = project.tracks[0];
    ASSERT_EQ(part.keys.size(), 2u);
    // Row 0 comes first although the text lists row 8 first.
    EXPECT_EQ(part.keys[0].row, 0u);
    EXPECT_EQ(part.keys[0].interpolation, 1);
    EXPECT_EQ(project.tracks[1].keys[0].value, -25.0f);
    EXPECT_EQ(Timeline::TrackFileName("syncdata", "Part"), "syncdata/_Part.track");
    // A folder that already ends in a slash does not get a second one.
    EXPECT_EQ(Timeline::TrackFileName("syncdata/", "Part"), "syncdata/_Part.track");

    const std::vector<unsigned char> bytes = Timeline::EncodeTrack(part.keys);
    // A count of 4 bytes and 9 bytes for each key: 22 bytes for two keys.
    EXPECT_EQ(bytes.size(), 4u + 9 * 2);
    Sync::Track track("Part");
    ASSERT_TRUE(track.Load(WriteTemp("sync_timeline_Part.track", bytes)));
    // The span runs linearly from 0 on row 0 to 1 on row 8, so row 2 reads 2 / 8 = 0.25.
    EXPECT_FLOAT_EQ(track.GetValue(2.0f), 0.25f);
    EXPECT_FLOAT_EQ(track.GetValue(50.0f), 1.0f);
    Sync::Track empty("Empty");
    // A track without keys still has its count of zero in the file, which makes it a complete file
    // that loads with success.
    EXPECT_TRUE(empty.Load(WriteTemp("sync_timeline_Empty.track", Timeline::EncodeTrack({}))));
    EXPECT_TRUE(empty.GetKeys().empty());
}

TEST(TimelineTracks, ErrorsNameTheFileAndLine)
{
    auto project = [](const std::string& body) {
        return "<sync rows=\"10\">\n<tracks>\n<track name=\"A\">\n" + body + "\n</track>\n</tracks>\n</sync>\n";
    };
    struct Case {
        std::string xml;
        std::string expected; // the start of the error
    } cases[] = {
        {"<sync rows=\"10\">\n<tracks>\n", "p.xml:"},
        {"<timeline rows=\"10\"/>", "p.xml:1: the root element must be <sync>"},
        {"<sync rows=\"x\"/>", "p.xml:1: rows 'x' is not"},
        {project("<key row=\"1.5\" value=\"1\" interpolation=\"0\"/>"), "p.xml:4: row '1.5'"},
        {project("<key row=\"-1\" value=\"1\" interpolation=\"0\"/>"), "p.xml:4: row '-1'"},
        {project("<key row=\"1\" value=\"abc\" interpolation=\"0\"/>"), "p.xml:4: value 'abc'"},
        {project("<key row=\"1\" interpolation=\"0\"/>"), "p.xml:4: <key> needs the attribute 'value'"},
        {"<sync rows=\"0\"/>", "p.xml:1: rows '0' is not"},
        {project("<key row=\"1\" value=\"inf\" interpolation=\"0\"/>"), "p.xml:4: value 'inf'"},
        {project("<key row=\"1\" value=\"1\" interpolation=\"4\"/>"), "p.xml:4: interpolation '4'"},
        {project("<key row=\"1\" value=\"1\" interpolation=\"0\"/>\n<key row=\"1\" value=\"2\" interpolation=\"0\"/>"),
         "p.xml:5: a second key on row 1"},
        {"<sync rows=\"10\">\n<tracks>\n<track name=\"A\"/>\n<track name=\"A\"/>\n</tracks>\n</sync>",
         "p.xml:4: a second track named 'A'"},
        {"<sync rows=\"10\">\n<tracks>\n<track name=\"a/b\"/>\n</tracks>\n</sync>", "p.xml:3: invalid track name"},
        {"<sync rows=\"10\">\n<tracks>\n<track/>\n</tracks>\n</sync>", "p.xml:3: <track> needs the attribute 'name'"},
        {"<sync rows=\"10\">\n<bookmarks>\n<bookmark row=\"q\"/>\n</bookmarks>\n</sync>", "p.xml:3: bookmark row 'q'"},
    };
    for (const Case& c : cases) {
        // A new project for each case, so nothing from an earlier parse can influence the next.
        Timeline::SyncProject p;
        std::string error;
        EXPECT_FALSE(Timeline::ParseSyncProjectText(c.xml, "p.xml", p, error)) << c.xml;
        EXPECT_EQ(error.compare(0, c.expected.size(), c.expected), 0) << "got: " << error;
    }
    Timeline::SyncProject p;
    std::string error;
    EXPECT_FALSE(Timeline::ParseSyncProject("no_such_project.xml", p, error));
    // No line number follows the name, since the file never opened.
    EXPECT_EQ(error, "no_such_project.xml: cannot open the file");
}

TEST(TimelineTracks, ReadsWhatTheEditorAcceptsTheWayTheEditorDoes)
{
    // No rows, a key without interpolation (a step), keys at and after the length,
    // and elements the exporter does not know, at every level.
    const std::string saved = R"(<?xml version="1.0" encoding="UTF-8"?>
<sync>
  <settings zoom="3"/>
  <tracks>
    <group name="g"/>
    <track name="Fade" folded="0" muted="0" color="ff00ff">
      <key row="4" value="2"/>
      <comment>by hand</comment>
      <key row="0" value="1" interpolation="1"/>
    </track>
  </tracks>
  <bookmarks><note/><bookmark row="3"/></bookmarks>
</sync>)";
    // Row 16 equals the project's length and row 40000 lies far past it; both keys must survive
    // the parse.
    const std::string withRows = R"(<sync rows="16"><tracks><track name="Fade">
        <key row="16" value="5" interpolation="2"/><key row="40000" value="6" interpolation="3"/>
        </track></tracks></sync>)";
    Timeline::SyncProject project;
    std::string error;
    ASSERT_TRUE(Timeline::ParseSyncProjectText(saved, "s.xml", project, error)) << error;
    // A missing rows attribute is stored as 0. The parser rejects an explicit rows="0", so 0 can
    // only mean that the attribute was absent.
    EXPECT_EQ(project.rows, 0u);
    ASSERT_EQ(project.tracks.size(), 1u);
    EXPECT_EQ(project.bookmarks, std::vector<uint32_t>{3});
    const std::vector<Timeline::TrackKey>& keys = project.tracks[0].keys;
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1].row, 4u);
    // The key on row 4 has no interpolation attribute and gets 0, a step.
    EXPECT_EQ(keys[1].interpolation, 0);
    // The same bytes as the project that says every attribute.
    Timeline::SyncProject full;
    ASSERT_TRUE(Timeline::ParseSyncProjectText(R"(<sync rows="8"><tracks><track name="Fade">
        <key row="0" value="1" interpolation="1"/><key row="4" value="2" interpolation="0"/>
        </track></tracks></sync>)",
                                               "f.xml", full, error))
        << error;
    // The projects differ in their rows attribute and in the order of their keys, yet the encoded
    // tracks match: the length is not written and the keys are sorted first.
    EXPECT_EQ(Timeline::EncodeTrack(keys), Timeline::EncodeTrack(full.tracks[0].keys));

    // The project still holds the "Fade" track from the first parse. The new keys at tracks[0]
    // show that parsing replaces the old content instead of adding to it.
    ASSERT_TRUE(Timeline::ParseSyncProjectText(withRows, "r.xml", project, error)) << error;
    EXPECT_EQ(project.rows, 16u);
    ASSERT_EQ(project.tracks[0].keys.size(), 2u);
    EXPECT_EQ(project.tracks[0].keys[1].row, 40000u);
    // Smooth stays the cosine ease.
    Sync::Track track("Fade");
    for (const Timeline::TrackKey& k : project.tracks[0].keys)
        track.SetKey(k.row, k.value, k.interpolation);
    // Halfway between the keys the cosine ease is at 0.5, so 5 to 6 reads 5.5.
    EXPECT_FLOAT_EQ(track.GetValue(16.0f + (40000.0f - 16.0f) / 2), 5.5f);
    // A quarter of the way it gives (1 - cos(pi / 4)) / 2 = 0.14644661, where a straight line
    // would give 0.25.
    EXPECT_NEAR(track.GetValue(16.0f + (40000.0f - 16.0f) / 4), 5.0f + 0.14644661f, 1e-4f);
}

TEST(TimelineCameras, TextPathExportsADemoCamThatThePathReads)
{
    // Interpolation is given as a word or as a number, and values after "cut" apply to the
    // departure only. Fields left out of a key are taken from the key before it.
    const std::string text = R"(# two keys and a cut
key 0 linear pos 0 0 0 rot 10 20 30 fov 60
key 10 hold pos 10 0 0         # rotation and fov carry over
key 12 3 cut pos 7 1 2 fov 40

key 20 easein
)";
    std::vector<Timeline::CameraKeySource> keys;
    std::string error;
    ASSERT_TRUE(Timeline::ParseCameraPathText(text, "c.cam", keys, error)) << error;
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[1].arrival.rotation[2], 30.0f);
    EXPECT_EQ(keys[1].arrival.fov, 60.0f);
    EXPECT_EQ(keys[2].interpolation, 3);
    // The third key names no arrival position, so it inherits 10 from the second. Its departure
    // starts as a copy of that arrival, and the cut then replaces position and fov but leaves the
    // rotation alone.
    EXPECT_EQ(keys[2].arrival.position[0], 10.0f);
    EXPECT_EQ(keys[2].departure.position[0], 7.0f);
    EXPECT_EQ(keys[2].departure.rotation[0], 10.0f);
    EXPECT_EQ(keys[2].departure.fov, 40.0f);
    EXPECT_EQ(keys[3].arrival.position[0], 10.0f); // the previous arrival, not the cut
    EXPECT_EQ(keys[3].interpolation, 5);

    const std::vector<unsigned char> bytes = Timeline::EncodeDemoCam(keys);
    // A header of 11 bytes and 65 for each key, 271 in all for four keys.
    ASSERT_EQ(bytes.size(), 11u + 65 * 4);
    const std::string file = WriteTemp("sync_timeline.democam", bytes);
    Quor::Local<Ostra::CameraSpline> path(new Ostra::CameraSpline());
    Quor::Local<Quor::File> f(new Quor::File(Quor::NarrowString(file.c_str()), Quor::FileModeRead));
    Quor::Local<Quor::BinaryReader> reader(new Quor::BinaryReader(f.Get()));
    path->Load(*reader);
    ASSERT_EQ(path->GetKeyCount(), 4);
    // Time 2.5 is a quarter of the span from 0 to 10, so x goes from 0 to 2.5. Rotation and fov
    // are equal at both ends and do not move.
    const Ostra::CamValue mid = path->SampleValue(2.5);
    EXPECT_FLOAT_EQ(mid.Position.x, 2.5f);
    EXPECT_FLOAT_EQ(mid.Rotation.y, 20.0f);
    EXPECT_FLOAT_EQ(mid.Fov, 60.0f);
    // The second key holds, so x stays 10 up to the next key.
    EXPECT_FLOAT_EQ(path->SampleValue(11.0).Position.x, 10.0f);
    // Exactly on a key's time the arrival still counts; the departure takes over just after it.
    EXPECT_FLOAT_EQ(path->SampleValue(12.0).Position.x, 10.0f);
    // The next span eases in from 7 toward 10. A linear span would already be at about 7.0000375
    // here, outside the tolerance of EXPECT_FLOAT_EQ.
    EXPECT_FLOAT_EQ(path->SampleValue(12.0001).Position.x, 7.0f);

    keys.clear();
    ASSERT_TRUE(Timeline::ParseCameraPathText("# nothing yet\n", "e.cam", keys, error));
    // A path without keys encodes to the bare header, and comment lines alone are a valid source.
    EXPECT_EQ(Timeline::EncodeDemoCam(keys).size(), 11u);
}

TEST(TimelineCameras, ErrorsNameTheFileAndLine)
{
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"\n\nkey", "c.cam:3: 'key' needs a time"},
        {"key x linear", "c.cam:1: 'key' needs a time"},
        {"key nan linear", "c.cam:1: 'key' needs a time"},
        {"key 1", "c.cam:1: 'key' needs an interpolation"},
        {"key 1 wobble", "c.cam:1: 'key' needs an interpolation"},
        {"key 1 200", "c.cam:1: 'key' needs an interpolation"},
        {"# c\nkey 1 linear pos 1 2", "c.cam:2: 'pos' needs 3 numbers"},
        {"key 1 linear rot 1 2 q", "c.cam:1: 'rot' needs 3 numbers"},
        {"key 1 linear fov", "c.cam:1: 'fov' needs 1 number"},
        {"key 1 linear fov 3 fov 4", "c.cam:1: 'fov' given twice"},
        {"key 1 linear pos 1 2 3 zoom 4", "c.cam:1: unexpected 'zoom'"},
        {"key 1 linear cut cut", "c.cam:1: unexpected 'cut'"},
        {"camera 1 linear", "c.cam:1: a line must start with 'key'"},
    };
    for (const Case& c : cases) {
        std::vector<Timeline::CameraKeySource> keys;
        std::string error;
        EXPECT_FALSE(Timeline::ParseCameraPathText(c.text, "c.cam", keys, error)) << c.text;
        // The expected text is a plain C string, so strlen limits the comparison to the prefix.
        EXPECT_EQ(error.compare(0, std::strlen(c.expected), c.expected), 0) << "got: " << error;
    }
}
