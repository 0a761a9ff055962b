/*
 * Keeps elements contiguous in raw memory and tracks which slots hold live objects. Slots below
 * mCount are constructed and the rest are raw bytes, so methods use placement new to fill a fresh
 * slot and an explicit destructor call to empty one. Storage starts in the object itself and moves
 * to the heap once more than N slots are needed; Reserve is the one place that switches blocks.
 * Growth therefore invalidates pointers, references and iterators into the array.
 */
#pragma once
// Growable array with inline storage for the first N elements.

#include <new>
#include <utility>

#include "quor/object.h"

namespace Quor {

template <class T, int N = 4> class Array : public Object {
public:
    typedef T Element;

    Array() : mData(inlineData()), mCount(0), mCapacity(N) {}
    // mData must point at this object's own inline bytes, never at the source's, which is why
    // copying is written out by hand.
    Array(const Array& o) : Object(), mData(inlineData()), mCount(0), mCapacity(N)
    {
        Reserve(o.mCount);
        for (int i = 0; i < o.mCount; ++i)
            new (mData + i) T(o.mData[i]);
        mCount = o.mCount;
    }
    Array& operator=(const Array& o)
    {
        if (this != &o) {
            // Emptying first means Reserve has nothing to move, and an existing block that is
            // large enough is reused.
            Clear();
            Reserve(o.mCount);
            for (int i = 0; i < o.mCount; ++i)
                new (mData + i) T(o.mData[i]);
            mCount = o.mCount;
        }
        return *this;
    }
    ~Array() override
    {
        destroyRange(0, mCount);
        if (mData != inlineData())
            ::operator delete(static_cast<void*>(mData));
    }

    // Appends value, doubling the capacity first when the array is full.
    void Add(const T& value)
    {
        if (mCount >= mCapacity) {
            T copy(value); // value may live inside this array
            // With N = 4 the fifth Add grows to 8 slots and the ninth to 16. Reserve destroys the
            // old elements, so a reference into them would dangle by the next line.
            Reserve(2 * mCapacity);
            new (mData + mCount) T(std::move(copy));
        } else {
            new (mData + mCount) T(value);
        }
        ++mCount;
    }
    // Inserts value before index (0 <= index <= Count), growing as Add does.
    void Insert(int index, const T& value)
    {
        if (index < 0 || index > mCount)
            raiseIndexOutOfBounds(__PRETTY_FUNCTION__, __LINE__);
        T copy(value);
        if (mCount >= mCapacity)
            Reserve(2 * mCapacity);
        if (index == mCount) {
            new (mData + mCount) T(std::move(copy));
        } else {
            // The slot past the end is raw, so the last element is move-constructed there; the
            // other moves assign to live objects. Inserting x at 1 in [a, b, c] puts c in slot 3,
            // b in slot 2 and x in slot 1.
            new (mData + mCount) T(std::move(mData[mCount - 1]));
            for (int i = mCount - 1; i > index; --i)
                mData[i] = std::move(mData[i - 1]);
            mData[index] = std::move(copy);
        }
        ++mCount;
    }
    // Removes element index, moving the later elements down by one.
    void RemoveAt(int index)
    {
        if (index < 0 || index >= mCount)
            raiseIndexOutOfBounds(__PRETTY_FUNCTION__, __LINE__);
        for (int i = index; i + 1 < mCount; ++i)
            mData[i] = std::move(mData[i + 1]);
        // After the shift the last slot holds a moved-from object that still needs its destructor.
        destroyRange(mCount - 1, mCount);
        --mCount;
    }
    // Ensures room for n elements: exactly n slots when the capacity is smaller.
    void Reserve(int n)
    {
        if (mCapacity >= n)
            return;
        T* block = static_cast<T*>(::operator new(sizeof(T) * static_cast<size_t>(n)));
        for (int i = 0; i < mCount; ++i) {
            new (block + i) T(std::move(mData[i]));
            mData[i].~T();
        }
        // Inline bytes belong to the object, so only a heap block is freed.
        if (mData != inlineData())
            ::operator delete(static_cast<void*>(mData));
        mData = block;
        mCapacity = n;
    }
    // Reserve(n), then Count = n; new elements are value-initialised.
    void Resize(int n)
    {
        if (n < 0)
            n = 0;
        Reserve(n);
        for (int i = mCount; i < n; ++i)
            new (mData + i) T();
        // Does nothing when growing, because n is then at least mCount; when shrinking, the
        // construction loop above is the one that does nothing.
        destroyRange(n, mCount);
        mCount = n;
    }
    // Destroys every element; the capacity stays.
    void Clear()
    {
        destroyRange(0, mCount);
        mCount = 0;
    }

    T& Get(int i)
    {
        if (i < 0 || i >= mCount)
            raiseIndexOutOfBounds(__PRETTY_FUNCTION__, __LINE__);
        return mData[i];
    }
    const T& Get(int i) const
    {
        if (i < 0 || i >= mCount)
            raiseIndexOutOfBounds(__PRETTY_FUNCTION__, __LINE__);
        return mData[i];
    }
    T& operator[](int i) { return Get(i); }
    const T& operator[](int i) const { return Get(i); }

    int Count() const { return mCount; }
    int Capacity() const { return mCapacity; }
    T* GetData() { return mData; }
    const T* GetData() const { return mData; }
    bool IsInline() const { return mData == inlineData(); }

    T* begin() { return mData; }
    T* end() { return mData + mCount; }
    const T* begin() const { return mData; }
    const T* end() const { return mData + mCount; }

private:
    T* inlineData() { return reinterpret_cast<T*>(mInline); }
    const T* inlineData() const { return reinterpret_cast<const T*>(mInline); }
    void destroyRange(int from, int to)
    {
        for (int i = from; i < to; ++i)
            mData[i].~T();
    }

    T* mData;
    // Raw bytes rather than T[N], so an empty array constructs no elements and T needs no default
    // constructor unless Resize is used.
    alignas(T) unsigned char mInline[N * sizeof(T)];
    int mCount;
    int mCapacity;
};

} // namespace Quor
