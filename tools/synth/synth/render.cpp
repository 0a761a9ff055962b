/*
 * Turns a parsed score into stereo samples block by block. renderMix() gives one TrackRunner per
 * track to the Pool, which fills the tracks' buffers in parallel; the calling thread then ducks
 * and sums them in track order and runs the shared delay and reverb. Voices, filters, followers
 * and tails keep their state from one block to the next, so blocks must be rendered in time order.
 * masterBus() then works on the finished mix, searching for the gain that reaches the target
 * loudness after limiting. render() joins the two stages.
 */
#include "synth/render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "synth/effects.h"
#include "synth/loudness.h"
#include "synth/voice.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace synth {

namespace {

// Flush denormals to zero: decaying feedback paths would otherwise crawl through them.
void flushDenormals()
{
#if defined(__SSE__)
    // This control register belongs to the calling thread, so renderMix() and the pool's workers
    // each have to set it for themselves.
    _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
}

// Runs n tasks on a fixed set of threads and waits for all of them.
class Pool {
public:
    // Starts one worker fewer than asked, because the thread that calls run() works too. Pool(1)
    // therefore has no workers and does everything on the caller.
    explicit Pool(int threads)
    {
        for (int i = 1; i < threads; ++i)
            workers_.emplace_back([this] { loop(); });
    }
    // The flag is set under the lock so that a worker between testing its condition and falling
    // asleep cannot miss the wake-up, which would leave join() waiting for ever.
    ~Pool()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        for (auto& t : workers_)
            t.join();
    }
    // Publishes a job, takes part in it, then waits until the last task has finished, not merely
    // been claimed. fn is only pointed to, so it has to live until this returns. With n = 0
    // nothing is claimed and the wait ends at once.
    void run(int n, const std::function<void(int)>& fn)
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            fn_ = &fn;
            count_ = n;
            pending_ = n;
            next_ = 0;
            ++generation_;
        }
        cv_.notify_all();
        work();
        std::unique_lock<std::mutex> lock(m_);
        done_.wait(lock, [this] { return pending_ == 0; });
    }

private:
    // Threads claim task numbers from the shared counter until it passes count_, so a number is
    // run once and a thread with short tasks simply takes more of them.
    void work()
    {
        for (;;) {
            const int i = next_.fetch_add(1);
            if (i >= count_)
                return;
            (*fn_)(i);
            // Counting down under the lock keeps the last notification from falling between
            // run()'s test and its sleep. It also makes the samples written by the task visible to
            // the caller once run() returns.
            std::lock_guard<std::mutex> lock(m_);
            if (--pending_ == 0)
                done_.notify_all();
        }
    }
    void loop()
    {
        flushDenormals();
        // Equals the initial generation_, so a new worker sleeps until the first run(). A worker
        // that starts late finds the number already changed and joins the job without needing a
        // notification.
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait(lock, [&] { return stop_ || generation_ != seen; });
                if (stop_)
                    return;
                seen = generation_;
            }
            work();
        }
    }

    std::vector<std::thread> workers_;
    std::mutex m_;
    std::condition_variable cv_, done_;
    // Points at the argument of the current run() and has no meaning between jobs.
    const std::function<void(int)>* fn_ = nullptr;
    std::atomic<int> next_{0};
    int count_ = 0, pending_ = 0;
    uint64_t generation_ = 0;
    bool stop_ = false;
};

// One mixer track: its voices, inserts, fader, pan and send levels for the current block.
class TrackRunner {
public:
    // Keeps references into the score, which must outlive the runner, and expects events sorted by
    // start because render() walks them with a single index. The seed uses the track's name rather
    // than its index, so reordering tracks leaves their random numbers alone, while renaming one
    // changes them.
    TrackRunner(const Score& score, int index, std::vector<NoteEvent> events)
        : def_(score.tracks[size_t(index)]), patch_(score.instruments[size_t(def_.instrument)].patch),
          events_(std::move(events)), seed_(hashString(def_.name) ^ (score.seed * 0x9E3779B97F4A7C15ull))
    {
        for (const AutomationDef& a : score.automations) {
            if (a.track != index)
                continue;
            Lane lane;
            for (const auto& p : a.points)
                lane.points.push_back({score.beatToSample(p.beat), p.value, p.curve});
            lanes_[int(a.param)] = lane;
        }
        if (def_.chorus > 0)
            chorus_.setup(def_.chorusRate, def_.chorusDepth, def_.chorus, seed_ + 17);
        for (int c = 0; c < 2; ++c) {
            if (def_.lowcut > 0)
                low_[c].setup(def_.lowcut, 0.707);
            if (def_.highcut > 0)
                high_[c].setup(def_.highcut, 0.707);
        }
    }

    // Renders the voices into l and r, then passes the sum through chorus, width, filters and
    // fader. The block is cut at note starts so that a note begins on its exact sample: with pos
    // 4096, n 2048 and the next note at 5000, the voices run for 904 samples, the note is spawned,
    // and all run for the other 1144.
    void render(int64_t pos, int n)
    {
        l.assign(size_t(n), 0.0f);
        r.assign(size_t(n), 0.0f);
        // Not cleared: samples skipped while idle keep old send levels, but the mixer multiplies
        // those by a signal of zero.
        rev.resize(size_t(n));
        del.resize(size_t(n));
        int off = 0;
        while (off < n) {
            // Takes all notes due by now, so the notes of a chord start together. The next event
            // is then strictly later than off, which guarantees that the outer loop moves on.
            while (next_ < events_.size() && events_[next_].start <= pos + off)
                spawn(events_[next_++]);
            int end = n;
            if (next_ < events_.size())
                end = int(std::min<int64_t>(n, events_[next_].start - pos));
            for (size_t v = 0; v < voices_.size();) {
                if (voices_[v]->render(&l[size_t(off)], &r[size_t(off)], end - off)) {
                    ++v;
                } else {
                    // v stays put because the next voice slides into this slot. Erasing in place
                    // keeps the voices in order of age, which spawn() relies on to find the
                    // oldest.
                    voices_.erase(voices_.begin() + long(v));
                }
            }
            off = end;
        }
        const float width = float(def_.width);
        silent = true;
        for (int i = 0; i < n; ++i) {
            const int64_t t = pos + i;
            float a = l[size_t(i)], b = r[size_t(i)];
            // A track whose inserts have rung out skips them until its next note: the state is
            // cleared, so the first sample after the pause is computed exactly as from rest.
            if (idle_) {
                if (a == 0.0f && b == 0.0f)
                    continue;
                idle_ = false;
                quiet_ = 0;
                resetInserts();
                // The fader was not followed during the pause. Waking at sample 1003 evaluates it
                // at 992, the value a running track would have at that moment, instead of using
                // stale gains until 1008.
                faderAt(t);
            }
            silent = false;
            if (def_.chorus > 0)
                chorus_.process(a, b);
            if (width != 1.0f) {
                // Scales the difference between the channels and leaves their mean alone. For a =
                // 1, b = 0, a width of 0 gives 0.5 and 0.5, and a width of 2 gives 1.5 and -0.5.
                const float mid = 0.5f * (a + b), side = 0.5f * (a - b) * width;
                a = mid + side;
                b = mid - side;
            }
            if (def_.lowcut > 0) {
                a = float(low_[0].process(a, Svf::Highpass));
                b = float(low_[1].process(b, Svf::Highpass));
            }
            if (def_.highcut > 0) {
                a = float(high_[0].process(a, Svf::Lowpass));
                b = float(high_[1].process(b, Svf::Lowpass));
            }
            // Fader and pan are refreshed every 16 samples on the absolute sample clock.
            if ((t & 15) == 0 || i == 0)
                faderAt(t);
            // Has to come before l and r are overwritten below, as it looks at the raw voice sum
            // as well as the insert output. The fader is left out, so a track that is merely
            // turned down does not go idle.
            const bool quiet =
                l[size_t(i)] == 0.0f && r[size_t(i)] == 0.0f && std::fabs(a) < 1e-9f && std::fabs(b) < 1e-9f;
            // Counts consecutive quiet samples across blocks; one second of them puts the track to
            // rest, and a single louder sample starts the count again.
            quiet_ = quiet ? quiet_ + 1 : 0;
            if (quiet_ >= kSampleRate)
                idle_ = true;
            l[size_t(i)] = a * gl_;
            r[size_t(i)] = b * gr_;
            rev[size_t(i)] = rv_;
            del[size_t(i)] = dv_;
        }
    }

    // Fader, pan and send levels as evaluated at the last multiple of 16 samples up to t.
    void faderAt(int64_t t)
    {
        t &= ~int64_t(15);
        const Lane& gainL = lanes_[int(TrackParam::Gain)];
        const Lane& panL = lanes_[int(TrackParam::Pan)];
        const Lane& revL = lanes_[int(TrackParam::Reverb)];
        const Lane& delL = lanes_[int(TrackParam::Delay)];
        // A lane with points replaces the track's fixed setting altogether; the two are not added.
        const double gdb = gainL.empty() ? def_.gain : gainL.valueAt(t, cur_[0]);
        // Automation values may reach from -100 to 100 in the score, so the pan is limited here.
        const double pan = std::clamp(panL.empty() ? def_.pan : panL.valueAt(t, cur_[1]), -1.0, 1.0);
        const double g = dbToGain(gdb);
        // Constant-power panning scaled so that the centre has unity gain: pan 0 gives cos(45°) ·
        // √2 = 1 on both sides, while pan -1 gives about 1.414 on the left and 0 on the right.
        gl_ = float(g * std::cos((pan + 1.0) * kPi / 4.0) * std::sqrt(2.0));
        gr_ = float(g * std::sin((pan + 1.0) * kPi / 4.0) * std::sqrt(2.0));
        rv_ = float(revL.empty() ? def_.reverb : revL.valueAt(t, cur_[2]));
        dv_ = float(delL.empty() ? def_.delay : delL.valueAt(t, cur_[3]));
    }

    void resetInserts()
    {
        if (def_.chorus > 0)
            chorus_.setup(def_.chorusRate, def_.chorusDepth, def_.chorus, seed_ + 17);
        for (int c = 0; c < 2; ++c) {
            low_[c].reset();
            high_[c].reset();
        }
    }

    const TrackDef& def() const { return def_; }
    std::vector<float> l, r, rev, del;
    bool silent = true; // the whole block is exactly zero

private:
    // Lets at most four voices beyond poly exist while stolen ones fade. With poly 8 and 12 voices
    // present, the oldest is dropped at once and the new one makes 12 again.
    void spawn(const NoteEvent& e)
    {
        if (int(voices_.size()) >= def_.poly) {
            // Steal the oldest voice that is not already fading out.
            voices_.front()->steal();
            if (int(voices_.size()) >= def_.poly + 4)
                voices_.erase(voices_.begin());
        }
        const Lane* cut = lanes_[int(TrackParam::Cutoff)].empty() ? nullptr : &lanes_[int(TrackParam::Cutoff)];
        // Numbering the notes gives them different seeds that depend neither on the thread nor on
        // the block size, so a render can be repeated exactly.
        voices_.push_back(makeVoice(patch_, e, seed_ + 0x51ED27ull * ++spawned_, cut));
    }

    const TrackDef& def_;
    const Patch& patch_;
    std::vector<NoteEvent> events_;
    size_t next_ = 0;
    uint64_t seed_, spawned_ = 0;
    std::vector<std::unique_ptr<Voice>> voices_;
    Lane lanes_[5];
    // Cursors for the gain, pan, reverb and delay lanes. The cutoff lane is handed to the voices
    // instead and has none here.
    size_t cur_[4] = {0, 0, 0, 0};
    Chorus chorus_;
    Svf low_[2], high_[2];
    float gl_ = 1, gr_ = 1, rv_ = 0, dv_ = 0;
    bool idle_ = true; // nothing has sounded yet, or everything has rung out
    int64_t quiet_ = 0;
};

int threadCount(int requested)
{
    if (requested > 0)
        return std::min(requested, 64);
    // The library may report 0 when the number of cores is unknown; two threads are used then.
    const unsigned hc = std::thread::hardware_concurrency();
    return std::clamp(int(hc ? hc : 2), 1, 4); // more threads only add hand-over cost per block
}

} // namespace

// Only the track rendering is parallel. Ducking, summing and the effects run in a fixed order on
// the calling thread, so the thread count does not change the sums. Passing levels adds the
// metering and leaves the audio as it is.
Audio renderMix(const Score& score, int threads, int blockSize, std::vector<TrackLevel>* levels)
{
    flushDenormals();
    const int64_t total = score.lengthSamples;
    std::vector<std::vector<NoteEvent>> events = trackEvents(score);
    std::vector<std::unique_ptr<TrackRunner>> tracks;
    for (size_t i = 0; i < score.tracks.size(); ++i)
        tracks.push_back(std::make_unique<TrackRunner>(score, int(i), std::move(events[i])));
    const int key = score.sidechain.key.empty() ? -1 : score.trackIndex(score.sidechain.key);

    StereoDelay delay;
    delay.setup(score.delay, score.samplesPerBeat());
    Reverb reverb;
    reverb.setup(score.reverb);
    EnvelopeFollower follower;
    follower.setup(score.sidechain.attack, score.sidechain.release);

    Audio out;
    out.left.assign(size_t(total), 0.0f);
    out.right.assign(size_t(total), 0.0f);
    Pool pool(threadCount(threads));
    // Rounds down to a multiple of 16, but not below 16: 100 becomes 96 and 10 becomes 16.
    blockSize = std::max(16, blockSize / 16 * 16); // control updates fall on multiples of 16
    const size_t bs = size_t(blockSize);
    struct LevelAcc {
        double sumSq = 0, peak = 0, activeSq = 0, windowSq = 0;
        size_t activeN = 0;
    };
    std::vector<LevelAcc> acc(levels ? tracks.size() : 0);
    size_t windowN = 0;
    std::vector<float> duck(bs), revL(bs), revR(bs), delL(bs), delR(bs);
    for (int64_t pos = 0; pos < total; pos += blockSize) {
        const int n = int(std::min<int64_t>(blockSize, total - pos));
        // A task touches only its own runner, so the tasks need no locks between them. The mixer
        // below may read the buffers because run() returns after the last task.
        pool.run(int(tracks.size()), [&](int t) { tracks[size_t(t)]->render(pos, n); });
        // Ducking gain from the key track (the kick), shared by every ducked track.
        for (int i = 0; i < n; ++i) {
            double g = 1.0;
            if (key >= 0) {
                const TrackRunner& k = *tracks[size_t(key)];
                // The key is read after its fader and pan, so turning that track down also weakens
                // the ducking. It is read even when silent, since its zeros let the follower
                // release.
                const double env = follower.process(std::max(std::fabs(k.l[size_t(i)]), std::fabs(k.r[size_t(i)])));
                const double gr = compressorGainDb(gainToDb(env), score.sidechain.threshold, score.sidechain.ratio,
                                                   score.sidechain.knee);
                g = dbToGain(gr);
            }
            duck[size_t(i)] = float(g);
        }
        std::fill(revL.begin(), revL.end(), 0.0f);
        std::fill(revR.begin(), revR.end(), 0.0f);
        std::fill(delL.begin(), delL.end(), 0.0f);
        std::fill(delR.begin(), delR.end(), 0.0f);
        float* L = &out.left[size_t(pos)];
        float* R = &out.right[size_t(pos)];
        for (size_t ti = 0; ti < tracks.size(); ++ti) {
            const TrackRunner& t = *tracks[ti];
            if (t.silent)
                continue;
            const float d = float(t.def().duck);
            for (int i = 0; i < n; ++i) {
                // The track's duck setting blends between no ducking and all of it: with a shared
                // gain of 0.25 and duck at 0.5 the track gets 1 - 0.5 · 0.75 = 0.625.
                const float g = 1.0f - d * (1.0f - duck[size_t(i)]);
                const float a = t.l[size_t(i)] * g, b = t.r[size_t(i)] * g;
                if (levels) {
                    const double e = 0.5 * (double(a) * a + double(b) * b);
                    acc[ti].sumSq += e;
                    acc[ti].windowSq += e;
                    acc[ti].peak = std::max(acc[ti].peak, double(std::max(std::fabs(a), std::fabs(b))));
                }
                L[i] += a;
                R[i] += b;
                // The sends are taken after fader and ducking, so the effects fade and duck along
                // with the dry signal.
                revL[size_t(i)] += a * t.rev[size_t(i)];
                revR[size_t(i)] += b * t.rev[size_t(i)];
                delL[size_t(i)] += a * t.del[size_t(i)];
                delR[size_t(i)] += b * t.del[size_t(i)];
            }
        }
        if (levels) {
            windowN += size_t(n);
            // Windows end on block boundaries, at the first one that reaches a tenth of a second,
            // or at the end of the piece. A window counts as sounding when its mean square is
            // above 1e-8, which is -80 dB.
            if (windowN >= size_t(kSampleRate / 10) || pos + n >= total) {
                for (size_t ti = 0; ti < tracks.size(); ++ti) {
                    if (acc[ti].windowSq / double(windowN) > 1e-8)
                        acc[ti].activeSq += acc[ti].windowSq, acc[ti].activeN += windowN;
                    acc[ti].windowSq = 0.0;
                }
                windowN = 0;
            }
        }
        const float delayToReverb = float(score.delay.reverb);
        for (int i = 0; i < n; ++i) {
            float dl, dr, rl, rr;
            // The delay runs first because part of its output feeds the reverb. Both run even when
            // all tracks are silent, so that their tails ring out.
            delay.process(delL[size_t(i)], delR[size_t(i)], dl, dr);
            reverb.process(revL[size_t(i)] + dl * delayToReverb, revR[size_t(i)] + dr * delayToReverb, rl, rr);
            L[i] += dl + rl;
            R[i] += dr + rr;
        }
    }
    if (levels) {
        levels->assign(tracks.size(), TrackLevel{});
        // The 1e-20 keeps the logarithm finite and puts silence at -200 dB, the same value
        // TrackLevel starts with and keeps if no window was sounding.
        for (size_t ti = 0; ti < tracks.size(); ++ti) {
            (*levels)[ti].rmsDb = 10.0 * std::log10(acc[ti].sumSq / double(std::max<int64_t>(total, 1)) + 1e-20);
            (*levels)[ti].peakDb = gainToDb(acc[ti].peak);
            if (acc[ti].activeN)
                (*levels)[ti].activeRmsDb = 10.0 * std::log10(acc[ti].activeSq / double(acc[ti].activeN) + 1e-20);
        }
    }
    return out;
}

// Filters, ending fade, levelling, compression, then gain and limiting until the loudness fits.
// Both channels must have the same length. A silent mix returns early with only the filters and
// the ending applied.
MasterReport masterBus(const MasterSettings& m, Audio& audio, double ceilingOffset)
{
    MasterReport rep;
    auto& L = audio.left;
    auto& R = audio.right;
    Svf hl, hr, ll, lr;
    hl.setup(m.lowcut, 0.7071);
    hr.setup(m.lowcut, 0.7071);
    if (m.highcut > 0) {
        ll.setup(m.highcut, 0.7071);
        lr.setup(m.highcut, 0.7071);
    }
    for (size_t i = 0; i < L.size(); ++i) {
        L[i] = float(hl.process(L[i], Svf::Highpass));
        R[i] = float(hr.process(R[i], Svf::Highpass));
        if (m.highcut > 0) {
            L[i] = float(ll.process(L[i], Svf::Lowpass));
            R[i] = float(lr.process(R[i], Svf::Lowpass));
        }
    }
    if (m.endTo > 0) {
        const double from = m.endFrom * kSampleRate, to = m.endTo * kSampleRate;
        for (size_t i = size_t(std::max(0.0, from)); i < L.size(); ++i) {
            // Half a cosine from 1 to 0, then silence: an ending from 10 to 14 seconds has gain
            // 0.5 at 12. It comes before the loudness is measured, so the target applies to the
            // faded piece.
            const double x = (double(i) - from) / (to - from);
            const float g = x >= 1.0 ? 0.0f : float(0.5 + 0.5 * std::cos(kPi * x));
            L[i] *= g;
            R[i] *= g;
        }
    }
    rep.mixLufs = integratedLoudness(L, R);
    if (rep.mixLufs <= -69.0) { // silence: nothing to level
        rep.lufs = rep.mixLufs;
        rep.truePeakDb = truePeakDb(L, R);
        return rep;
    }
    // Brings the mix to a known loudness so that the compressor's threshold means the same for
    // quiet and loud mixes. A mix at -26 with preLufs at -20 is raised by 6 dB.
    const float pre = float(dbToGain(m.preLufs - rep.mixLufs));
    for (size_t i = 0; i < L.size(); ++i) {
        L[i] *= pre;
        R[i] *= pre;
    }
    compressStereo(L, R, m.glue);
    // Without clipping a pass only scales the signal, so the costly peak envelope is measured once
    // and scaled by g. Clipping reshapes the peaks, so that branch leaves this empty and uses the
    // limiter that measures for itself.
    const std::vector<float> peak = m.clip > 0 ? std::vector<float>() : truePeakEnvelope(L, R);
    const double ceiling = m.ceiling + ceilingOffset;
    double gainDb = m.lufs - integratedLoudness(L, R);
    Audio out;
    // Limiting takes away loudness, so the shortfall is added to the gain and the pass repeated: a
    // target of -14 that comes out at -14.5 gets 0.5 dB more. A pass starts from L and R again, so
    // limiting does not pile up. After eight passes the last result stands.
    for (int it = 0; it < 8; ++it) {
        const float g = float(dbToGain(gainDb));
        out.left.resize(L.size());
        out.right.resize(R.size());
        for (size_t i = 0; i < L.size(); ++i) {
            out.left[i] = L[i] * g;
            out.right[i] = R[i] * g;
        }
        if (m.clip > 0) {
            softClipStereo(out.left, out.right, dbToGain(ceiling + m.clip));
            limitStereo(out.left, out.right, ceiling, m.lookahead, m.release);
        } else {
            limitStereo(out.left, out.right, peak, g, ceiling, m.lookahead, m.release);
        }
        rep.lufs = integratedLoudness(out.left, out.right);
        rep.iterations = it + 1;
        rep.gainDb = gainDb;
        if (std::fabs(rep.lufs - m.lufs) < 0.03)
            break;
        gainDb += m.lufs - rep.lufs;
    }
    if (m.fadeOut > 0) {
        const size_t n = std::min(out.left.size(), size_t(m.fadeOut * kSampleRate));
        const size_t from = out.left.size() - n;
        for (size_t i = 0; i < n; ++i) {
            // Using i + 1 makes the last sample exactly zero. A fade longer than the piece was cut
            // to its length above, so it then covers the whole piece.
            const float g = float(0.5 + 0.5 * std::cos(kPi * double(i + 1) / double(n)));
            out.left[from + i] *= g;
            out.right[from + i] *= g;
        }
    }
    // The gain is smooth, so the result meets the ceiling to within a few hundredths of a dB;
    // a last pass on the output itself makes it exact where needed.
    rep.truePeakDb = truePeakDb(out.left, out.right);
    if (rep.truePeakDb > ceiling + 0.005) {
        limitStereo(out.left, out.right, ceiling, m.lookahead, m.release);
        rep.truePeakDb = truePeakDb(out.left, out.right);
    }
    // Measured again because the fade and the extra limiting can change the value found in the
    // loop.
    rep.lufs = integratedLoudness(out.left, out.right);
    audio = std::move(out);
    return rep;
}

// Without the master stage the report is left untouched, so the caller's values stay as they were.
Audio render(const Score& score, const RenderOptions& options, MasterReport* report)
{
    Audio a = renderMix(score, options.threads, options.blockSize);
    if (options.master) {
        MasterReport r = masterBus(score.master, a, options.ceilingOffset);
        if (report)
            *report = r;
    }
    return a;
}

} // namespace synth
