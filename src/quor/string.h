#pragma once
// Value string over 8-bit or 16-bit elements with a small inline buffer.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

namespace Quor {

// Raises IndexOutOfBoundsException naming the given function (defined with the exceptions).
[[noreturn]] void raiseIndexOutOfBounds(const char* prettyFunction, int line);

// Converts one element between the two string element types: narrow bytes widen
// as signed bytes (0x80..0xFF become 0xFF80..0xFFFF), wide elements keep their low byte.
template <class To, class From> inline To convertElement(From c)
{
    if constexpr (sizeof(To) == sizeof(From))
        return static_cast<To>(c);
    else if constexpr (sizeof(To) > sizeof(From))
        return static_cast<To>(static_cast<int16_t>(static_cast<signed char>(c)));
    else
        return static_cast<To>(static_cast<uint8_t>(c & 0xFF));
}

// The text is always 0-terminated. Texts shorter than N - 1 elements live in the
// inline buffer; longer ones in a heap block of exactly Length + 1 elements.
template <class T, int N = 8> class Stringt {
public:
    typedef T Element;

    Stringt() : mData(mInline), mLength(0) { mInline[0] = 0; }
    Stringt(const char* text) : mData(mInline), mLength(0)
    {
        mInline[0] = 0;
        if (text)
            assignConverted(text, static_cast<int>(std::strlen(text)));
    }
    Stringt(const char* text, int length) : mData(mInline), mLength(0)
    {
        mInline[0] = 0;
        if (text && length > 0)
            assignConverted(text, length);
    }
    Stringt(const unsigned short* text, int length) : mData(mInline), mLength(0)
    {
        mInline[0] = 0;
        if (text && length > 0)
            assignConverted(text, length);
    }
    // Decimal form of value, as printf's "%d" writes it.
    explicit Stringt(int value) : mData(mInline), mLength(0)
    {
        char buffer[32];
        int n = std::snprintf(buffer, sizeof(buffer), "%d", value);
        assignConverted(buffer, n);
    }
    Stringt(const Stringt& o) : mData(mInline), mLength(0) { assignConverted(o.mData, o.mLength); }
    Stringt(Stringt&& o) noexcept : mData(mInline), mLength(0) { take(o); }
    // Widening or narrowing copy from the other element type.
    template <class U, int M> explicit Stringt(const Stringt<U, M>& o) : mData(mInline), mLength(0)
    {
        assignConverted(o.GetData(), o.Length());
    }
    ~Stringt() { freeBlock(); }

    Stringt& operator=(const Stringt& o)
    {
        if (this != &o) {
            Stringt copy(o);
            freeBlock();
            take(copy);
        }
        return *this;
    }
    Stringt& operator=(Stringt&& o) noexcept
    {
        if (this != &o) {
            freeBlock();
            take(o);
        }
        return *this;
    }
    Stringt& operator=(const char* text)
    {
        Stringt copy(text);
        freeBlock();
        take(copy);
        return *this;
    }

    int Length() const { return mLength; }
    bool IsEmpty() const { return mLength == 0; }
    const T* GetData() const { return mData; }
    // Element i, 0 <= i <= Length (the terminator may be read).
    T operator[](int i) const
    {
        if (i < 0 || i > mLength)
            raiseIndexOutOfBounds(__PRETTY_FUNCTION__, __LINE__);
        return mData[i];
    }
    // True while the text lives in the inline buffer.
    bool IsInline() const { return mData == mInline; }
    // Number of elements of the storage in use (inline buffer or heap block).
    int StorageSize() const { return IsInline() ? N : mLength + 1; }

    bool operator==(const Stringt& o) const
    {
        return mLength == o.mLength && std::memcmp(mData, o.mData, sizeof(T) * mLength) == 0;
    }
    bool operator!=(const Stringt& o) const { return !(*this == o); }

    Stringt operator+(const Stringt& o) const { return concat(mData, mLength, o.mData, o.mLength); }
    Stringt operator+(const char* text) const
    {
        Stringt right(text);
        return concat(mData, mLength, right.mData, right.mLength);
    }
    friend Stringt operator+(const char* text, const Stringt& s)
    {
        Stringt left(text);
        return concat(left.mData, left.mLength, s.mData, s.mLength);
    }
    Stringt& operator+=(const Stringt& o) { return *this = *this + o; }
    Stringt& operator+=(const char* text) { return *this = *this + text; }

    bool EndsWith(const Stringt& suffix) const
    {
        if (suffix.mLength > mLength)
            return false;
        return std::memcmp(mData + (mLength - suffix.mLength), suffix.mData, sizeof(T) * suffix.mLength) == 0;
    }
    bool StartsWith(const Stringt& prefix) const
    {
        if (prefix.mLength > mLength)
            return false;
        return std::memcmp(mData, prefix.mData, sizeof(T) * prefix.mLength) == 0;
    }
    // Index of the first element equal to c at or after start, or -1.
    int IndexOf(T c, int start = 0) const
    {
        for (int i = start < 0 ? 0 : start; i < mLength; ++i)
            if (mData[i] == c)
                return i;
        return -1;
    }
    // Index of the last element equal to c, or -1.
    int LastIndexOf(T c) const
    {
        for (int i = mLength - 1; i >= 0; --i)
            if (mData[i] == c)
                return i;
        return -1;
    }
    // Up to count elements from start, clipped to the string.
    Stringt Substring(int start, int count = 0x7FFFFFFF) const
    {
        if (start < 0)
            start = 0;
        if (start > mLength)
            start = mLength;
        if (count < 0)
            count = 0;
        if (count > mLength - start)
            count = mLength - start;
        Stringt r;
        r.assignConverted(mData + start, count);
        return r;
    }
    // Hash of the elements: 5381, then (hash * 33) ^ c for each element.
    uint32_t Hash() const
    {
        uint32_t h = 5381;
        for (int i = 0; i < mLength; ++i)
            h = (h * 33u) ^ static_cast<uint32_t>(static_cast<std::make_unsigned_t<T>>(mData[i]));
        return h;
    }

private:
    template <class U> void assignConverted(const U* src, int length)
    {
        T* dst = allocate(length);
        for (int i = 0; i < length; ++i)
            dst[i] = convertElement<T>(src[i]);
        dst[length] = 0;
        mData = dst;
        mLength = length;
    }
    static Stringt concat(const T* a, int na, const T* b, int nb)
    {
        na = na > 0 ? na : 0; // lengths are never negative; saying so keeps the copies provably in bounds
        nb = nb > 0 ? nb : 0;
        Stringt r;
        T* dst = r.allocate(na + nb);
        std::memcpy(dst, a, sizeof(T) * na);
        std::memcpy(dst + na, b, sizeof(T) * nb);
        dst[na + nb] = 0;
        r.mData = dst;
        r.mLength = na + nb;
        return r;
    }
    // Storage for length elements and the terminator; the string must be on its inline buffer.
    T* allocate(int length) { return length < N - 1 ? mInline : new T[length + 1]; }
    void freeBlock()
    {
        if (mData != mInline)
            delete[] mData;
        mData = mInline;
        mLength = 0;
        mInline[0] = 0;
    }
    // Moves o's text into this (which holds nothing) and leaves o empty.
    void take(Stringt& o)
    {
        if (o.mData == o.mInline) {
            std::memcpy(mInline, o.mInline, sizeof(T) * (o.mLength + 1));
            mData = mInline;
        } else {
            mData = o.mData;
        }
        mLength = o.mLength;
        o.mData = o.mInline;
        o.mLength = 0;
        o.mInline[0] = 0;
    }

    T* mData;
    T mInline[N];
    int mLength;
};

// The 16-bit string used for every text shown or compared.
typedef Stringt<unsigned short> String;
// The narrow string used for file names handed to the run-time file functions.
typedef Stringt<char> NarrowString;

} // namespace Quor
