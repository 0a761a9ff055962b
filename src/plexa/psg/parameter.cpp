/*
 * Implements the parameters that draw on other parameters: rotations, matrix products and matrix
 * lists with bound entries. An Update call passes the time down to the referenced parameters, and
 * their change reports travel back up to decide what is refreshed. A rotation keeps no state of
 * its own, while a product and a list hold a stored result that is only as recent as their last
 * Update. Time ranges are folded from those of the references.
 */
#include "plexa/psg/parameter.h"

namespace Plexa {

Vector3MatrixParameter::Vector3MatrixParameter(Vector3Parameter* vector) : mVector(Quor::retainedOrNull(vector)) {}

RotationParameter::RotationParameter(Vector3Parameter* axis, FloatParameter* angle)
    : mAxis(Quor::retainedOrNull(axis)), mAngle(Quor::retainedOrNull(angle))
{}

bool RotationParameter::Update(double time)
{
    // Both references are brought to the time, whatever the first reports.
    const bool axisChanged = mAxis->Update(time);
    const bool angleChanged = mAngle->Update(time);
    return axisChanged || angleChanged;
}

void RotationParameter::ResetChanged()
{
    mAxis->ResetChanged();
    mAngle->ResetChanged();
}

// The earlier of the two starts. A constant reports 0 for both ends, so a constant axis with an
// angle keyed from 1 to 4 gives the range 0 to 4.
double RotationParameter::GetStartTime() const
{
    const double a = mAxis->GetStartTime(), b = mAngle->GetStartTime();
    return a < b ? a : b;
}

double RotationParameter::GetEndTime() const
{
    const double a = mAxis->GetEndTime(), b = mAngle->GetEndTime();
    return a > b ? a : b;
}

// mValue is computed from mSecond and mFirst, so those two must stay declared before it in the
// class: members are initialised in declaration order.
ProductParameter::ProductParameter(MatrixParameter* first, MatrixParameter* second)
    : mFirst(Quor::retainedOrNull(first)), mSecond(Quor::retainedOrNull(second)),
      mValue(mSecond->GetValue() * mFirst->GetValue()), mLastTime(0.0), mChanged(0)
{}

bool ProductParameter::Update(double time)
{
    if (time != mLastTime) {
        mLastTime = time;
        // Two separate statements, because a short-circuiting || would leave the second factor at
        // the old time whenever the first had changed.
        const bool firstChanged = mFirst->Update(time);
        const bool secondChanged = mSecond->Update(time);
        if (firstChanged || secondChanged) {
            mValue = mSecond->GetValue() * mFirst->GetValue();
            mChanged = 1;
        }
    }
    return mChanged != 0;
}

double ProductParameter::GetStartTime() const
{
    const double a = mFirst->GetStartTime(), b = mSecond->GetStartTime();
    return a < b ? a : b;
}

double ProductParameter::GetEndTime() const
{
    const double a = mFirst->GetEndTime(), b = mSecond->GetEndTime();
    return a > b ? a : b;
}

// Matrices must be added before the bindings that name them: with three matrices, only indices 0
// to 2 are accepted.
void MatrixListParameter::AddBinding(int index, MatrixParameter* parameter)
{
    // An entry outside the list could never receive the bound value.
    if (index < 0 || index >= mList.Count())
        QUOR_THROW(Quor::IndexOutOfBoundsException);
    mBindings.Add(index, Quor::Managed<MatrixParameter>(Quor::retainedOrNull(parameter)));
}

bool MatrixListParameter::Update(double time)
{
    bool changed = false;
    for (int i = mBindings.Begin(); i != mBindings.End(); i = mBindings.Next(i)) {
        MatrixParameter* bound = mBindings.GetValue(i).Get();
        if (bound->Update(time)) {
            // Copies of the list share its elements, so a list handed out earlier by GetValue sees
            // this write as well.
            mList[mBindings.GetKey(i)] = bound->GetValue();
            changed = true;
        }
    }
    return changed;
}

void MatrixListParameter::ResetChanged()
{
    for (int i = mBindings.Begin(); i != mBindings.End(); i = mBindings.Next(i))
        mBindings.GetValue(i)->ResetChanged();
}

double MatrixListParameter::GetStartTime() const
{
    double start = DBL_MAX;
    for (int i = mBindings.Begin(); i != mBindings.End(); i = mBindings.Next(i)) {
        const double t = mBindings.GetValue(i)->GetStartTime();
        if (t < start)
            start = t;
    }
    return start;
}

double MatrixListParameter::GetEndTime() const
{
    double end = DBL_MIN;
    for (int i = mBindings.Begin(); i != mBindings.End(); i = mBindings.Next(i)) {
        const double t = mBindings.GetValue(i)->GetEndTime();
        if (t > end)
            end = t;
    }
    return end;
}

} // namespace Plexa
