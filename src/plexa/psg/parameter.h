#pragma once
// Scene parameters: constants, linear curves over time, transforms built from
// other parameters and lists of matrices. Parameters form a graph through counted
// references; Update(time) brings a parameter and everything it depends on to
// that time and reports whether its value changed since ResetChanged().

#include <cfloat>

#include "quor/hashmap.h"
#include "quor/list.h"
#include "quor/matrix.h"
#include "quor/object.h"
#include "quor/spline.h"
#include "quor/stream.h"
#include "quor/vector.h"

namespace Plexa {

// Value types (GetType) and kinds (GetKind, also the record byte in a scene file).
enum ParameterValueType {
    ParameterValueFloat = 1,
    ParameterValueVector2 = 2,
    ParameterValueVector3 = 3,
    ParameterValueVector4 = 4,
    ParameterValueMatrix = 5,
    ParameterValueMatrixList = 7
};

enum ParameterKind {
    ParameterKindConstant = 1,
    ParameterKindAnimated = 2,
    ParameterKindTranslation = 3,
    ParameterKindRotation = 4,
    ParameterKindScale = 5,
    ParameterKindProduct = 7,
    ParameterKindMatrixList = 8
};

// The curve kind of animated parameters: linear interpolation between keys.
const int CurveKindLinear = 2;

class Parameter : public Quor::Object {
public:
    virtual int GetType() const = 0;
    virtual int GetKind() const = 0;
    // Type of the elements of a list value; 0 for single values.
    virtual int GetElementType() const { return 0; }
    virtual bool IsAnimated() const = 0;
    // Brings the value to time; true when it changed since the flag was last reset.
    virtual bool Update(double time) = 0;
    virtual void ResetChanged() = 0;
    virtual double GetStartTime() const = 0;
    virtual double GetEndTime() const = 0;
};

// A parameter whose value is a T; N is its value type.
template <class T, int N> class ParameterT : public Parameter {
public:
    typedef T ValueType;
    enum { Type = N };

    int GetType() const override { return N; }
    virtual T GetValue() const = 0;
};

typedef ParameterT<float, ParameterValueFloat> FloatParameter;
typedef ParameterT<Quor::Vector2t<float>, ParameterValueVector2> Vector2Parameter;
typedef ParameterT<Quor::Vector3t<float>, ParameterValueVector3> Vector3Parameter;
typedef ParameterT<Quor::Vector4t<float>, ParameterValueVector4> Vector4Parameter;
typedef ParameterT<Quor::Matrix4t<float>, ParameterValueMatrix> MatrixParameter;
typedef Quor::List<Quor::Matrix4t<float>> MatrixList;

template <class T, int N> class ConstantParameter : public ParameterT<T, N> {
public:
    explicit ConstantParameter(const T& value) : mValue(value) {}

    int GetKind() const override { return ParameterKindConstant; }
    bool IsAnimated() const override { return false; }
    bool Update(double) override { return false; }
    void ResetChanged() override {}
    double GetStartTime() const override { return 0.0; }
    double GetEndTime() const override { return 0.0; }
    T GetValue() const override { return mValue; }

private:
    T mValue;
};

// A value following a keyframed curve (linear interpolation between its keys).
// The curve must hold at least one key; the value starts at the first key's
// value and time.
template <class T, int N> class AnimatedParameter : public ParameterT<T, N> {
public:
    typedef Quor::KeyframedSpline<double, T> Curve;

    // Retains curve; raises NullPointerException when it is null.
    explicit AnimatedParameter(Curve* curve)
        : mCurve(Quor::retainedOrNull(curve)), mValue(mCurve->GetFirstValue()), mLastTime(mCurve->GetStartTime()),
          mChanged(0)
    {}

    int GetKind() const override { return ParameterKindAnimated; }
    bool IsAnimated() const override { return mCurve->GetKeyCount() > 1; }
    bool Update(double time) override
    {
        if (time == mLastTime)
            return mChanged != 0;
        mValue = mCurve->Sample(time);
        mChanged = 1;
        mLastTime = time;
        return true;
    }
    void ResetChanged() override { mChanged = 0; }
    double GetStartTime() const override { return mCurve->GetStartTime(); }
    double GetEndTime() const override { return mCurve->GetEndTime(); }
    T GetValue() const override { return mValue; }

    virtual int GetCurveKind() const { return CurveKindLinear; }
    virtual Quor::Spline<double, T>* GetSpline() const { return mCurve.Get(); }

private:
    Quor::Local<Curve> mCurve;
    T mValue;
    double mLastTime;
    unsigned char mChanged;
};

// A matrix made from one 3-vector parameter: animation, time range and change
// state are the vector's own.
class Vector3MatrixParameter : public MatrixParameter {
public:
    bool IsAnimated() const override { return mVector->IsAnimated(); }
    bool Update(double time) override { return mVector->Update(time); }
    void ResetChanged() override { mVector->ResetChanged(); }
    double GetStartTime() const override { return mVector->GetStartTime(); }
    double GetEndTime() const override { return mVector->GetEndTime(); }

    Vector3Parameter* GetVector() const { return mVector.Get(); }

protected:
    // Retains vector.
    explicit Vector3MatrixParameter(Vector3Parameter* vector);

    Quor::Local<Vector3Parameter> mVector;
};

// Identity with row 3 = (x, y, z, 1) of a 3-vector parameter.
class TranslationParameter : public Vector3MatrixParameter {
public:
    // Retains vector; raises NullPointerException when it is null.
    explicit TranslationParameter(Vector3Parameter* vector) : Vector3MatrixParameter(vector) {}

    int GetKind() const override { return ParameterKindTranslation; }
    Quor::Matrix4t<float> GetValue() const override { return Quor::Matrix4t<float>::Translation(mVector->GetValue()); }
};

// Diagonal (x, y, z, 1) of a 3-vector parameter.
class ScaleParameter : public Vector3MatrixParameter {
public:
    // Retains vector; raises NullPointerException when it is null.
    explicit ScaleParameter(Vector3Parameter* vector) : Vector3MatrixParameter(vector) {}

    int GetKind() const override { return ParameterKindScale; }
    Quor::Matrix4t<float> GetValue() const override { return Quor::Matrix4t<float>::Scaling(mVector->GetValue()); }
};

// Rotation about an axis (used as given, not normalised) by an angle in radians.
class RotationParameter : public MatrixParameter {
public:
    // Retains both; raises NullPointerException when either is null.
    RotationParameter(Vector3Parameter* axis, FloatParameter* angle);

    int GetKind() const override { return ParameterKindRotation; }
    bool IsAnimated() const override { return mAxis->IsAnimated() || mAngle->IsAnimated(); }
    bool Update(double time) override;
    void ResetChanged() override;
    double GetStartTime() const override;
    double GetEndTime() const override;
    Quor::Matrix4t<float> GetValue() const override
    {
        return Quor::Matrix4t<float>::RotationAxis(mAxis->GetValue(), mAngle->GetValue());
    }

    Vector3Parameter* GetAxis() const { return mAxis.Get(); }
    FloatParameter* GetAngle() const { return mAngle.Get(); }

private:
    Quor::Local<Vector3Parameter> mAxis;
    Quor::Local<FloatParameter> mAngle;
};

// The product S * F of the second matrix S and the first F: a point (as a row
// vector) is transformed by the second first, then by the first. The value is
// cached and recomputed when either reference changes.
class ProductParameter : public MatrixParameter {
public:
    // Retains both (NullPointerException when either is null) and computes the
    // value from their current values.
    ProductParameter(MatrixParameter* first, MatrixParameter* second);

    int GetKind() const override { return ParameterKindProduct; }
    bool IsAnimated() const override { return mFirst->IsAnimated() || mSecond->IsAnimated(); }
    bool Update(double time) override;
    void ResetChanged() override { mChanged = 0; }
    double GetStartTime() const override;
    double GetEndTime() const override;
    Quor::Matrix4t<float> GetValue() const override { return mValue; }

    MatrixParameter* GetFirst() const { return mFirst.Get(); }
    MatrixParameter* GetSecond() const { return mSecond.Get(); }

private:
    Quor::Local<MatrixParameter> mFirst;
    Quor::Local<MatrixParameter> mSecond;
    Quor::Matrix4t<float> mValue;
    double mLastTime;
    unsigned char mChanged;
};

// A list of matrices, some of whose entries follow matrix parameters.
class MatrixListParameter : public ParameterT<MatrixList, ParameterValueMatrixList> {
public:
    typedef Quor::HashMap<int, Quor::Managed<MatrixParameter>> BindingMap;

    MatrixListParameter() {}

    int GetKind() const override { return ParameterKindMatrixList; }
    int GetElementType() const override { return ParameterValueMatrix; }
    bool IsAnimated() const override { return mBindings.Count() > 0; }
    // Copies the value of every bound parameter that changed into its entry.
    bool Update(double time) override;
    void ResetChanged() override;
    // Folded over the bindings from the largest double and the smallest positive
    // normal double, so a list without bindings spans nothing.
    double GetStartTime() const override;
    double GetEndTime() const override;
    // A copy of the list; copies of a list share its elements.
    MatrixList GetValue() const override { return mList; }

    // Appends a matrix to the list.
    void AddMatrix(const Quor::Matrix4t<float>& m) { mList.Add(m); }
    // Binds list entry index to parameter (retained). An index outside the list
    // raises IndexOutOfBoundsException, a repeated one "HashMap::Add(): Map
    // already contains the given key".
    void AddBinding(int index, MatrixParameter* parameter);

    int GetMatrixCount() const { return mList.Count(); }
    const BindingMap& GetBindings() const { return mBindings; }

private:
    MatrixList mList;
    BindingMap mBindings;
};

} // namespace Plexa
