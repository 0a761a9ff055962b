// Render-time benchmark of the production's music: the mix with 1, 2 and all threads, the
// master bus and the MP3 encoding, printed as seconds and as a multiple of real time.
//
//   synth_bench [SCORE]
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

#include "synth/mp3.h"
#include "synth/render.h"
#include "synth/score.h"
#include "timing.h"

using namespace synth;

int main(int argc, char** argv)
{
    try {
        const Score score = loadScore(argc > 1 ? argv[1] : NIMBRA_MUSIC_SCORE);
        // The cast keeps the fraction of a second, which the real-time factor below depends on.
        const double length = double(score.lengthSamples) / kSampleRate;
        std::printf("score: %zu tracks, %.1f s of music\n", score.tracks.size(), length);
        const int hw = int(std::thread::hardware_concurrency());
        Audio mix;
        for (int threads : {1, 2, hw}) {
            if (threads < 1 || (threads == hw && hw <= 2))
                continue;
            const double t0 = BenchSupport::Seconds();
            mix = renderMix(score, threads, 2048);
            const double s = BenchSupport::SecondsSince(t0);
            // The factor is music length over render time: 180 s of music mixed in 4.5 s prints
            // 40.0x.
            std::printf("mix, %2d threads   %6.2f s  (%5.1fx real time)\n", threads, s, length / s);
        }
        {
            // The copy is made before the clock is read, so its cost stays out of the master bus
            // time.
            Audio a = mix;
            const double t0 = BenchSupport::Seconds();
            const MasterReport rep = masterBus(score.master, a);
            const double s = BenchSupport::SecondsSince(t0);
            std::printf("master bus        %6.2f s  (%d loudness passes)\n", s, rep.iterations);
            // The process id keeps two benchmarks running at once from writing the same file.
            const std::string path = "/tmp/synth_bench_" + std::to_string(getpid()) + ".mp3";
            const double t1 = BenchSupport::Seconds();
            encodeMp3(path, a);
            std::printf("mp3 encoding      %6.2f s\n", BenchSupport::SecondsSince(t1));
            const double t2 = BenchSupport::Seconds();
            // Decodes the file written just above, so this has to come after the encoding and
            // before the file is removed.
            const Audio d = decodeMp3(path);
            std::printf("mp3 decoding      %6.2f s  (%zu samples)\n", BenchSupport::SecondsSince(t2), d.frames());
            std::remove(path.c_str());
        }
    } catch (const std::exception& e) {
        // An exception from any stage ends the run with one line on stderr and exit status 1.
        std::fprintf(stderr, "synth_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
