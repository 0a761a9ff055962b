/*
 * Checks Quor's random generator, matrices, vectors and linear splines against values worked out
 * by hand or recomputed in the test. Many float comparisons are exact, so the order of additions
 * and multiplications in the library is part of what is tested. Random results depend on how many
 * draws came before, which makes the order of calls within a test significant. Splines likewise
 * keep a search cursor between lookups, so their tests sample times out of order on purpose.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "quor/math.h"

using namespace Quor;

TEST(Random, SharedGeneratorStartsInTheSeedOneState)
{
    // This holds only while nothing in the test program has drawn from the shared generator before
    // this test runs.
    EXPECT_EQ(SharedRandom.z, 1u);
    EXPECT_EQ(SharedRandom.w, 2u);
}

TEST(Random, FirstStepFromTheStartingState)
{
    Random r;
    // The result joins the two state words after the step: 36969 * 65536 + 36000 = 2422836384.
    EXPECT_EQ(r.Next(), 2422836384u);
    EXPECT_EQ(r.z, 36969u);
    EXPECT_EQ(r.w, 36000u);
    Random one(1);
    // Seed 1 gives the same state as the default constructor, and NextFloat divides the draw by
    // 2^32.
    EXPECT_EQ(one.NextFloat(), static_cast<float>(2422836384.0 / 4294967296.0));
}

TEST(Random, KnownSequenceAfterSeeding)
{
    Random r(43981);
    EXPECT_EQ(r.Next(), 4131718240u);
    EXPECT_EQ(r.Next(), 3652832560u);
    EXPECT_EQ(r.Next(), 3617472563u);
    // Three draws are done and this skips 996 more, so the value checked next is the thousandth.
    for (int i = 3; i < 999; ++i)
        r.Next();
    EXPECT_EQ(r.Next(), 2413594866u);

    r.SetSeed(7);
    EXPECT_EQ(r.NextFloat(), 0.9487487077713013f);
    EXPECT_EQ(r.NextFloat(), 0.10682344436645508f);
    EXPECT_EQ(r.NextFloat(), 0.9022537469863892f);
    // Reseeding restarts the sequence, so the signed values come from the same draws as above,
    // mapped by 2 * f - 1: 0.94875 becomes 0.8975.
    r.SetSeed(7);
    EXPECT_EQ(r.NextSignedFloat(), 0.8974974751472473f);
    EXPECT_EQ(r.NextSignedFloat(), -0.7863531112670898f);
    EXPECT_EQ(r.NextSignedFloat(), 0.8045075535774231f);
    r.SetSeed(5);
    EXPECT_EQ(r.NextInt(10), 8);
    EXPECT_EQ(r.NextInt(3), 1);
    EXPECT_EQ(r.NextInt(1000), 371);
    // As an int this bound is negative, yet it still yields an ordinary positive result.
    EXPECT_EQ(r.NextInt(static_cast<int>(2147483649u)), 1454611166);
    EXPECT_EQ(r.NextInt(7), 5);
}

TEST(Random, SeedZeroActsAsOne)
{
    Random a, b;
    a.SetSeed(0);
    b.SetSeed(1);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(a.Next(), b.Next());
}

TEST(Random, NextVector3DrawsZFirst)
{
    for (uint32_t seed : {1u, 77u, 43981u}) {
        Random a(seed), b(seed);
        // Initialisers in one declaration run from left to right, so the draw order is fixed. As
        // arguments of a single call their order would be unspecified.
        float first = b.NextSignedFloat(), second = b.NextSignedFloat(), third = b.NextSignedFloat();
        Vector3t<float> v = a.NextVector3();
        EXPECT_EQ(v.x, third);
        EXPECT_EQ(v.y, second);
        EXPECT_EQ(v.z, first);
        // Equal state afterwards shows that NextVector3 used exactly three draws.
        EXPECT_EQ(a.z, b.z);
    }
}

TEST(Random, RangesHold)
{
    Random r(12345);
    for (int i = 0; i < 20000; ++i) {
        int n = r.NextInt(10);
        EXPECT_TRUE(n >= 0 && n < 10);
        float f = r.NextFloat(0.05f, 0.25f);
        // The upper end is included for floats, unlike NextInt: a draw close to 2^32 rounds to
        // 1.0f when converted.
        EXPECT_TRUE(f >= 0.05f && f <= 0.25f);
        float s = r.NextSignedFloat();
        EXPECT_TRUE(s >= -1.0f && s <= 1.0f);
    }
    // The range form is min + r * 2^-32 * (max - min).
    Random a(99), b(99);
    double u = b.Next() / 4294967296.0;
    // The expected value is computed in double, so float rounding near 280 needs a tolerance.
    EXPECT_NEAR(a.NextFloat(40.0f, 280.0f), 40.0 + u * 240.0, 1e-4);
}

TEST(Matrix, ProductOperationAppliesItsArgumentFirst)
{
    Matrix4 t = Matrix4::Translation(1, 2, 3);
    Matrix4 s = Matrix4::Scaling(2, 3, 4);
    // Translate first, then scale: (1,1,1) -> (2,3,4) -> (4,9,16).
    Matrix4 ts = s.Product(t);
    Vector3 p = ts.TransformPoint(Vector3(1, 1, 1));
    EXPECT_EQ(p, Vector3(4, 9, 16));
    EXPECT_EQ(ts, t * s);
    // Elements 12 to 14 hold the translation. It was applied first, so it gets scaled as well: 1 *
    // 2, 2 * 3 and 3 * 4.
    EXPECT_EQ(ts[12], 2.0f);
    EXPECT_EQ(ts[13], 6.0f);
    EXPECT_EQ(ts[14], 12.0f);
    // The other order scales first.
    EXPECT_EQ(t.Product(s).TransformPoint(Vector3(1, 1, 1)), Vector3(3, 5, 7));
}

TEST(Matrix, ProductSumsInOrder)
{
    Matrix4 a, b;
    for (int i = 0; i < 16; ++i) {
        // Most of these values have no exact float form, so adding the products in another order
        // could change the last bits and fail the comparison.
        a[i] = 0.1f * static_cast<float>(i + 1);
        b[i] = 1.0f / static_cast<float>(i + 3);
    }
    Matrix4 p = a * b;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = a(i, 0) * b(0, j);
            sum += a(i, 1) * b(1, j);
            sum += a(i, 2) * b(2, j);
            sum += a(i, 3) * b(3, j);
            EXPECT_EQ(p(i, j), sum);
        }
    EXPECT_EQ(b.Product(a), p);
}

TEST(Matrix, AxisAngleRotation)
{
    // With angle 0, c is 1 and h is 0, so the axis drops out and the identity is exact.
    EXPECT_EQ(Matrix4::RotationAxis(Vector3(1, 2, 3), 0.0f), Matrix4::Identity());
    const float x = 1, y = 2, z = 3, a = 0.5f;
    const float c = std::cos(a), s = std::sin(a), h = 1 - c;
    // The axis goes into the formula as given, with no scaling to unit length. A caller who wants
    // a pure rotation has to normalise it first.
    Matrix4 m = Matrix4::RotationAxis(Vector3(x, y, z), a); // not normalised
    const float expected[16] = {c + h * x * x,
                                h * x * y + z * s,
                                h * x * z - y * s,
                                0,
                                h * x * y - z * s,
                                c + h * y * y,
                                h * y * z + x * s,
                                0,
                                h * x * z + y * s,
                                h * y * z - x * s,
                                c + h * z * z,
                                0,
                                0,
                                0,
                                0,
                                1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m[i], expected[i]) << i;
    // About z by a quarter turn, x goes to y (row vectors).
    Vector3 r = Matrix4::RotationZ(1.5707964f).TransformPoint(Vector3(1, 0, 0));
    // A float cannot hold a quarter turn exactly, so the cosine is tiny but not zero.
    EXPECT_NEAR(r.x, 0, 1e-6);
    EXPECT_NEAR(r.y, 1, 1e-6);
    Vector3 q = Matrix4::RotationX(1.5707964f).TransformPoint(Vector3(0, 1, 0));
    EXPECT_NEAR(q.z, 1, 1e-6);
}

TEST(Matrix, InverseUndoesTheTransform)
{
    // The axis is normalised here because RotationAxis does not do it.
    Matrix4 m = Matrix4::RotationAxis(Normalize(Vector3(1, 1, 0)), 0.7f) * Matrix4::Translation(3, -2, 5);
    Matrix4 id = m * m.Inverse();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(id[i], Matrix4::Identity()[i], 1e-5) << i;
    // A zero matrix has no inverse; the zero matrix comes back instead of the result of dividing
    // by a zero determinant.
    EXPECT_EQ(Matrix4::Zero().Inverse(), Matrix4::Zero());
}

TEST(Vector, Arithmetic)
{
    Vector3 a(1, 2, 3), b(4, 5, 6);
    EXPECT_EQ(a + b, Vector3(5, 7, 9));
    EXPECT_EQ(b - a, Vector3(3, 3, 3));
    EXPECT_EQ(a * 2.0f, Vector3(2, 4, 6));
    EXPECT_EQ(Dot(a, b), 32.0f);
    EXPECT_EQ(Cross(Vector3(1, 0, 0), Vector3(0, 1, 0)), Vector3(0, 0, 1));
    EXPECT_FLOAT_EQ(Length(Normalize(b)), 1.0f);
    // A zero vector has no direction, and it must stay zero rather than turn into NaN.
    EXPECT_EQ(Normalize(Vector3()), Vector3());
    static_assert(sizeof(Vector4t<char>) == 4, "packed");
    static_assert(sizeof(Vector2t<short>) == 4, "packed");
    static_assert(sizeof(Vector3) == 12, "packed");
}

TEST(Spline, LinearSamplingClampsAtTheEnds)
{
    LinearSpline<double, float> s;
    s.AddKey(1.0, 0.0f);
    s.AddKey(3.0, 10.0f);
    // The value rises by 5 per unit of time, so 2.5 gives (2.5 - 1) * 5 = 7.5. The last two times
    // step backwards, so the search has to go both ways.
    const double times[] = {0.0, 1.0, 2.0, 2.5, 3.0, 4.0, 1.5, 0.5};
    const float values[] = {0.0f, 0.0f, 5.0f, 7.5f, 10.0f, 10.0f, 2.5f, 0.0f};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(s.Sample(times[i]), values[i]) << times[i];
    EXPECT_EQ(s.GetStartTime(), 1.0);
    EXPECT_EQ(s.GetEndTime(), 3.0);
    EXPECT_EQ(s.GetFirstValue(), 0.0f);
    EXPECT_EQ(s.GetLastValue(), 10.0f);
}

TEST(Spline, SamplesVectorsAndMatrices)
{
    LinearSpline<double, Vector3> v;
    v.AddKey(0.0, Vector3(0, 0, 0));
    v.AddKey(2.0, Vector3(2, 4, 8));
    EXPECT_EQ(v.Sample(0.5), Vector3(0.5f, 1, 2));
    LinearSpline<double, Matrix4> m;
    m.AddKey(0.0, Matrix4::Translation(0, 0, 0));
    m.AddKey(1.0, Matrix4::Translation(4, 0, 0));
    // Matrices are blended element by element: a quarter of the way from 0 to 4 is 1.
    EXPECT_EQ(m.Sample(0.25)[12], 1.0f);
    LinearSpline<double, float> single;
    single.AddKey(5.0, 3.0f);
    EXPECT_EQ(single.Sample(0.0), 3.0f);
    EXPECT_EQ(single.Sample(9.0), 3.0f);
}

TEST(Spline, KeysAreSortedWithEqualTimesInInsertionOrder)
{
    LinearSpline<double, float> s;
    s.AddKey(3.0, 30.0f);
    s.AddKey(1.0, 10.0f);
    s.AddKey(2.0, 20.0f);
    // A new key goes behind existing keys with the same time, so the values at time 2 stay 20, 21,
    // 22.
    s.AddKey(2.0, 21.0f);
    s.AddKey(0.5, 5.0f);
    s.AddKey(2.0, 22.0f);
    const double times[] = {0.5, 1, 2, 2, 2, 3};
    const float values[] = {5, 10, 20, 21, 22, 30};
    ASSERT_EQ(s.GetKeyCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(s.GetKey(i).Time, times[i]);
        EXPECT_EQ(s.GetKey(i).Value, values[i]);
    }
}

TEST(Spline, CursorSearchInBothDirections)
{
    LinearSpline<double, float> s;
    // With no keys a search can answer -1, but Sample and GetStartTime have no value to return and
    // must raise.
    EXPECT_EQ(s.FindKey(1.0), -1);
    EXPECT_THROW(s.Sample(1.0), IndexOutOfBoundsException);
    EXPECT_THROW(s.GetStartTime(), IndexOutOfBoundsException);
    for (int i = 0; i < 10; ++i)
        s.AddKey(i, static_cast<float>(i));
    struct Case {
        double time;
        int key;
    };
    // The answer is the last key at or before the time: 4.9 gives 4, 2.99 gives 2, 100 gives 9,
    // and a time before the first key gives -1. The order makes the cursor jump forwards and
    // backwards.
    const Case cases[] = {{0.0, 0}, {0.5, 0}, {1.0, 1},  {4.2, 4},   {4.9, 4}, {9.0, 9},  {100.0, 9},
                          {8.5, 8}, {3.0, 3}, {2.99, 2}, {-1.0, -1}, {7.0, 7}, {-0.5, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(s.FindKey(c.time), c.key) << c.time;
    EXPECT_EQ(s.GetCursor(), 0); // left at 0 after a time before the first key
    // NaN compares false with every number, so the search must still end and report no key. It is
    // tried from the start and again after the cursor has moved.
    EXPECT_EQ(s.FindKey(std::numeric_limits<double>::quiet_NaN()), -1);
    s.FindKey(5.5);
    EXPECT_EQ(s.FindKey(std::numeric_limits<double>::quiet_NaN()), -1);
    EXPECT_EQ(s.FindKey(6.0), 6); // still searches correctly afterwards
    s.ClearKeys();
    // A cursor kept from before the clear must not be used to read a key that is gone.
    EXPECT_EQ(s.FindKey(6.0), -1);
}
