// Parameters read from files: every kind and value type, curve evaluation,
// transforms, products, matrix lists, change flags and record errors.

#include <cfloat>
#include <cmath>

#include "testutil.h"

using namespace plexatest;
using Plexa::Parameter;
using PsgWriter::ValueType;
using Quor::Managed;
using Quor::Matrix4;
using Quor::Vector2;
using Quor::Vector3;
using Quor::Vector4;

namespace {

// Reads the writer's scene with one drawable that binds parameter i as "p<i>";
// returns the parameters in table order.
std::vector<Managed<Parameter>> readAll(PsgWriter::Scene w)
{
    // The scene is taken by value, so the mesh and drawable added here do not reach the caller's
    // copy. Parameters are reached through the drawable's bindings, hence one binding for each.
    PsgWriter::Drawable d;
    for (size_t i = 0; i < w.Parameters().size(); ++i)
        d.Bindings.push_back({"p" + std::to_string(i), static_cast<int32_t>(i)});
    d.Mesh = w.AddMesh(triangleMesh());
    w.AddDrawable(d);
    Quor::Local<Plexa::Psg::Scene> scene = readScene(w);
    // These handles keep the parameters usable after the local scene is gone.
    std::vector<Managed<Parameter>> out(w.Parameters().size());
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_TRUE(scene->GetDrawable(0)->TryGet(wide(("p" + std::to_string(i)).c_str()), out[i]));
    return out;
}

// Checks the dynamic type as well as casting. The result is borrowed: it is valid only while the
// handle, or another reference, keeps the parameter alive.
template <class P> P* as(const Managed<Parameter>& p)
{
    P* typed = dynamic_cast<P*>(p.GetPointer());
    EXPECT_NE(typed, nullptr);
    return typed;
}

// Sixteen consecutive values from base, so matrixOf(10) holds 10 to 25. No two elements are equal,
// which makes a transposed or shifted read visible.
PsgWriter::Matrix matrixOf(float base)
{
    PsgWriter::Matrix m;
    for (int i = 0; i < 16; ++i)
        m[static_cast<size_t>(i)] = base + static_cast<float>(i);
    return m;
}

// Copies element by element without transposing: the file and Matrix4::m are expected to use the
// same order.
Matrix4 quorMatrix(const PsgWriter::Matrix& m)
{
    Matrix4 r;
    for (int i = 0; i < 16; ++i)
        r.m[i] = m[static_cast<size_t>(i)];
    return r;
}

void expectNear(const Matrix4& a, const Matrix4& b, float eps = 1e-6f)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], eps) << "element " << i;
}

// Puts a float at index 0 and a 3-vector at index 1, so the raw record itself is parameter 2.
// Bodies that contain references count on these positions.
std::string kindError(int8_t kind, const std::vector<uint8_t>& body)
{
    PsgWriter::Scene w;
    w.AddConstantFloat(1);
    w.AddConstantVector3(1, 2, 3);
    w.AddRawParameter(kind, body);
    return readError(w.Write());
}

} // namespace

TEST(PsgParameters, ConstantsOfEveryValueType)
{
    PsgWriter::Scene w;
    w.AddConstantFloat(1.5f);
    w.AddConstant(ValueType::Vector2, {1, -2});
    w.AddConstantVector3(3, 4, 5);
    w.AddConstantVector4(6, 7, 8, 9);
    w.AddConstantMatrix(matrixOf(10));
    auto p = readAll(w);
    ASSERT_EQ(p.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        // Parameters were added in the order of their type codes, 1 for a float up to 5 for a
        // matrix.
        EXPECT_EQ(p[i]->GetType(), i + 1);
        EXPECT_EQ(p[i]->GetKind(), Plexa::ParameterKindConstant);
        EXPECT_EQ(p[i]->GetElementType(), 0);
        EXPECT_FALSE(p[i]->IsAnimated());
        EXPECT_EQ(p[i]->GetStartTime(), 0.0);
        EXPECT_EQ(p[i]->GetEndTime(), 0.0);
        // A constant reports no change at whatever time is asked, including negative and very
        // large ones.
        for (double t : {0.0, 1.0, -5.0, 1e9})
            EXPECT_FALSE(p[i]->Update(t));
    }
    EXPECT_EQ(as<Plexa::FloatParameter>(p[0])->GetValue(), 1.5f);
    EXPECT_EQ(as<Plexa::Vector2Parameter>(p[1])->GetValue(), Vector2(1, -2));
    EXPECT_EQ(as<Plexa::Vector3Parameter>(p[2])->GetValue(), Vector3(3, 4, 5));
    EXPECT_EQ(as<Plexa::Vector4Parameter>(p[3])->GetValue(), Vector4(6, 7, 8, 9));
    EXPECT_EQ(as<Plexa::MatrixParameter>(p[4])->GetValue(), quorMatrix(matrixOf(10)));
}

TEST(PsgParameters, CurvesOfEveryValueType)
{
    PsgWriter::Scene w;
    // Each curve has keys at 1 and 3, so time 2 gives the plain average of the two values: 2 and 6
    // give 4 here.
    w.AddAnimated(ValueType::Float, {{1.0, {2}}, {3.0, {6}}});
    w.AddAnimated(ValueType::Vector2, {{1.0, {0, 10}}, {3.0, {4, 20}}});
    w.AddAnimated(ValueType::Vector3, {{1.0, {1, 1, 1}}, {3.0, {3, 5, 7}}});
    w.AddAnimated(ValueType::Vector4, {{1.0, {0, 0, 0, 0}}, {3.0, {2, 4, 6, 8}}});
    // Element i goes from i to 3 * i, so halfway it is 2 * i. These values are exact in float,
    // which allows comparing without a tolerance.
    PsgWriter::Key a{1.0, {}}, b{3.0, {}};
    for (int i = 0; i < 16; ++i) {
        a.Value.push_back(static_cast<float>(i));
        b.Value.push_back(static_cast<float>(3 * i));
    }
    w.AddAnimated(ValueType::Matrix, {a, b});
    auto p = readAll(w);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(p[i]->GetType(), i + 1);
        EXPECT_EQ(p[i]->GetKind(), Plexa::ParameterKindAnimated);
        EXPECT_TRUE(p[i]->IsAnimated());
        EXPECT_EQ(p[i]->GetStartTime(), 1.0);
        EXPECT_EQ(p[i]->GetEndTime(), 3.0);
        EXPECT_TRUE(p[i]->Update(2.0)); // halfway
    }
    auto* f = as<Plexa::AnimatedParameter<float, 1>>(p[0]);
    EXPECT_EQ(f->GetValue(), 4.0f);
    EXPECT_EQ(f->GetCurveKind(), 2);
    EXPECT_EQ(f->GetSpline()->Sample(3.0), 6.0f);
    EXPECT_EQ(as<Plexa::Vector2Parameter>(p[1])->GetValue(), Vector2(2, 15));
    EXPECT_EQ(as<Plexa::Vector3Parameter>(p[2])->GetValue(), Vector3(2, 3, 4));
    EXPECT_EQ(as<Plexa::Vector4Parameter>(p[3])->GetValue(), Vector4(1, 2, 3, 4));
    Matrix4 m = as<Plexa::MatrixParameter>(p[4])->GetValue();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m.m[i], 2.0f * i);
}

TEST(PsgParameters, FloatCurveUpdateAndChangeFlag)
{
    PsgWriter::Scene w;
    w.AddAnimated(ValueType::Float, {{0.0, {0}}, {2.0, {10}}});
    auto p = readAll(w);
    auto* f = as<Plexa::FloatParameter>(p[0]);
    // Starts at the first key, unchanged.
    EXPECT_EQ(f->GetValue(), 0.0f);
    // The value at time 0 is already the current one, so the first update sets no flag.
    EXPECT_FALSE(f->Update(0.0));
    EXPECT_TRUE(f->Update(1.0));
    EXPECT_EQ(f->GetValue(), 5.0f);
    EXPECT_TRUE(f->Update(1.0)); // the flag holds until reset
    f->ResetChanged();
    // With the flag cleared, the same time again is no change.
    EXPECT_FALSE(f->Update(1.0));
    // Times outside the keys hold the end values: 3 gives the last key's 10 and -1 the first key's
    // 0. The flag is not reset between these calls, so it is the values that show each update took
    // effect.
    EXPECT_TRUE(f->Update(3.0));
    EXPECT_EQ(f->GetValue(), 10.0f);
    EXPECT_TRUE(f->Update(-1.0));
    EXPECT_EQ(f->GetValue(), 0.0f);
    EXPECT_TRUE(f->Update(2.0));
    EXPECT_EQ(f->GetValue(), 10.0f);
}

TEST(PsgParameters, OneKeyCurveIsNotAnimated)
{
    PsgWriter::Scene w;
    // With a single key there is nothing to interpolate: start and end are both that key's time,
    // and its value holds before, at and after it.
    w.AddAnimated(ValueType::Vector3, {{4.0, {1, 2, 3}}});
    auto p = readAll(w);
    auto* v = as<Plexa::Vector3Parameter>(p[0]);
    EXPECT_FALSE(v->IsAnimated());
    EXPECT_EQ(v->GetStartTime(), 4.0);
    EXPECT_EQ(v->GetEndTime(), 4.0);
    for (double t : {0.0, 4.0, 100.0}) {
        v->Update(t);
        EXPECT_EQ(v->GetValue(), Vector3(1, 2, 3));
    }
}

TEST(PsgParameters, KeysAreEvaluatedInTimeOrder)
{
    PsgWriter::Scene w;
    // Out of order, with two keys at time 2 (the first read stays first).
    w.AddAnimated(ValueType::Float, {{4.0, {40}}, {2.0, {20}}, {0.0, {0}}, {2.0, {25}}, {3.0, {30}}});
    auto p = readAll(w);
    auto* f = as<Plexa::AnimatedParameter<float, 1>>(p[0]);
    auto* curve = dynamic_cast<Quor::KeyframedSpline<double, float>*>(f->GetSpline());
    ASSERT_NE(curve, nullptr);
    const double times[] = {0, 2, 2, 3, 4};
    const float values[] = {0, 20, 25, 30, 40};
    ASSERT_EQ(curve->GetKeyCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(curve->GetKey(i).Time, times[i]);
        EXPECT_EQ(curve->GetKey(i).Value, values[i]);
    }
    EXPECT_EQ(f->GetStartTime(), 0.0);
    EXPECT_EQ(f->GetEndTime(), 4.0);
    EXPECT_EQ(f->GetValue(), 0.0f); // the first key in time
    const struct {
        double t;
        float v;
    } samples[] = {{1, 10}, {2.5, 27.5f}, {3.5, 35}, {2, 25}, {0.5, 5}, {9, 40}};
    // The two keys at time 2 form a step. Time 1 interpolates towards the first of them (halfway
    // from 0 to 20 is 10), while 2 itself and 2.5 start from the second (25, and halfway from 25
    // to 30 is 27.5). Times also jump backwards, so evaluation must not rely on being called in
    // rising order.
    for (const auto& s : samples) {
        f->Update(s.t);
        EXPECT_FLOAT_EQ(f->GetValue(), s.v) << "at " << s.t;
    }
}

TEST(PsgParameters, TranslationAndScale)
{
    PsgWriter::Scene w;
    int t = w.AddConstantVector3(1, 2, 3);
    int s = w.AddConstantVector3(2, 3, 4);
    w.AddTranslation(t);
    w.AddScale(s);
    auto p = readAll(w);
    auto* tr = as<Plexa::MatrixParameter>(p[2]);
    auto* sc = as<Plexa::MatrixParameter>(p[3]);
    EXPECT_EQ(tr->GetType(), 5);
    EXPECT_EQ(tr->GetKind(), Plexa::ParameterKindTranslation);
    EXPECT_EQ(sc->GetKind(), Plexa::ParameterKindScale);
    // The translation sits in elements 12 to 14, the layout for points multiplied as row vectors
    // from the left.
    EXPECT_EQ(tr->GetValue(), Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1));
    EXPECT_EQ(sc->GetValue(), Matrix4(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1));
    EXPECT_FALSE(tr->IsAnimated());
    EXPECT_FALSE(tr->Update(1.0));
}

TEST(PsgParameters, TransformsFollowAnimatedReferences)
{
    PsgWriter::Scene w;
    // One vector feeds both transforms. At time 2 it is halfway, (1, 2, 3).
    int v = w.AddAnimated(ValueType::Vector3, {{1.0, {0, 0, 0}}, {3.0, {2, 4, 6}}});
    w.AddTranslation(v);
    w.AddScale(v);
    auto p = readAll(w);
    auto* tr = as<Plexa::MatrixParameter>(p[1]);
    auto* sc = as<Plexa::MatrixParameter>(p[2]);
    EXPECT_TRUE(tr->IsAnimated());
    EXPECT_EQ(tr->GetStartTime(), 1.0);
    EXPECT_EQ(sc->GetEndTime(), 3.0);
    EXPECT_TRUE(tr->Update(2.0));
    EXPECT_EQ(tr->GetValue().TransformPoint(Vector3(0, 0, 0)), Vector3(1, 2, 3));
    // The scale shares the vector, which is already at 2 and still flagged.
    EXPECT_TRUE(sc->Update(2.0));
    EXPECT_EQ(sc->GetValue().TransformPoint(Vector3(1, 1, 1)), Vector3(1, 2, 3));
    sc->ResetChanged(); // resets the shared vector
    // The translation was not reset itself. It reports no change because it goes by the flag of
    // the vector, which the scale has just cleared.
    EXPECT_FALSE(tr->Update(2.0));
}

TEST(PsgParameters, Rotation)
{
    PsgWriter::Scene w;
    int z = w.AddConstantVector3(0, 0, 1);
    // A quarter turn in radians. The float is not exactly half of pi, so the zeros in the matrix
    // come out only nearly zero and need the tolerance.
    int quarter = w.AddConstantFloat(1.5707964f);
    int zero = w.AddConstantFloat(0);
    int axis = w.AddConstantVector3(0.6f, 0, 0.8f);
    int angle = w.AddAnimated(ValueType::Float, {{2.0, {0}}, {6.0, {2}}});
    // The five inputs take indices 0 to 4, so the rotations are parameters 5, 6 and 7.
    w.AddRotation(z, quarter);
    w.AddRotation(axis, zero);
    w.AddRotation(axis, angle);
    auto p = readAll(w);
    auto* r = as<Plexa::MatrixParameter>(p[5]);
    EXPECT_EQ(r->GetKind(), Plexa::ParameterKindRotation);
    // The first row is the image of the x axis: (1, 0, 0) turns to (0, 1, 0).
    expectNear(r->GetValue(), Matrix4(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    EXPECT_FALSE(r->IsAnimated());
    // An angle of exactly 0 is the identity whatever the axis.
    EXPECT_EQ(as<Plexa::MatrixParameter>(p[6])->GetValue(), Matrix4());

    auto* moving = as<Plexa::MatrixParameter>(p[7]);
    EXPECT_TRUE(moving->IsAnimated());
    EXPECT_EQ(moving->GetStartTime(), 0.0); // the constant axis spans 0..0
    // The span is the union of both references: the smaller start of 0 and 2, and the larger end
    // of 0 and 6.
    EXPECT_EQ(moving->GetEndTime(), 6.0);
    EXPECT_TRUE(moving->Update(4.0));
    // Time 4 is halfway between the angle's keys at 2 and 6, which makes the angle 1 radian.
    expectNear(moving->GetValue(), Matrix4::RotationAxis(Vector3(0.6f, 0, 0.8f), 1.0f));
    // Rotating the axis itself leaves it in place.
    Vector3 onAxis = moving->GetValue().TransformVector(Vector3(0.6f, 0, 0.8f));
    EXPECT_NEAR(onAxis.x, 0.6f, 1e-6f);
    EXPECT_NEAR(onAxis.z, 0.8f, 1e-6f);
    moving->ResetChanged();
    EXPECT_FALSE(moving->Update(4.0));
}

TEST(PsgParameters, ProductTransformsBySecondThenFirst)
{
    PsgWriter::Scene w;
    // The inner call runs first, so each vector takes the index before its transform: vectors at 0
    // and 2, scale at 1, translation at 3, product at 4.
    int s = w.AddScale(w.AddConstantVector3(2, 2, 2));
    int t = w.AddTranslation(w.AddConstantVector3(1, 0, 0));
    w.AddProduct(s, t); // first: the scale, second: the translation
    auto p = readAll(w);
    auto* prod = as<Plexa::MatrixParameter>(p[4]);
    EXPECT_EQ(prod->GetKind(), Plexa::ParameterKindProduct);
    // (0,0,0) is moved to (1,0,0) first, then scaled to (2,0,0).
    EXPECT_EQ(prod->GetValue().TransformPoint(Vector3(0, 0, 0)), Vector3(2, 0, 0));
    // (1, 1, 1) moves to (2, 1, 1) and doubles to (4, 2, 2). The opposite order would give (3, 2,
    // 2).
    EXPECT_EQ(prod->GetValue().TransformPoint(Vector3(1, 1, 1)), Vector3(4, 2, 2));
    EXPECT_FALSE(prod->IsAnimated());
    EXPECT_FALSE(prod->Update(5.0));
}

TEST(PsgParameters, ProductUpdatesFromItsReferences)
{
    PsgWriter::Scene w;
    int v = w.AddAnimated(ValueType::Vector3, {{1.0, {1, 0, 0}}, {2.0, {3, 0, 0}}});
    int t = w.AddTranslation(v);
    int s = w.AddScale(w.AddConstantVector3(10, 10, 10));
    // Here the scale is second and so applies first, before the animated translation.
    w.AddProduct(t, s);
    auto p = readAll(w);
    auto* prod = as<Plexa::MatrixParameter>(p[4]);
    auto* vec = as<Plexa::Vector3Parameter>(p[0]);
    // Computed at creation from the first key.
    EXPECT_EQ(prod->GetValue().TransformPoint(Vector3(0, 0, 0)), Vector3(1, 0, 0));
    EXPECT_TRUE(prod->IsAnimated());
    // The start comes from the constant scale, which spans 0 to 0, not from the curve that begins
    // at 1.
    EXPECT_EQ(prod->GetStartTime(), 0.0);
    EXPECT_EQ(prod->GetEndTime(), 2.0);
    // The product starts at time 0: asking for 0 changes nothing.
    EXPECT_FALSE(prod->Update(0.0));
    EXPECT_TRUE(prod->Update(1.5));
    // At 1.5 the vector is (2, 0, 0), so the point scales to (10, 0, 0) and then moves to (12, 0,
    // 0).
    EXPECT_EQ(prod->GetValue().TransformPoint(Vector3(1, 0, 0)), Vector3(12, 0, 0));
    // Its flag is its own: resetting the product leaves the vector flagged.
    prod->ResetChanged();
    // No change even though the vector is still flagged. A product differs here from a translation
    // or scale, which pass on the flag of the vector they refer to.
    EXPECT_FALSE(prod->Update(1.5));
    EXPECT_TRUE(vec->Update(1.5));
    // A new time brings the references along and recomputes.
    EXPECT_TRUE(prod->Update(1.75));
    // Three quarters of the way from 1 to 3 is 2.5.
    EXPECT_EQ(prod->GetValue().TransformPoint(Vector3(0, 0, 0)), Vector3(2.5f, 0, 0));
}

TEST(PsgParameters, MatrixListWithoutBindings)
{
    PsgWriter::Scene w;
    w.AddMatrixList({matrixOf(0), matrixOf(100), matrixOf(-5)}, {});
    w.AddMatrixList({}, {});
    auto p = readAll(w);
    auto* list = as<Plexa::MatrixListParameter>(p[0]);
    EXPECT_EQ(list->GetType(), 7);
    EXPECT_EQ(list->GetKind(), 8);
    EXPECT_EQ(list->GetElementType(), 5);
    EXPECT_FALSE(list->IsAnimated());
    EXPECT_FALSE(list->Update(1.0));
    // With no bindings there are no times to combine, and the start comes out above the end.
    // Callers must not treat the pair as a range without checking IsAnimated first.
    EXPECT_EQ(list->GetStartTime(), DBL_MAX);
    EXPECT_EQ(list->GetEndTime(), DBL_MIN);
    Plexa::MatrixList value = list->GetValue();
    ASSERT_EQ(value.Count(), 3);
    EXPECT_EQ(value[0], quorMatrix(matrixOf(0)));
    EXPECT_EQ(value[1], quorMatrix(matrixOf(100)));
    EXPECT_EQ(value[2], quorMatrix(matrixOf(-5)));
    EXPECT_EQ(as<Plexa::MatrixListParameter>(p[1])->GetValue().Count(), 0);
}

TEST(PsgParameters, MatrixListFollowsItsBindings)
{
    PsgWriter::Scene w;
    int a = w.AddTranslation(w.AddAnimated(ValueType::Vector3, {{1.0, {0, 0, 0}}, {3.0, {2, 0, 0}}}));
    int b = w.AddConstantMatrix(matrixOf(50));
    int c = w.AddScale(w.AddAnimated(ValueType::Vector3, {{-2.0, {1, 1, 1}}, {2.0, {3, 3, 3}}}));
    // Each pair is the list entry to replace, then the index of the parameter that supplies it.
    // Pairs need not be sorted, and entry 1 has none, so it keeps its stored matrix.
    w.AddMatrixList({matrixOf(0), matrixOf(10), matrixOf(20), matrixOf(30)}, {{2, a}, {0, b}, {3, c}});
    auto p = readAll(w);
    auto* list = as<Plexa::MatrixListParameter>(p[5]);
    EXPECT_TRUE(list->IsAnimated());
    EXPECT_EQ(list->GetBindings().Count(), 3);
    // Combined over the bound parameters: the earliest start is -2, from the scale, and the latest
    // end is 3, from the translation.
    EXPECT_EQ(list->GetStartTime(), -2.0);
    EXPECT_EQ(list->GetEndTime(), 3.0);
    // Entries stay as read until a bound parameter reports a change; the constant never does.
    EXPECT_EQ(list->GetValue()[2], quorMatrix(matrixOf(20)));
    EXPECT_TRUE(list->Update(2.0));
    Plexa::MatrixList v = list->GetValue();
    // Entry 0 is bound to the constant matrixOf(50) but still shows its stored matrix, since a
    // constant never reports the change that would copy it in.
    EXPECT_EQ(v[0], quorMatrix(matrixOf(0)));
    EXPECT_EQ(v[1], quorMatrix(matrixOf(10)));
    // At time 2 the translation's vector is halfway between its keys, while the scale's vector has
    // reached its last key.
    EXPECT_EQ(v[2], Matrix4::Translation(1, 0, 0));
    EXPECT_EQ(v[3], Matrix4::Scaling(3, 3, 3));
    // Still flagged: the same time reports the change again; after a reset it does not.
    EXPECT_TRUE(list->Update(2.0));
    list->ResetChanged();
    EXPECT_FALSE(list->Update(2.0));
}

TEST(PsgParameters, MatrixListBindingErrors)
{
    // The pairs refer to the scene built below: parameter 0 is a vector, parameter 1 a
    // translation, and the list has two entries. In order, the cases bind an entry twice, bind
    // past the end, bind a negative entry, name a parameter that is not a matrix, and name one
    // that does not exist.
    struct Case {
        std::vector<std::pair<int32_t, int32_t>> bindings;
        const char* error;
    } cases[] = {
        {{{0, 1}, {0, 1}}, "HashMap::Add(): Map already contains the given key"},
        {{{2, 1}}, "Index out of bounds"},
        {{{-1, 1}}, "Index out of bounds"},
        {{{0, 0}}, "Unexpected Parameter Type: 3 @ Plexa::Psg::Reader::ReadParameterIndex"},
        {{{0, 5}}, "Index out of bounds"},
    };
    for (const Case& c : cases) {
        PsgWriter::Scene w;
        int v = w.AddConstantVector3(1, 2, 3);
        w.AddTranslation(v);
        w.AddMatrixList({matrixOf(0), matrixOf(1)}, c.bindings);
        std::string e = readError(w.Write());
        // Only the start is compared, so that anything following the message does not matter.
        EXPECT_EQ(e.substr(0, std::strlen(c.error)), c.error);
    }
}

TEST(PsgParameters, UnsupportedRecords)
{
    // The body is the record's bytes after its kind, with references as 4-byte little-endian
    // indices into the parameters set up by kindError.
    struct Case {
        int8_t kind;
        std::vector<uint8_t> body;
        const char* error;
    } cases[] = {
        {6, {}, "Unsupported Parmeter type 6"},
        {0, {}, "Unsupported Parmeter type 0"},
        {9, {}, "Unsupported Parmeter type 9"},
        {-3, {}, "Unsupported Parmeter type -3"},
        {1, {0}, "Unsupported Parmeter type 1"},
        {1, {6}, "Unsupported Parmeter type 1"},
        {1, {7}, "Unsupported Parmeter type 1"},
        {2, {1, 1, 1, 0, 0, 0}, "Unsupported Parmeter type 2"},
        {2, {2, 7, 1, 0, 0, 0}, "Unsupported Parmeter type 2"},
        {2, {2, 0, 1, 0, 0, 0}, "Unsupported Parmeter type 2"},
        {8, {4, 0, 0, 0, 0, 0, 0, 0, 0}, "Unsupported Parmeter type 8"},
        // References by value type: 0 is a float, 1 a 3-vector.
        {3, {0, 0, 0, 0}, "Unexpected Parameter Type: 1"},
        {5, {0, 0, 0, 0}, "Unexpected Parameter Type: 1"},
        {4, {1, 0, 0, 0, 1, 0, 0, 0}, "Unexpected Parameter Type: 3"},
        {4, {0, 0, 0, 0, 0, 0, 0, 0}, "Unexpected Parameter Type: 1"},
        {7, {1, 0, 0, 0, 1, 0, 0, 0}, "Unexpected Parameter Type: 3"},
        {3, {2, 0, 0, 0}, "Index out of bounds"},
    };
    for (const Case& c : cases) {
        // Kind 3 with reference 2 names the record itself, which is not yet in the table while it
        // is being read, so the index is out of bounds.
        std::string e = kindError(c.kind, c.body);
        // rfind with position 0 can match only at the start, which makes this a prefix test. Wrong
        // reference types are reported by the function that resolves indices, unsupported records
        // by the one that reads the whole parameter.
        const bool reference = std::string(c.error).rfind("Unexpected", 0) == 0;
        const char* function =
            reference ? "Plexa::Psg::Reader::ReadParameterIndex" : "Plexa::Psg::Reader::ReadParameter";
        // 19 is the length of the expected text; whatever follows it is ignored. The kind is cast
        // to int for the output because an int8_t would print as a character.
        if (std::string(c.error) == "Index out of bounds")
            EXPECT_EQ(e.substr(0, 19), c.error) << int(c.kind);
        else
            EXPECT_EQ(e, std::string(c.error) + " @ " + function) << int(c.kind);
    }
}

TEST(PsgParameters, ProductOfMatrixListIsRejected)
{
    PsgWriter::Scene w;
    int m = w.AddConstantMatrix(PsgWriter::IdentityMatrix());
    int list = w.AddMatrixList({PsgWriter::IdentityMatrix()}, {});
    w.AddProduct(m, list);
    // A matrix list has type 7, not the matrix type 5, so it cannot stand in for a matrix even
    // with a single entry. readMessage gives the text without the function name that readError
    // includes.
    EXPECT_EQ(readMessage(w.Write()), "Unexpected Parameter Type: 7");
}

TEST(PsgParameters, ObjectsBuiltInCode)
{
    // The same classes without a file: a curve and the transforms over it.
    Quor::Local<Quor::LinearSpline<double, Vector3>> curve(new Quor::LinearSpline<double, Vector3>());
    curve->AddKey(0.0, Vector3(0, 0, 0));
    curve->AddKey(1.0, Vector3(0, 0, 4));
    Quor::Local<Plexa::AnimatedParameter<Vector3, 3>> axis(new Plexa::AnimatedParameter<Vector3, 3>(curve.Get()));
    // One reference is the local handle's and the other the parameter's, so the parameter shares
    // the curve instead of copying it. The rotation holds its axis in the same way.
    EXPECT_EQ(curve->GetRefCount(), 2);
    Quor::Local<Plexa::ConstantParameter<float, 1>> angle(new Plexa::ConstantParameter<float, 1>(3.1415927f));
    Quor::Local<Plexa::RotationParameter> r(new Plexa::RotationParameter(axis.Get(), angle.Get()));
    EXPECT_EQ(axis->GetRefCount(), 2);
    // A quarter of the way from (0, 0, 0) to (0, 0, 4) is the unit z axis, so the result can be
    // compared with RotationZ.
    EXPECT_TRUE(r->Update(0.25)); // axis (0, 0, 1)
    expectNear(r->GetValue(), Matrix4::RotationZ(3.1415927f));
    // Null references must be refused at construction, before any update could use them.
    EXPECT_THROW(Plexa::TranslationParameter t(nullptr), Quor::NullPointerException);
    EXPECT_THROW(Plexa::ProductParameter p(nullptr, nullptr), Quor::NullPointerException);
}
