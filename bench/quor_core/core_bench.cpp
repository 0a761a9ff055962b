// Costs of the core library's hot paths: interning names, selector-keyed lookups,
// string hashing, the random generator and spline sampling.

#include <benchmark/benchmark.h>

#include "quor/hashmap.h"
#include "quor/math.h"
#include "quor/selector.h"

using namespace Quor;

static void SelectorFromLiteral(benchmark::State& state)
{
    // Interns the name before timing starts, so the loop measures finding a known name and not its
    // first insertion.
    Selector("WorldViewProj");
    for (auto _ : state)
        benchmark::DoNotOptimize(Selector("WorldViewProj"));
}
BENCHMARK(SelectorFromLiteral);

static void SelectorFromString(benchmark::State& state)
{
    // Built outside the loop, which keeps the string's own construction out of the measured time.
    String name("WorldViewProj");
    for (auto _ : state)
        benchmark::DoNotOptimize(Selector(name));
}
BENCHMARK(SelectorFromString);

static void SelectorMapGet(benchmark::State& state)
{
    HashMap<Selector, int> map;
    Selector keys[64];
    for (int i = 0; i < 64; ++i) {
        // The selectors are made ahead of time, so the loop times lookups alone. It walks the 64
        // keys in turn, and the mask brings index 64 back to 0.
        keys[i] = Selector(String("param") + String(i));
        map.Add(keys[i], i);
    }
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(map.Get(keys[i++ & 63]));
}
BENCHMARK(SelectorMapGet);

static void StringHash(benchmark::State& state)
{
    String s("CameraPosition");
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Hash());
}
BENCHMARK(StringHash);

static void RandomNextVector3(benchmark::State& state)
{
    Random r(43981);
    for (auto _ : state)
        benchmark::DoNotOptimize(r.NextVector3());
}
BENCHMARK(RandomNextVector3);

static void LinearSplineAdvancing(benchmark::State& state)
{
    LinearSpline<double, Vector3> s;
    // Keys lie 0.5 apart, the last at 499.5.
    for (int i = 0; i < 1000; ++i)
        s.AddKey(i * 0.5, Vector3(float(i), 0, 0));
    double t = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.Sample(t));
        // Time moves forward in sixtieths, as in playback, so about 30 samples fall between two
        // keys before it wraps past 500.
        t += 1.0 / 60.0;
        if (t > 500)
            t = 0;
    }
}
BENCHMARK(LinearSplineAdvancing);

static void MatrixProduct(benchmark::State& state)
{
    Matrix4 a = Matrix4::RotationAxis(Vector3(0.3f, 0.5f, 0.8f), 0.7f), b = Matrix4::Translation(1, 2, 3);
    for (auto _ : state) {
        // The result feeds the next product, so the multiplication cannot be done once and reused.
        a = a * b;
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(MatrixProduct);
