#pragma once
// Shared list: copies share one counted array, created on the first Add.

#include "quor/array.h"

namespace Quor {

template <class T> class List {
public:
    List() : mArray(nullptr) {}
    List(const List& o) : mArray(o.mArray)
    {
        if (mArray)
            mArray->Retain();
    }
    List& operator=(const List& o)
    {
        Array<T, 4>* a = o.mArray;
        if (a)
            a->Retain();
        Array<T, 4>* old = mArray;
        mArray = a;
        if (old)
            old->Release();
        return *this;
    }
    ~List()
    {
        if (mArray)
            mArray->Release();
    }

    void Add(const T& value)
    {
        if (!mArray)
            mArray = new Array<T, 4>();
        mArray->Add(value);
    }
    int Count() const { return mArray ? mArray->Count() : 0; }

    T& operator[](int i)
    {
        if (!mArray || i < 0 || i >= mArray->Count())
            raiseIndexOutOfBounds(__PRETTY_FUNCTION__, __LINE__);
        return mArray->GetData()[i];
    }
    const T& operator[](int i) const
    {
        if (!mArray || i < 0 || i >= mArray->Count())
            raiseIndexOutOfBounds(__PRETTY_FUNCTION__, __LINE__);
        return mArray->GetData()[i];
    }

    // Removes and returns element 0; the later elements move down by one.
    T RemoveFirst()
    {
        if (!mArray || mArray->Count() == 0)
            raiseIndexOutOfBounds(__PRETTY_FUNCTION__, __LINE__);
        T first(std::move(mArray->GetData()[0]));
        mArray->RemoveAt(0);
        return first;
    }

    // The shared array, or null while the list has never held an element.
    Array<T, 4>* GetArray() const { return mArray; }

private:
    Array<T, 4>* mArray;
};

} // namespace Quor
