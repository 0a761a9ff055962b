// Whole renders: deterministic regardless of threads and block size, the ducking follows the
// kick, the MP3 keeps the exact length, and the production's own music file is checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "synth/loudness.h"
#include "synth/mp3.h"
#include "synth/render.h"
#include "synth/score.h"

using namespace synth;

namespace {

const char* kSong = R"(tempo 70
length 3:1
seed 9
sidechain key kick threshold -30 ratio 8 attack 0.001 release 0.15
reverb decay 2 predelay 0.01
delay time 0.75 feedback 0.5
instrument pad analog
  osc1 saw osc2 square osc2_level 0.5 osc2_cents 7 unison 3 spread 10 width 0.7
  filter lowpass4 cutoff 900 reso 0.4 fenv 2 fdecay 0.5 attack 0.2 release 0.5
end
instrument bell fm
  ratio 3.5 index 4 index_decay 0.4 detune 3 width 0.5
end
instrument kick kick
  tone 150 tone_end 45 decay 0.4 drive 0.3
end
instrument hat metal
  decay 0.04
end
instrument storm thunder
  decay 1.5
end
track pad pad gain -12 reverb 0.4 duck DUCK chorus 0.5
track bell bell gain -16 delay 0.5 reverb 0.3 pan -0.3
track kick kick gain -6
track hat hat gain -20 pan 0.4
track storm storm gain -10 reverb 0.5
pattern chords 2 bars
  1:1 D3 F3 A3 len 7
end
pattern beat 1 bar
  grid C4 ....|x...|....|x...
end
pattern hats 1 bar
  grid C4 .x.x.x.xX.x.x.x.
end
pattern bells 1 bar
  1:1 A5
  1:2.5 D6
end
pattern boom 1 bar
  1:3 C2
end
automation pad.cutoff
  1:1 -1
  2:1 1 smooth
end
song
  1:1 pad chords
  1:1 kick beat x2
  1:1 hat hats x2
  1:1 bell bells x2
  2:1 storm boom
end
)";

std::string song(const char* duck)
{
    std::string s = kSong;
    s.replace(s.find("DUCK"), 4, duck);
    return s;
}

double energy(const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0;
    for (size_t i = from; i < to; ++i)
        e += double(x[i]) * x[i];
    return e;
}

} // namespace

TEST(Render, IdenticalForAnyThreadCountAndBlockSize)
{
    const Score s = parseScore(song("0.7"), "t.score");
    const Audio a = renderMix(s, 1, 2048);
    const Audio b = renderMix(s, 3, 512);
    const Audio c = renderMix(s, 8, 4096 + 160);
    ASSERT_EQ(a.frames(), size_t(s.lengthSamples));
    EXPECT_TRUE(a.left == b.left && a.right == b.right);
    EXPECT_TRUE(a.left == c.left && a.right == c.right);
    EXPECT_GT(energy(a.left, 0, a.frames()), 1.0);
}

TEST(Render, DuckingPullsTheDuckedTrackDownOnEachKick)
{
    const Score ducked = parseScore(song("1"), "t.score");
    const Score plain = parseScore(song("0"), "t.score");
    const Audio a = renderMix(ducked, 2, 2048), b = renderMix(plain, 2, 2048);
    // The first kick falls on beat 2 (sample 37800): before it both mixes are identical.
    const size_t kick = 37800;
    for (size_t i = 0; i < kick; ++i)
        ASSERT_EQ(a.left[i], b.left[i]) << i;
    // Just after it the ducked mix is quieter, although it also contains the same kick.
    EXPECT_LT(energy(a.left, kick + 200, kick + 4000), 0.7 * energy(b.left, kick + 200, kick + 4000));
}

TEST(Render, MasterReachesLoudnessAndCeilingWithoutDc)
{
    const Score s = parseScore(song("0.7"), "t.score");
    MasterReport rep;
    RenderOptions o;
    o.threads = 2;
    const Audio a = render(s, o, &rep);
    EXPECT_NEAR(integratedLoudness(a.left, a.right), s.master.lufs, 0.1);
    EXPECT_LE(truePeakDb(a.left, a.right), s.master.ceiling + 0.02);
    EXPECT_LT(std::fabs(dcOffset(a.left)), 1e-4);
    EXPECT_LT(std::fabs(dcOffset(a.right)), 1e-4);
}

TEST(Mp3, RoundTripKeepsTheExactLengthAndAlignment)
{
    Audio a;
    const size_t n = 57331; // not a multiple of the 1152-sample frame
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / kSampleRate;
        a.left.push_back(float(0.5 * std::sin(kTwoPi * (200 + 800 * t) * t)));
        a.right.push_back(float(0.4 * std::sin(kTwoPi * 330 * t)));
    }
    const std::string path = ::testing::TempDir() + "synth_roundtrip_" + std::to_string(getpid()) + ".mp3";
    encodeMp3(path, a);
    const Audio d = decodeMp3(path);
    std::remove(path.c_str());
    ASSERT_EQ(d.frames(), n);
    // Sample-aligned: the decoded wave matches the input closely at lag 0.
    double num = 0, den = 0;
    for (size_t i = 0; i < n; ++i) {
        num += double(a.left[i]) * d.left[i];
        den += double(a.left[i]) * a.left[i];
    }
    EXPECT_GT(num / den, 0.97);
}

TEST(Mp3, BrokenFilesAreReportedNotDecodedAsMusic)
{
    const std::string path = ::testing::TempDir() + "synth_broken_" + std::to_string(getpid()) + ".mp3";
    {
        std::ofstream f(path, std::ios::binary);
        for (int i = 0; i < 5000; ++i)
            f.put(char((i * 37) & 0x7F));
    }
    bool threw = false;
    size_t frames = 0;
    try {
        frames = decodeMp3(path).frames();
    } catch (const std::runtime_error&) {
        threw = true;
    }
    std::remove(path.c_str());
    EXPECT_TRUE(threw || frames == 0);
    EXPECT_THROW(decodeMp3("/nonexistent/none.mp3"), std::runtime_error);
}

TEST(MusicFile, HasTheScoresExactLengthLoudnessAndPeak)
{
    std::ifstream probe(NIMBRA_MUSIC_FILE);
    if (!probe)
        GTEST_SKIP() << "music.mp3 has not been built (build the content_music target)";
    const Score s = loadScore(NIMBRA_MUSIC_SCORE);
    const Audio a = decodeMp3(NIMBRA_MUSIC_FILE);
    EXPECT_EQ(a.frames(), size_t(s.lengthSamples));
    EXPECT_GT(double(a.frames()) / kSampleRate, 179.0); // outlasts the production
    EXPECT_NEAR(integratedLoudness(a.left, a.right), -14.0, 0.5);
    EXPECT_LE(truePeakDb(a.left, a.right), -1.0);
    EXPECT_LT(std::fabs(dcOffset(a.left)), 1e-3);
    EXPECT_LT(std::fabs(dcOffset(a.right)), 1e-3);
}

TEST(MusicFile, IsSilentWhenTheProductionEnds)
{
    // The production ends after 179.0 s; the score fades everything out before that, so
    // neither the player nor a video stops the sound dead. From 178.9 s to the end of
    // the file no sample reaches -60 dBFS.
    std::ifstream probe(NIMBRA_MUSIC_FILE);
    if (!probe)
        GTEST_SKIP() << "music.mp3 has not been built (build the content_music target)";
    const Audio a = decodeMp3(NIMBRA_MUSIC_FILE);
    const size_t from = size_t(178.9 * kSampleRate);
    ASSERT_GT(a.frames(), size_t(179.0 * kSampleRate));
    float peak = 0.0f;
    for (size_t i = from; i < a.frames(); ++i)
        peak = std::max(peak, std::max(std::fabs(a.left[i]), std::fabs(a.right[i])));
    EXPECT_LT(20.0 * std::log10(std::max(peak, 1e-12f)), -60.0);
    // The music is still playing a few seconds before.
    float before = 0.0f;
    for (size_t i = size_t(170.0 * kSampleRate); i < size_t(172.0 * kSampleRate); ++i)
        before = std::max(before, std::fabs(a.left[i]));
    EXPECT_GT(20.0 * std::log10(std::max(before, 1e-12f)), -30.0);
}
