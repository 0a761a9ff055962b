/*
 * Exercises the process-wide table that turns names into small integer handles. A Selector built
 * from a char pointer is looked up by address first and by content second, while one built from a
 * String has only its content to go by. The table and its start-up count are shared by all tests
 * here, so those that expect particular handles call dropTable first. Remaining cases cover failed
 * lookups, counted start-up and shut-down, concurrent interning and use as a map key.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quor/selector.h"
#include "test_util.h"

using namespace Quor;

namespace {

// Ends every outstanding start-up so that the next use creates a fresh table.
void dropTable()
{
    for (;;) {
        // CleanUp() raises once the count is 0, and that exception is the only way out of the
        // loop.
        try {
            Selector::CleanUp();
        } catch (const Exception&) {
            return;
        }
    }
}

} // namespace

TEST(Selector, HandlesFollowTheOrderOfFirstInterning)
{
    dropTable();
    Selector world("World");
    Selector view("View");
    EXPECT_EQ(world.GetHandle(), 0);
    EXPECT_EQ(view.GetHandle(), 1);
    EXPECT_EQ(Selector("World"), world);
    EXPECT_EQ(Selector(String("View")), view);
    EXPECT_NE(world, view);
    EXPECT_EQ(Selector().GetHandle(), -1);
    EXPECT_EQ(Narrow(getSymbolFromSelector(world)), "World");
}

TEST(Selector, EqualTextFromAnyAddressOrWidthIsOneName)
{
    dropTable();
    char first[] = "Diffuse";
    char second[] = "Diffuse";
    Selector a(first);
    Selector b(second); // another address: found through the content map
    Selector c(String("Diffuse"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    // Takes handle 1, as "Diffuse" already holds 0. The literal on the next line has an unknown
    // address and must find this entry by content.
    Selector d(String("Specular")); // interned without an address
    EXPECT_EQ(Selector("Specular"), d);
    EXPECT_EQ(d.GetHandle(), 1);
}

TEST(Selector, PointerFastPathKeysTheFirstAddress)
{
    dropTable();
    char text[] = "Time";
    // Records the buffer's address along with the name. Text passed by pointer must therefore stay
    // unchanged while the table lives.
    Selector first(text);
    // Reusing the same address answers from the pointer map without reading the
    // text, so changing the buffer afterwards does not change the answer.
    text[0] = 'L';
    EXPECT_EQ(Selector(text), first);
    EXPECT_EQ(Narrow(getSymbolFromSelector(first)), "Time");
    EXPECT_NE(Selector(String("Lime")), first);
}

TEST(Selector, LookupErrors)
{
    dropTable();
    Selector a("a");
    Selector b("b");
    // Handles 0 and 1 are taken, so 2 is one past the end. The default handle -1 raises a
    // different type, IndexOutOfBoundsException.
    auto invalid = CatchAs<Exception>([] { getSymbolFromSelector(Selector::FromHandle(2)); });
    EXPECT_EQ(Narrow(invalid.GetMessage()), "getSymbolFromSelector(): Invalid selector");
    EXPECT_EQ(Narrow(invalid.GetFunction()), "<unknown>");
    EXPECT_EQ(invalid.GetLine(), 0);
    EXPECT_THROW(getSymbolFromSelector(Selector()), IndexOutOfBoundsException);
    // The table still works after failed lookups.
    EXPECT_EQ(Narrow(getSymbolFromSelector(b)), "b");
    EXPECT_EQ(Selector("c").GetHandle(), 2);
    EXPECT_THROW(Selector(static_cast<const char*>(nullptr)), NullPointerException);
}

TEST(Selector, StartUpAndShutDownAreCounted)
{
    dropTable();
    auto e = CatchAs<Exception>([] { Selector::CleanUp(); });
    EXPECT_EQ(Narrow(e.GetMessage()), "Selector::CleanUp(): called before/without Init()");
    EXPECT_EQ(Narrow(e.GetFunction()), "<unknown>");

    // Two start-ups make the count 2, and using a Selector while the table exists adds none. The
    // first CleanUp() leaves 1 and keeps the names; the second reaches 0 and destroys them.
    Selector::Init();
    Selector::Init();
    Selector("first");
    Selector::CleanUp();
    EXPECT_EQ(Selector("second").GetHandle(), 1); // table still alive
    Selector::CleanUp();
    EXPECT_THROW(Selector::CleanUp(), Exception); // destroyed, count back at 0
    EXPECT_EQ(Selector("second").GetHandle(), 0); // a new table
    Selector::CleanUp();                          // balances that implicit start-up
}

TEST(Selector, ManyNamesAndThreads)
{
    dropTable();
    const int threads = 4, names = 300;
    std::vector<std::vector<int>> handles(threads, std::vector<int>(names));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // 7 and 300 share no factor, so every thread visits all 300 names once, each from a
            // different start: thread 1 begins with 13, 20, 27. Each thread writes only its own
            // row, so the results need no lock.
            for (int i = 0; i < names; ++i)
                handles[t][i] = Selector(String("name") + String((i * 7 + t * 13) % names)).GetHandle();
        });
    for (auto& th : pool)
        th.join();
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < names; ++i) {
            int n = (i * 7 + t * 13) % names;
            EXPECT_EQ(Narrow(getSymbolFromSelector(Selector::FromHandle(handles[t][i]))), "name" + std::to_string(n));
        }
    // All threads together may create only 300 entries, handles 0 to 299; a name interned twice in
    // a race would make handle 300 valid.
    EXPECT_THROW(getSymbolFromSelector(Selector::FromHandle(names)), Exception);
    EXPECT_NO_THROW(getSymbolFromSelector(Selector::FromHandle(names - 1)));
}

TEST(Selector, KeysSelectorMaps)
{
    HashMap<Selector, int> m;
    // The inner parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((HashMap<Selector, int>::Bucket().Key.GetHandle()), -1); // empty buckets hold the invalid handle
    Selector s("Key");
    m.Add(s, 5);
    EXPECT_EQ(m.Get(Selector("Key")), 5);
    EXPECT_EQ((HashMapDefaultTraits<Selector, int>::Hash(s)), static_cast<uint32_t>(s.GetHandle()));
}
