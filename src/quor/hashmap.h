#pragma once
// Open-addressing hash map with linear probing and inline storage for the first
// N buckets; a two-key tuple for map keys; a map of lists.

#include <cstdint>
#include <type_traits>
#include <utility>

#include "quor/exception.h"
#include "quor/list.h"
#include "quor/object.h"
#include "quor/string.h"

namespace Quor {

// Hash and equality per key type. Integers and enumerations hash to their value,
// pointers to their address (the pointed-to text is never compared). Other key
// types specialise this template (strings, selectors and tuples below and in
// their own headers).
template <class K, class V> struct HashMapDefaultTraits {
    static_assert(std::is_integral<K>::value || std::is_enum<K>::value || std::is_pointer<K>::value,
                  "HashMapDefaultTraits has no hash for this key type");
    static uint32_t Hash(const K& key)
    {
        if constexpr (std::is_pointer<K>::value)
            return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
        else
            return static_cast<uint32_t>(key);
    }
    static bool Equals(const K& a, const K& b) { return a == b; }
};

template <class V, int N> struct HashMapDefaultTraits<Stringt<unsigned short, N>, V> {
    static uint32_t Hash(const Stringt<unsigned short, N>& key) { return key.Hash(); }
    static bool Equals(const Stringt<unsigned short, N>& a, const Stringt<unsigned short, N>& b) { return a == b; }
};

// A pair of keys, compared member by member.
template <class A, class B> struct HashTuple {
    HashTuple() : First(), Second() {}
    HashTuple(const A& first, const B& second) : First(first), Second(second) {}
    bool operator==(const HashTuple& o) const
    {
        return HashMapDefaultTraits<A, int>::Equals(First, o.First) &&
               HashMapDefaultTraits<B, int>::Equals(Second, o.Second);
    }
    bool operator!=(const HashTuple& o) const { return !(*this == o); }

    A First;
    B Second;
};

template <class A, class B, class V> struct HashMapDefaultTraits<HashTuple<A, B>, V> {
    static uint32_t Hash(const HashTuple<A, B>& key)
    {
        return HashMapDefaultTraits<A, int>::Hash(key.First) ^ HashMapDefaultTraits<B, int>::Hash(key.Second);
    }
    static bool Equals(const HashTuple<A, B>& a, const HashTuple<A, B>& b) { return a == b; }
};

// Buckets are probed linearly from Hash(key) & (BucketCount - 1). The map doubles
// its buckets before an Add that finds Count above five eighths of them;
// iteration runs in bucket order.
template <class K, class V, class Traits = HashMapDefaultTraits<K, V>, int N = 8> class HashMap : public Object {
public:
    struct Bucket {
        Bucket() : Key(), Value(), State(0) {}
        K Key;
        V Value;
        int State; // 0 empty, 1 used; anything else is skipped like a foreign key
    };

    HashMap() : mBuckets(mInline), mReserved(0), mBucketCount(N), mCount(0) {}
    HashMap(const HashMap& o) : Object(), mBuckets(mInline), mReserved(0), mBucketCount(N), mCount(0) { copyFrom(o); }
    HashMap& operator=(const HashMap& o)
    {
        if (this != &o) {
            freeBuckets();
            for (int i = 0; i < N; ++i)
                mInline[i] = Bucket();
            mBuckets = mInline;
            mBucketCount = N;
            mCount = 0;
            copyFrom(o);
        }
        return *this;
    }
    ~HashMap() override { freeBuckets(); }

    // Adds key with value; raises when the key is already present.
    void Add(const K& key, const V& value)
    {
        if (mCount > (mBucketCount / 8) * 5) {
            // A present key leaves the map as it was, bucket count included.
            if (find(key) >= 0)
                QUOR_THROW(Exception, "HashMap::Add(): Map already contains the given key");
            rebuild(2 * mBucketCount);
        }
        for (;;) {
            const int mask = mBucketCount - 1;
            const int start = static_cast<int>(Traits::Hash(key) & static_cast<uint32_t>(mask));
            int i = start;
            do {
                Bucket& b = mBuckets[i];
                if (b.State == 1 && Traits::Equals(b.Key, key))
                    QUOR_THROW(Exception, "HashMap::Add(): Map already contains the given key");
                if (b.State == 0) {
                    b.Key = key;
                    b.Value = value;
                    b.State = 1;
                    ++mCount;
                    return;
                }
                i = (i + 1) & mask;
            } while (i != start);
            // No empty bucket: rebuilding drops every bucket that is not in use.
            // Should every bucket be in use, grow instead, so the retry terminates.
            rebuild(mCount >= mBucketCount ? 2 * mBucketCount : mBucketCount);
        }
    }

    // The value under key; raises when absent.
    V& Get(const K& key)
    {
        int i = find(key);
        if (i < 0)
            QUOR_THROW(Exception, "Map does not contain the given key");
        return mBuckets[i].Value;
    }
    const V& Get(const K& key) const
    {
        int i = find(key);
        if (i < 0)
            QUOR_THROW(Exception, "Map does not contain the given key");
        return mBuckets[i].Value;
    }
    bool TryGet(const K& key, V& value) const
    {
        int i = find(key);
        if (i < 0)
            return false;
        value = mBuckets[i].Value;
        return true;
    }
    bool ContainsKey(const K& key) const { return find(key) >= 0; }

    // The value under key, added with a default value first when absent.
    V& operator[](const K& key)
    {
        int i = find(key);
        if (i < 0) {
            Add(key, V());
            i = find(key);
        }
        return mBuckets[i].Value;
    }

    int Count() const { return mCount; }
    int BucketCount() const { return mBucketCount; }
    bool IsInline() const { return mBuckets == mInline; }

    // Iteration over used buckets in index order; End() is -1.
    int Begin() const { return Next(-1); }
    int Next(int i) const
    {
        for (int j = (i < -1 ? -1 : i) + 1; j < mBucketCount; ++j)
            if (mBuckets[j].State == 1)
                return j;
        return -1;
    }
    int End() const { return -1; }

    const K& GetKey(int i) const
    {
        if (i < 0 || i >= mBucketCount || mBuckets[i].State != 1)
            QUOR_THROW(Exception, "HashMap::GetKey(): invalid iterator");
        return mBuckets[i].Key;
    }
    V& GetValue(int i)
    {
        if (i < 0 || i >= mBucketCount || mBuckets[i].State != 1)
            QUOR_THROW(Exception, "HashMap::GetValue(): invalid iterator");
        return mBuckets[i].Value;
    }
    const V& GetValue(int i) const
    {
        if (i < 0 || i >= mBucketCount || mBuckets[i].State != 1)
            QUOR_THROW(Exception, "HashMap::GetValue(): invalid iterator");
        return mBuckets[i].Value;
    }

protected:
    // Index of the used bucket holding key, or -1 (empty bucket or full circle).
    int find(const K& key) const
    {
        const int mask = mBucketCount - 1;
        const int start = static_cast<int>(Traits::Hash(key) & static_cast<uint32_t>(mask));
        int i = start;
        do {
            const Bucket& b = mBuckets[i];
            if (b.State == 0)
                return -1;
            if (b.State == 1 && Traits::Equals(b.Key, key))
                return i;
            i = (i + 1) & mask;
        } while (i != start);
        return -1;
    }

    // Moves every used bucket, in index order, into a new array of n empty buckets.
    void rebuild(int n)
    {
        Bucket* old = mBuckets;
        const int oldCount = mBucketCount;
        mBuckets = new Bucket[n];
        mBucketCount = n;
        mCount = 0;
        for (int i = 0; i < oldCount; ++i)
            if (old[i].State == 1)
                insertNew(std::move(old[i].Key), std::move(old[i].Value));
        if (old != mInline)
            delete[] old;
        else
            for (int i = 0; i < N; ++i)
                mInline[i] = Bucket();
    }

    // Stores a key known to be absent into the first empty bucket of its probe.
    void insertNew(K&& key, V&& value)
    {
        const int mask = mBucketCount - 1;
        int i = static_cast<int>(Traits::Hash(key) & static_cast<uint32_t>(mask));
        while (mBuckets[i].State != 0)
            i = (i + 1) & mask;
        mBuckets[i].Key = std::move(key);
        mBuckets[i].Value = std::move(value);
        mBuckets[i].State = 1;
        ++mCount;
    }

    void copyFrom(const HashMap& o)
    {
        if (o.mBuckets != o.mInline)
            mBuckets = new Bucket[o.mBucketCount];
        mBucketCount = o.mBucketCount;
        for (int i = 0; i < mBucketCount; ++i)
            mBuckets[i] = o.mBuckets[i];
        mCount = o.mCount;
    }

    void freeBuckets()
    {
        if (mBuckets != mInline)
            delete[] mBuckets;
        mBuckets = mInline;
    }

    Bucket mInline[N];
    Bucket* mBuckets;
    int mReserved;
    int mBucketCount;
    int mCount;
};

// Maps a key to a list of values.
template <class K, class V> class MultiHashMap : public HashMap<K, List<V>, HashMapDefaultTraits<K, List<V>>, 8> {
public:
    // Appends value to the list under key, creating the key when absent.
    void Add(const K& key, const V& value) { (*this)[key].Add(value); }
};

} // namespace Quor
