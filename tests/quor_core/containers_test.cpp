/*
 * Checks the Quor containers through their public calls: when storage grows, in which order
 * elements come back, what copies share, and which exception a bad access raises. The tests that
 * watch object lifetimes share the static counter Counted::Live and rely on it being back at zero
 * when each of them ends. Map tests read buckets through Begin, Next and End, so their expected
 * orders depend on the hash, the probing and the moment of expansion. Exception tests compare the
 * message and function name exactly, template arguments included.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quor/array.h"
#include "quor/hashmap.h"
#include "quor/list.h"
#include "quor/string.h"
#include "test_util.h"

using namespace Quor;

namespace {

// Counts live instances, to check that containers construct and destroy exactly.
struct Counted {
    static int Live;
    Counted(int v = 0) : Value(v) { ++Live; }
    // Copies have to be counted too, because the destructor also runs for them. Declaring this
    // also suppresses the implicit move constructor, so moves are counted as copies.
    Counted(const Counted& o) : Value(o.Value) { ++Live; }
    // Assignment leaves the counter alone: both objects already exist.
    Counted& operator=(const Counted& o) = default;
    ~Counted() { --Live; }
    int Value;
};
int Counted::Live = 0;

// Iterators are plain bucket numbers, so the keys come back in ascending bucket order, not in the
// order they were added.
template <class Map> std::vector<int> keysInOrder(const Map& m)
{
    std::vector<int> out;
    for (int i = m.Begin(); i != m.End(); i = m.Next(i))
        out.push_back(static_cast<int>(m.GetKey(i)));
    return out;
}

} // namespace

TEST(Array, GrowsByDoublingFromInlineStorage)
{
    Array<int> a;
    EXPECT_EQ(a.Capacity(), 4);
    std::vector<std::pair<int, int>> capacities; // count after Add -> capacity
    for (int i = 0; i < 17; ++i) {
        a.Add(i * 10);
        capacities.emplace_back(a.Count(), a.Capacity());
    }
    // Entry i was recorded after i + 1 adds. The fourth add still fits; growth happens only when
    // an add finds the array full, at the fifth, ninth and seventeenth.
    EXPECT_EQ(capacities[3], std::make_pair(4, 4));
    EXPECT_EQ(capacities[4], std::make_pair(5, 8));
    EXPECT_EQ(capacities[7], std::make_pair(8, 8));
    EXPECT_EQ(capacities[8], std::make_pair(9, 16));
    EXPECT_EQ(capacities[16], std::make_pair(17, 32));
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(a[i], i * 10);
    Array<int> b;
    for (int i = 0; i < 4; ++i)
        b.Add(i);
    // Exactly four elements do not leave the inline storage.
    EXPECT_TRUE(b.IsInline());
}

TEST(Array, ReserveIsExactAndResizeSetsTheCount)
{
    Array<int> a;
    // A request below the current capacity changes nothing.
    a.Reserve(3);
    EXPECT_EQ(a.Capacity(), 4);
    // 13 is taken as it is, not rounded up to 16 as doubling from 4 would give.
    a.Reserve(13);
    EXPECT_EQ(a.Capacity(), 13);
    a.Resize(20);
    EXPECT_EQ(a.Capacity(), 20);
    EXPECT_EQ(a.Count(), 20);
    // Elements added by Resize are value-initialised, so an int reads as 0.
    EXPECT_EQ(a[19], 0);
}

TEST(Array, AddingAnElementOfItselfWhileGrowing)
{
    Array<String> a;
    // Fills the four inline slots, so the next Add has to move to a new block.
    for (int i = 0; i < 4; ++i)
        a.Add(String("element number ") + String(i));
    a.Add(a[0]); // the reference points into the block being replaced
    EXPECT_EQ(Narrow(a[4]), "element number 0");
}

TEST(Array, OutOfRangeAccessRaisesNamingGet)
{
    Array<int> a;
    a.Add(1);
    // With one element in four slots, index 1 lies inside the storage but past the count, and must
    // still raise.
    for (int i : {-1, 1, 100}) {
        auto e = CatchAs<IndexOutOfBoundsException>([&] { a[i]; });
        EXPECT_EQ(Narrow(e.GetMessage()), "Index out of bounds");
        EXPECT_EQ(Narrow(e.GetFunction()), "Quor::Array<int,4>::Get");
    }
}

TEST(Array, ElementsAreConstructedAndDestroyedExactly)
{
    {
        Array<Counted> a;
        // Nine adds outgrow capacities 4 and 8. The temporaries die with their statements, so a
        // count of 9 also shows that spare slots hold no live objects.
        for (int i = 0; i < 9; ++i)
            a.Add(Counted(i));
        EXPECT_EQ(Counted::Live, 9);
        a.Insert(0, Counted(-1));
        // After the insert the values run -1, 0, 1, 2, 3 and on, so this drops the 2. Resize then
        // keeps -1, 0, 1, which is why a[2] is 1.
        a.RemoveAt(3);
        EXPECT_EQ(Counted::Live, 9);
        a.Resize(3);
        EXPECT_EQ(Counted::Live, 3);
        EXPECT_EQ(a[0].Value, -1);
        EXPECT_EQ(a[2].Value, 1);
        Array<Counted> copy(a);
        EXPECT_EQ(Counted::Live, 6);
    }
    EXPECT_EQ(Counted::Live, 0);
}

TEST(Array, InsertKeepsOrder)
{
    Array<int> a;
    for (int v : {1, 3, 5, 7})
        a.Add(v);
    a.Insert(1, 2); // grows from inline storage while shifting
    // The array now holds five elements, so index 5 equals the count and appends. At the end the
    // count is 7, and index 8 raises because it would leave a gap.
    a.Insert(5, 8);
    a.Insert(0, 0);
    std::vector<int> got(a.begin(), a.end());
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 5, 7, 8}));
    EXPECT_THROW(a.Insert(8, 9), IndexOutOfBoundsException);
}

TEST(List, CopiesShareElementsAndRemoveFirstShifts)
{
    List<String> l;
    EXPECT_EQ(l.Count(), 0);
    EXPECT_EQ(l.GetArray(), nullptr);
    l.Add(String("a"));
    l.Add(String("b"));
    // The copy is taken when an array already exists, so both lists refer to it. An Add or
    // RemoveFirst through either one shows in the other, and the reference count is 2.
    List<String> copy = l;
    copy.Add(String("c"));
    EXPECT_EQ(l.Count(), 3);
    EXPECT_EQ(l.GetArray()->GetRefCount(), 2);
    EXPECT_EQ(Narrow(l.RemoveFirst()), "a");
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_EQ(Narrow(copy[0]), "b");
    EXPECT_EQ(Narrow(copy[1]), "c");
}

TEST(List, AccessWithoutElementsRaises)
{
    List<int> l;
    auto e = CatchAs<IndexOutOfBoundsException>([&] { l[0]; });
    EXPECT_EQ(Narrow(e.GetFunction()), "Quor::List<int>::operator[]");
    auto r = CatchAs<IndexOutOfBoundsException>([&] { l.RemoveFirst(); });
    EXPECT_EQ(Narrow(r.GetFunction()), "Quor::List<int>::RemoveFirst");
    // From here the list has an array with no elements in it, a different state from the missing
    // array above; both must raise.
    l.Add(1);
    l.RemoveFirst();
    EXPECT_THROW(l.RemoveFirst(), IndexOutOfBoundsException);
    EXPECT_THROW(l[1], IndexOutOfBoundsException);
}

TEST(HashMap, HoldsSixKeysInlineAndDoublesBeforeTheSeventh)
{
    HashMap<int, int> m;
    // Ints hash to themselves, so multiples of 8 all have bucket 0 as home in a table of 8. The
    // lookups below therefore depend on probing.
    for (int k = 0; k < 6; ++k)
        m.Add(k * 8, k);
    EXPECT_EQ(m.BucketCount(), 8);
    EXPECT_TRUE(m.IsInline());
    // The size check looks at the count before the insert: this add finds 6 keys and doubles the
    // table first.
    m.Add(100, 6);
    EXPECT_EQ(m.BucketCount(), 16);
    EXPECT_FALSE(m.IsInline());
    EXPECT_EQ(m.Count(), 7);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(m.Get(k * 8), k);
    // 11 keys fit 16 buckets (10 > 10 is false), the 12th doubles again.
    for (int k = 7; k < 11; ++k)
        m.Add(1000 + k, k);
    EXPECT_EQ(m.BucketCount(), 16);
    m.Add(5000, 11);
    EXPECT_EQ(m.BucketCount(), 32);
}

TEST(HashMap, IterationFollowsProbingAndRebuildOrder)
{
    HashMap<unsigned int, int> m;
    m.Add(9, 0);  // bucket 1
    m.Add(1, 1);  // bucket 1 taken: 2
    m.Add(17, 2); // 1, 2 taken: 3
    m.Add(7, 3);  // bucket 7
    m.Add(15, 4); // bucket 7 taken: wraps to 0
    // These are buckets 0, 1, 2, 3 and 7; the last key added comes first because it wrapped round.
    EXPECT_EQ(keysInOrder(m), (std::vector<int>{15, 9, 1, 17, 7}));
    m.Add(23, 5); // 7, 0, 1, 2, 3 taken: 4
    // Key 23 sits in bucket 4 and key 7 in bucket 7, so 23 is reinserted first and gets bucket 7.
    // Rebuilding in insertion order would swap the two.
    m.Add(2, 6);  // expands first; old buckets are reinserted in index order
    EXPECT_EQ(m.BucketCount(), 16);
    // Into 16 buckets: 15->15, 9->9, 1->1, 17->1 taken->2, 23->7, 7->7 taken->8, then 2->2 taken->3.
    EXPECT_EQ(keysInOrder(m), (std::vector<int>{1, 17, 2, 23, 7, 9, 15}));
}

TEST(HashMap, DuplicateAddRaisesAndLeavesTheMapUnchanged)
{
    HashMap<int, int> m;
    // Six keys bring the map to the point where another insert would double it. The duplicate
    // check must come before the expansion, or the bucket count below would be 16.
    for (int k = 0; k < 6; ++k)
        m.Add(k, k);
    auto order = keysInOrder(m);
    for (int present : {0, 5}) {
        auto e = CatchAs<Exception>([&] { m.Add(present, 99); });
        EXPECT_EQ(Narrow(e.GetMessage()), "HashMap::Add(): Map already contains the given key");
        EXPECT_EQ(Narrow(e.GetFunction()), "Quor::HashMap<int,int,Quor::HashMapDefaultTraits<int,int>,8>::Add");
    }
    EXPECT_EQ(m.Count(), 6);
    EXPECT_EQ(m.BucketCount(), 8);
    EXPECT_EQ(keysInOrder(m), order);
    EXPECT_EQ(m.Get(5), 5);
}

TEST(HashMap, LookupsAndIteratorErrors)
{
    HashMap<int, int> m;
    EXPECT_EQ(m.Begin(), -1);
    EXPECT_EQ(m.Begin(), m.End());
    int v = 7;
    EXPECT_FALSE(m.TryGet(3, v));
    // A failed TryGet leaves the output variable as it was.
    EXPECT_EQ(v, 7);
    auto g = CatchAs<Exception>([&] { m.Get(3); });
    EXPECT_EQ(Narrow(g.GetMessage()), "Map does not contain the given key");
    EXPECT_EQ(Narrow(g.GetFunction()), "Quor::HashMap<int,int,Quor::HashMapDefaultTraits<int,int>,8>::Get");

    m[3] += 5; // adds with a default value
    EXPECT_EQ(m.Get(3), 5);
    EXPECT_TRUE(m.TryGet(3, v));
    EXPECT_EQ(v, 5);
    EXPECT_EQ(m.Count(), 1);

    // Key 3 sits in bucket 3. The values tried are the end marker, two empty buckets, the first
    // number past the table and one far beyond it.
    for (int i : {-1, 0, 2, 8, 1000}) {
        auto k = CatchAs<Exception>([&] { m.GetKey(i); });
        EXPECT_EQ(Narrow(k.GetMessage()), "HashMap::GetKey(): invalid iterator");
        auto val = CatchAs<Exception>([&] { m.GetValue(i); });
        EXPECT_EQ(Narrow(val.GetMessage()), "HashMap::GetValue(): invalid iterator");
    }
    // The 3 is a bucket number here, not a key; the two agree only because 3 & 7 is 3.
    EXPECT_EQ(m.GetValue(3), 5);
}

TEST(HashMap, PointerKeysCompareByAddress)
{
    // Two separate arrays have different addresses even with equal text, while two pointers to
    // equal literals might be merged into one.
    static const char first[] = "name";
    static const char second[] = "name";
    HashMap<const char*, unsigned int> m;
    m.Add(first, 1);
    m.Add(second, 2);
    EXPECT_EQ(m.Count(), 2);
    EXPECT_EQ(m.Get(first), 1u);
    EXPECT_EQ(m.Get(second), 2u);
    EXPECT_EQ((HashMapDefaultTraits<const char*, int>::Hash(first)),
              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(first)));
}

TEST(HashMap, StringKeysCompareByContent)
{
    HashMap<String, int> m;
    for (int i = 0; i < 40; ++i)
        m.Add(String("parameter ") + String(i), i);
    EXPECT_EQ(m.BucketCount(), 64);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(m.Get(String("parameter ") + String(i)), i);
    EXPECT_FALSE(m.ContainsKey(String("parameter 40")));
    // Every key sits at or after its home bucket (with wrap), with no gap in between.
    for (int b = m.Begin(); b != m.End(); b = m.Next(b)) {
        // With 64 buckets the mask 63 picks the home bucket from the hash.
        int home = static_cast<int>(m.GetKey(b).Hash() & 63u);
        // GetKey raises on an empty bucket, so this walk fails at the first gap. From home 62 to
        // bucket 1 it visits 62, 63 and 0.
        for (int i = home; i != b; i = (i + 1) & 63)
            EXPECT_NO_THROW(m.GetKey(i));
    }
}

TEST(HashMap, ValuesWithDestructorsAreReleased)
{
    {
        HashMap<int, Counted> m;
        // Thirty adds force several expansions, so values are also moved between tables and their
        // old copies must be destroyed.
        for (int i = 0; i < 30; ++i)
            m.Add(i, Counted(i));
        EXPECT_EQ(m.Get(29).Value, 29);
    }
    // Only bucket storage remains counted while the map lives; none after.
    EXPECT_EQ(Counted::Live, 0);
}

TEST(HashTuple, HashesAsXorAndComparesMembers)
{
    typedef HashTuple<String, int> Key;
    Key a(String("scene"), 4);
    // The int member hashes to itself, so the tuple's hash is the string's hash XOR 4.
    EXPECT_EQ((HashMapDefaultTraits<Key, int>::Hash(a)), String("scene").Hash() ^ 4u);
    EXPECT_TRUE(a == Key(String("scene"), 4));
    EXPECT_FALSE(a == Key(String("scene"), 5));
    EXPECT_FALSE(a == Key(String("scenf"), 4));
    HashMap<Key, int> m;
    m.Add(a, 1);
    m.Add(Key(String("scene"), 5), 2);
    EXPECT_EQ(m.Get(Key(String("scene"), 4)), 1);
    EXPECT_EQ(m.Count(), 2);
}

TEST(MultiHashMap, AppendsToTheListUnderAKey)
{
    MultiHashMap<int, int> m;
    m.Add(1, 10);
    m.Add(2, 20);
    m.Add(1, 11);
    // Count gives the number of distinct keys, not of stored values.
    EXPECT_EQ(m.Count(), 2);
    List<int> ones = m.Get(1);
    ASSERT_EQ(ones.Count(), 2);
    EXPECT_EQ(ones[0], 10);
    EXPECT_EQ(ones[1], 11);
    List<int> out;
    EXPECT_TRUE(m.TryGet(2, out));
    EXPECT_EQ(out.Count(), 1);
    // Removing through the map also shortens the list fetched earlier.
    EXPECT_EQ(m[1].RemoveFirst(), 10);
    EXPECT_EQ(ones.Count(), 1); // the list is shared with the map
}
