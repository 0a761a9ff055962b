#pragma once
// Reference-counted base class and its two holders.

#include <type_traits>

namespace Quor {

// Intrusive, non-atomic reference counting. A new object has one reference,
// owned by its creator; the last Release() deletes it through Delete().
class Object {
public:
    Object() : RefCount(1) {}
    // A copy is a new object with its own single reference.
    Object(const Object&) : RefCount(1) {}
    Object& operator=(const Object&) { return *this; }

    // Raises BadDeleteException when other owners still hold the object.
    virtual ~Object() noexcept(false);
    // Destroys the object; subclasses with unusual allocation override it.
    virtual void Delete();

    void Retain() { ++RefCount; }
    void Release()
    {
        if (--RefCount == 0)
            Delete();
    }
    int GetRefCount() const { return RefCount; }

    int RefCount;
};

template <class T> class Local;

// Nullable counted reference. Construction from a raw pointer adopts the
// caller's reference; copies retain.
template <class T> class Managed {
public:
    Managed() : mPtr(nullptr) {}
    Managed(std::nullptr_t) : mPtr(nullptr) {}
    Managed(T* p) : mPtr(p) {}
    Managed(const Managed& o) : mPtr(o.mPtr) { retain(); }
    Managed(Managed&& o) noexcept : mPtr(o.mPtr) { o.mPtr = nullptr; }
    template <class U, class = std::enable_if_t<std::is_convertible<U*, T*>::value>> Managed(const Managed<U>& o)
        : mPtr(o.GetPointer())
    {
        retain();
    }
    template <class U, class = std::enable_if_t<std::is_convertible<U*, T*>::value>> Managed(const Local<U>& o)
        : mPtr(o.Get())
    {
        retain();
    }
    ~Managed() { release(mPtr); }

    // Adopts p; the previously held object is released after the new one is stored.
    Managed& operator=(T* p)
    {
        T* old = mPtr;
        mPtr = p;
        release(old);
        return *this;
    }
    Managed& operator=(const Managed& o)
    {
        T* p = o.mPtr;
        if (p)
            p->Retain();
        T* old = mPtr;
        mPtr = p;
        release(old);
        return *this;
    }
    Managed& operator=(Managed&& o) noexcept
    {
        if (this != &o) {
            T* old = mPtr;
            mPtr = o.mPtr;
            o.mPtr = nullptr;
            release(old);
        }
        return *this;
    }

    // The held object; raises NullPointerException when empty.
    T* Get() const;
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    // The held pointer without a check (may be null).
    T* GetPointer() const { return mPtr; }
    bool IsNull() const { return mPtr == nullptr; }
    explicit operator bool() const { return mPtr != nullptr; }

    bool operator==(const Managed& o) const { return mPtr == o.mPtr; }
    bool operator!=(const Managed& o) const { return mPtr != o.mPtr; }

private:
    void retain() const
    {
        if (mPtr)
            mPtr->Retain();
    }
    static void release(T* p)
    {
        if (p)
            p->Release();
    }
    T* mPtr;
};

// Scoped counted reference that is never null.
template <class T> class Local {
public:
    // Adopts p; raises NullPointerException when p is null.
    Local(T* p);
    // Retains the object of m; raises NullPointerException when m is empty.
    Local(const Managed<T>& m);
    template <class U, class = std::enable_if_t<std::is_convertible<U*, T*>::value>> Local(const Managed<U>& m)
        : Local(static_cast<T*>(m.GetPointer()), true)
    {}
    Local(const Local& o) : mPtr(o.mPtr) { mPtr->Retain(); }
    template <class U, class = std::enable_if_t<std::is_convertible<U*, T*>::value>> Local(const Local<U>& o)
        : mPtr(o.Get())
    {
        mPtr->Retain();
    }
    ~Local() { mPtr->Release(); }

    Local& operator=(const Local& o)
    {
        T* p = o.mPtr;
        p->Retain();
        T* old = mPtr;
        mPtr = p;
        old->Release();
        return *this;
    }

    T* Get() const { return mPtr; }
    T* operator->() const { return mPtr; }
    T& operator*() const { return *mPtr; }

private:
    // Retains p; raises NullPointerException when p is null.
    Local(T* p, bool retain);

    T* mPtr;
};

} // namespace Quor

#include "quor/exception.h"

namespace Quor {

template <class T> T* Managed<T>::Get() const
{
    if (!mPtr)
        QUOR_THROW(NullPointerException);
    return mPtr;
}

template <class T> Local<T>::Local(T* p) : mPtr(p)
{
    if (!p)
        QUOR_THROW(NullPointerException);
}

template <class T> Local<T>::Local(const Managed<T>& m) : mPtr(m.GetPointer())
{
    if (!mPtr)
        QUOR_THROW(NullPointerException);
    mPtr->Retain();
}

template <class T> Local<T>::Local(T* p, bool) : mPtr(p)
{
    if (!mPtr)
        QUOR_THROW(NullPointerException);
    mPtr->Retain();
}

} // namespace Quor
