#pragma once
// Keyframed splines over time with a search cursor.

#include "quor/array.h"
#include "quor/object.h"

namespace Quor {

template <class TTime, class TValue> class Spline : public Object {
public:
    virtual TTime GetStartTime() const = 0;
    virtual TTime GetEndTime() const = 0;
    virtual TValue Sample(TTime time) = 0;
    virtual TValue GetFirstValue() const = 0;
    virtual TValue GetLastValue() const = 0;
};

template <class TTime, class TKey> struct SplineKey {
    TTime Time;
    TKey Value;
};

// Keys sorted by time ascending, equal times in insertion order. Searches start at
// the key found by the previous one, so steadily advancing times cost one or two
// comparisons.
template <class TTime, class TKey> class KeyframedSpline : public Spline<TTime, TKey> {
public:
    typedef SplineKey<TTime, TKey> Key;

    KeyframedSpline() : mCursor(0) {}

    // These require at least one key (IndexOutOfBoundsException otherwise).
    TTime GetStartTime() const override { return mKeys.Get(0).Time; }
    TTime GetEndTime() const override { return mKeys.Get(mKeys.Count() - 1).Time; }
    TKey GetFirstValue() const override { return mKeys.Get(0).Value; }
    TKey GetLastValue() const override { return mKeys.Get(mKeys.Count() - 1).Value; }

    // Index of the last key whose time is at most time, or -1 (no keys, time before
    // the first key, or a time that does not compare).
    int FindKey(TTime time)
    {
        const int count = mKeys.Count();
        if (count == 0)
            return -1;
        if (mCursor < 0 || mCursor >= count)
            mCursor = 0;
        const Key* keys = mKeys.GetData();
        while (keys[mCursor].Time <= time) {
            if (mCursor == count - 1)
                return mCursor;
            if (keys[mCursor + 1].Time > time)
                return mCursor;
            ++mCursor;
        }
        while (mCursor > 0) {
            --mCursor;
            if (keys[mCursor].Time <= time)
                return mCursor;
            if (!(keys[mCursor].Time > time))
                break;
        }
        return -1;
    }

    // Inserts the key after every key with an equal or earlier time.
    void AddKey(TTime time, const TKey& value)
    {
        Key k;
        k.Time = time;
        k.Value = value;
        mKeys.Insert(FindKey(time) + 1, k);
    }

    void ClearKeys()
    {
        mKeys.Clear();
        mCursor = 0;
    }

    int GetKeyCount() const { return mKeys.Count(); }
    const Key& GetKey(int i) const { return mKeys.Get(i); }
    const Array<Key, 4>& GetKeys() const { return mKeys; }
    int GetCursor() const { return mCursor; }

protected:
    Array<Key, 4> mKeys;
    int mCursor;
};

// Linear interpolation between the two keys around the time, clamped to the ends.
template <class TTime, class TValue> class LinearSpline : public KeyframedSpline<TTime, TValue> {
public:
    // Requires at least one key (IndexOutOfBoundsException otherwise).
    TValue Sample(TTime time) override
    {
        const int count = this->mKeys.Count();
        const int k = this->FindKey(time);
        const auto& a = this->mKeys.Get(k > 0 ? k : 0);
        const auto& b = this->mKeys.Get(k + 1 < count - 1 ? k + 1 : count - 1);
        float u = 0.0f;
        if (!(a.Time == b.Time))
            u = static_cast<float>(static_cast<double>(time - a.Time) / static_cast<double>(b.Time - a.Time));
        if (u < 0.0f)
            u = 0.0f;
        else if (u > 1.0f)
            u = 1.0f;
        return a.Value + (b.Value - a.Value) * u;
    }
};

} // namespace Quor
