// The score language: notes land on the exact sample of their bar and beat, and mistakes are
// reported with the file and line.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>

#include "synth/render.h"
#include "synth/score.h"

using namespace synth;

namespace {

// A click-like instrument: white noise with an instant attack and a very short release.
const char* kHeader = R"(tempo 70
length 6:1
instrument tick noise
  filter off attack 0 decay 0.01 sustain 1 release 0.001
end
track t tick
)";

// Puts kHeader in front of the body, so a test supplies only patterns and a song. The header fixes
// 70 beats per minute, five bars and one track named t.
Audio renderRaw(const std::string& body)
{
    const Score s = parseScore(std::string(kHeader) + body, "test.score");
    RenderOptions o;
    // The timing tests look for samples that are exactly zero, so mastering is switched off: a
    // stage working on the whole mix could disturb the silence between notes.
    o.master = false;
    o.threads = 2;
    return render(s, o);
}

// Sample indices where the signal starts after a stretch of at least 'gap' silent samples.
std::vector<size_t> onsets(const Audio& a, size_t gap)
{
    std::vector<size_t> out;
    // Starting with a full gap makes a note on sample 0 count as an onset.
    size_t silent = gap;
    for (size_t i = 0; i < a.frames(); ++i) {
        // Sound in either channel ends the silence; both must be zero for a sample to count as
        // silent.
        if (a.left[i] != 0.0f || a.right[i] != 0.0f) {
            // Noise can pass through exact zero inside a note. Requiring a whole gap of zeros
            // first keeps such a sample from splitting one note into two onsets.
            if (silent >= gap)
                out.push_back(i);
            silent = 0;
        } else {
            ++silent;
        }
    }
    return out;
}

} // namespace

TEST(ScoreTiming, SeventyBeatsPerMinuteIsExactlyThirtySevenThousandEightHundredSamplesPerBeat)
{
    const Score s = parseScore(std::string(kHeader), "t.score");
    // 44100 samples per second times 60 / 70 seconds per beat is exactly 37800, so whole beats
    // need no rounding.
    EXPECT_DOUBLE_EQ(s.samplesPerBeat(), 37800.0);
    // Length 6:1 is the position where bar 6 would begin, which leaves five bars of four beats, or
    // 756000 samples.
    EXPECT_EQ(s.lengthSamples, 5 * 4 * 37800);
    // The input counts beats from zero while the text counts bars and beats from one: 98.5 beats
    // are 24 whole bars plus 2.5 beats, hence 25:3.5.
    EXPECT_EQ(formatPosition(4 * 24 + 2.5, 4), "25:3.5");
}

TEST(ScoreTiming, NotesStartOnTheExactSampleOfTheirPosition)
{
    // The second placement starts in the middle of a bar, so the pattern's own positions must be
    // added to the placement and may run over the bar line.
    const Audio a = renderRaw(R"(pattern p 1 bar
  1:1 C4 len 0.25
  1:2.5 C4 len 0.25
  1:4.75 C4 len 0.125
end
song
  2:1 t p
  4:3 t p
end
)");
    const size_t beat = 37800;
    // Positions count from one, offsets from zero. 2:1 is beat 4, and 1:2.5 inside the pattern
    // adds 1.5 beats, giving 5.5 beats or sample 207900. 4:3 is beat 14.
    const std::vector<size_t> expect = {4 * beat,  5 * beat + beat / 2,  7 * beat + 3 * beat / 4,
                                        14 * beat, 15 * beat + beat / 2, 17 * beat + 3 * beat / 4};
    EXPECT_EQ(onsets(a, 1000), expect);
}

TEST(ScoreTiming, NotesEndAfterTheirLengthAndRelease)
{
    // Half a beat at 37800 samples per beat is 18900 samples, and the note starts at sample 0, so
    // sample indices equal the time since its start.
    const Audio a = renderRaw("pattern p 1 beat\n  1:1 C4 len 0.5\nend\nsong\n  1:1 t p\nend\n");
    size_t last = 0;
    for (size_t i = 0; i < a.frames(); ++i)
        if (a.left[i] != 0.0f)
            last = i;
    // Held for 18900 samples, then a 1 ms release (44 samples).
    EXPECT_GE(last, 18900u + 40);
    EXPECT_LE(last, 18900u + 44);
}

TEST(ScoreTiming, GridStepsDivideThePatternEvenly)
{
    // Spaces and bar lines take no time, which leaves 16 steps. The marks x, X, o and 1 each start
    // a note, here on steps 0, 6, 8, 12 and 14.
    const Audio a = renderRaw(R"(pattern g 1 bar
  grid C4 x... ..x. | X... o.1.
end
song
  3:1 t g x2
end
)");
    // Sixteen steps over four beats make each a quarter of a beat, 9450 samples. Position 3:1 is
    // two bars in.
    const size_t step = 37800 / 4, bar = 4 * 37800, start = 2 * bar;
    std::vector<size_t> expect;
    // The x2 in the song places the one-bar pattern again directly after itself, so the second
    // round is offset by one bar.
    for (size_t r = 0; r < 2; ++r)
        for (size_t s : {0, 6, 8, 12, 14})
            expect.push_back(start + r * bar + s * step);
    EXPECT_EQ(onsets(a, 500), expect);
}

TEST(ScoreTiming, LengthInSecondsAndCues)
{
    // A length may also be given in seconds, and a cue's name runs to the end of its line, spaces
    // included.
    const Score s = parseScore("tempo 70\nlength 183 s\ncue 25:1 beat in\ncue 39:3.5 strike\n", "t.score");
    EXPECT_EQ(s.lengthSamples, 183 * 44100);
    ASSERT_EQ(s.cues.size(), 2u);
    // Exact comparison is fine here: 24 * 4 = 96 and 38 * 4 + 2.5 = 154.5 have exact binary
    // values.
    EXPECT_EQ(s.cues[0].beat, 96.0);
    EXPECT_EQ(s.cues[0].name, "beat in");
    EXPECT_EQ(s.cues[1].beat, 38 * 4 + 2.5);
}

struct ErrorCase {
    // Only the pointer is kept, so the text must outlive the tests. String literals do, and so
    // does kTooManyNotes, which is a namespace-scope string defined before the cases that use it.
    const char* text;
    int line;
    // A fragment that must occur somewhere in the message; errorCaseName also turns it into the
    // test's name.
    const char* message;
};

class ScoreErrors : public ::testing::TestWithParam<ErrorCase> {};

// The expected message as a name: its letters and digits, each word capitalised
// ("UnknownStatementBogus"). Test names must be unique (GoogleTest refuses the whole
// program otherwise), so no two cases may expect the same message.
std::string errorCaseName(const ::testing::TestParamInfo<ErrorCase>& i)
{
    std::string name;
    bool upper = true;
    for (const char* p = i.param.message; *p; ++p) {
        // std::isalnum and std::toupper are undefined for negative values other than EOF, which a
        // plain char above 127 may be.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (std::isalnum(c)) {
            name += upper ? static_cast<char>(std::toupper(c)) : static_cast<char>(c);
            upper = false;
        } else {
            // A run of punctuation or spaces only sets the flag again, so "outside 20..20000"
            // becomes "Outside2020000".
            upper = true;
        }
    }
    return name;
}

// A thousand notes in a sixteenth of a beat, placed a thousand times, twice: two million events.
const std::string kTooManyNotes = "tempo 70\nlength 900 s\ninstrument a noise\nend\ntrack t a\npattern p 0.0625 beats\n"
                                  "  grid C4 " +
                                  std::string(1000, 'x') + "\nend\nsong\n  1:1 t p x1000\n  2:1 t p x1000\nend\n";

TEST_P(ScoreErrors, NameFileAndLine)
{
    const ErrorCase c = GetParam();
    try {
        parseScore(c.text, "bad.score");
        // Reached only when the parser accepts the text. An exception of another type is not
        // caught below, and GoogleTest then fails the test itself.
        FAIL() << "no error for: " << c.text;
    } catch (const ScoreError& e) {
        EXPECT_EQ(e.file(), "bad.score");
        EXPECT_EQ(e.line(), c.line) << e.what();
        EXPECT_NE(e.message().find(c.message), std::string::npos) << e.what();
        // Searching backwards from position 0 can match only at the very start, so this checks the
        // prefix, such as "bad.score:3: ".
        EXPECT_EQ(std::string(e.what()).rfind("bad.score:" + std::to_string(c.line) + ": ", 0), 0u);
    }
}

// Length 4:1 leaves three bars, so a placement at 9:1 lies past the end. The value 1e999 is too
// large for a double.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScoreErrors,
    ::testing::Values(
        ErrorCase{"tempo 70\nlength 4:1\nbogus 3\n", 3, "unknown statement 'bogus'"},
        ErrorCase{"tempo 70\nlength 4:1\ninstrument a analog\n  cutof 300\nend\n", 4, "unknown parameter 'cutof'"},
        ErrorCase{"tempo 70\nlength 4:1\ninstrument a analog\n  cutoff 50000\nend\n", 4, "outside 20..20000"},
        ErrorCase{"tempo 70\nlength 4:1\ninstrument a kick\n  ratio 2\nend\n", 4, "does not apply"},
        ErrorCase{"tempo 70\nlength 4:1\ninstrument a analog\n  osc1 sawtooth\nend\n", 4, "unknown wave"},
        ErrorCase{"tempo 70\nlength 4:1\ninstrument a fm\n  index\nend\n", 4, "pairs"},
        ErrorCase{"tempo 70\nlength 4:1\npattern p 1 bar\n  1:1 H4\nend\n", 4, "is not a note"},
        ErrorCase{"tempo 70\nlength 4:1\npattern p 1 bar\n  1:5 C4\nend\n", 4, "beat in '1:5'"},
        ErrorCase{"tempo 70\nlength 4:1\npattern p 1 bar\n  2:1 C4\nend\n", 4, "after the end of pattern"},
        ErrorCase{"tempo 70\nlength 4:1\npattern p 1 bar\n  grid C4 x..?\nend\n", 4, "grid step '?'"},
        ErrorCase{"tempo 70\nlength 4:1\npattern p 1 bar\n  1:1 C4\n", 3, "not closed with 'end'"},
        ErrorCase{"tempo 70\nlength 4:1\ninstrument a noise\nend\ntrack t a\nsong\n  1:1 t nope\nend\n", 7,
                  "unknown pattern 'nope'"},
        ErrorCase{"tempo 70\nlength 4:1\npattern p 1 bar\nend\nsong\n  1:1 who p\nend\n", 6, "unknown track 'who'"},
        ErrorCase{
            "tempo 70\nlength 4:1\ninstrument a noise\nend\ntrack t a\npattern p 1 bar\nend\nsong\n  9:1 t p\nend\n", 9,
            "after the end of the piece"},
        ErrorCase{"tempo 70\nlength 4:1\ntrack t nothing\n", 3, "unknown instrument 'nothing'"},
        ErrorCase{
            "tempo 70\nlength 4:1\ninstrument a noise\nend\ntrack t a\nautomation t.gain\n  2:1 0\n  1:1 3\nend\n", 8,
            "time order"},
        ErrorCase{"tempo 70\nlength 4:1\nsidechain key kick\n", 3, "unknown sidechain key track"},
        ErrorCase{"tempo 70\nlength 4:1\nreverb decay 1e999\n", 3, "must be a number"},
        ErrorCase{"tempo 70\n", 1, "no 'length'"}, ErrorCase{"length 4:1\ntempo 70\n", 2, "tempo must come before"},
        ErrorCase{"tempo 70\nlength 4:1\ninstrument a noise\nend\ntrack t a\nautomation t.gain\n  1:1 0 wobble\nend\n",
                  7, "unknown curve"},
        ErrorCase{kTooManyNotes.c_str(), 11, "more than 1000000 notes"},
        ErrorCase{"tempo 70\nlength 4:1\nmaster ending 9 3\n", 3, "must end after it starts"},
        ErrorCase{"tempo 70\nlength 4:1\nmaster lufs -14 ending 9\n", 3, "ending FROM TO"},
        ErrorCase{"tempo 70\nlength 4:1\nmaster lufs\n", 3, "master settings come in pairs"}),
    errorCaseName);

// A plain test beside the parametrised ones: those run in the suite Cases/ScoreErrors, so the two
// fixtures do not clash.
TEST(ScoreErrors, BinaryInputGivesAReadableMessage)
{
    // The escape \xFE ends at the g, which is no hex digit; a following letter from a to f would
    // have been read as part of it.
    std::string junk = "\x01\x02\xFF\xFEgarbage\n";
    try {
        parseScore(junk, "bin.score");
        FAIL();
    } catch (const ScoreError& e) {
        const std::string what = e.what();
        EXPECT_EQ(e.line(), 1);
        for (unsigned char c : what)
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << what;
        // The doubled backslashes search for the escapes as visible text, not for the raw bytes.
        EXPECT_NE(what.find("\\x01\\x02\\xFF"), std::string::npos) << what;
    }
}

TEST(ScoreErrors, MissingFileIsReported)
{
    try {
        loadScore("/nonexistent/dir/none.score");
        FAIL();
    } catch (const ScoreError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot open the score"), std::string::npos);
    }
}
