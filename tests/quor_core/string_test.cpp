/*
 * Pins the storage and text rules of the 16-bit String and the 8-bit NarrowString. Short text sits
 * inside the object and longer text on the heap, with a terminator in both cases, and conversions
 * between the widths sign-extend one way and cut to the low byte the other way. The later cases
 * cover number formatting, comparison, searching, hashing and bounds checks.
 */
#include <climits>

#include <gtest/gtest.h>

#include "quor/exception.h"
#include "quor/string.h"
#include "test_util.h"

using namespace Quor;

TEST(String, InlineUpToSixElementsHeapOfExactLengthFromSeven)
{
    struct Case {
        const char* text;
        bool inlineStorage;
        int storage;
    };
    // Storage counts the terminator: 7 characters need 8 elements on the heap, 8 need 9. Up to 6
    // characters the inline size of 8 is reported, whatever the length.
    const Case cases[] = {{"", true, 8}, {"abcdef", true, 8}, {"abcdefg", false, 8}, {"abcdefgh", false, 9}};
    for (const Case& c : cases) {
        String s(c.text);
        EXPECT_EQ(s.IsInline(), c.inlineStorage) << c.text;
        EXPECT_EQ(s.StorageSize(), c.storage) << c.text;
        EXPECT_EQ(s.GetData()[s.Length()], 0) << c.text;
        NarrowString n(c.text);
        EXPECT_EQ(n.IsInline(), c.inlineStorage) << c.text;
    }
    String joined = String("abcd") + String("efgh");
    EXPECT_FALSE(joined.IsInline());
    EXPECT_EQ(joined.StorageSize(), 9);
    EXPECT_EQ(Narrow(joined), "abcdefgh");
    EXPECT_TRUE((String("ab") + "cd").IsInline());
}

TEST(String, CopiesOwnTheirCharacters)
{
    String a("a long enough text");
    String b(a);
    EXPECT_NE(a.GetData(), b.GetData());
    EXPECT_EQ(a, b);
    String c("short");
    c = a;
    EXPECT_EQ(Narrow(c), "a long enough text");
    // Goes from heap back to inline storage, the reverse of the assignment above.
    c = "tiny";
    EXPECT_TRUE(c.IsInline());
    EXPECT_EQ(Narrow(c), "tiny");
    c = c;
    EXPECT_EQ(Narrow(c), "tiny");
    String moved(std::move(a));
    EXPECT_EQ(Narrow(moved), "a long enough text");
    EXPECT_EQ(a.Length(), 0);
}

TEST(String, WideningIsSignedAndNarrowingKeepsTheLowByte)
{
    // The literal is split because A is a hex digit and would otherwise become part of the escape.
    // As a signed char 0xE9 is -23, which widens to 0xFFE9.
    String w("\xE9"
             "A");
    EXPECT_EQ(w[0], 0xFFE9);
    EXPECT_EQ(w[1], 'A');
    const unsigned short euro[] = {0x20AC, 0x0041};
    NarrowString n(String(euro, 2));
    EXPECT_EQ(static_cast<unsigned char>(n[0]), 0xAC);
    EXPECT_EQ(n[1], 'A');
    // Widened text concatenated onto a 16-bit string.
    String joined = String("x") + "\x80";
    EXPECT_EQ(joined[1], 0xFF80);
    // Round trip of every byte.
    char all[256];
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<char>(i);
    // The explicit length is needed because the first byte is 0. Sign extension never touches the
    // low byte, so all 256 values come back.
    NarrowString back(String(all, 256));
    ASSERT_EQ(back.Length(), 256);
    EXPECT_EQ(std::memcmp(back.GetData(), all, 256), 0);
}

TEST(String, IntegerFormsAsDecimal)
{
    // INT_MIN has no positive counterpart in int, so formatting by negating first would overflow.
    const std::pair<int, const char*> cases[] = {
        {-5, "-5"}, {0, "0"}, {123456, "123456"}, {INT_MIN, "-2147483648"}, {INT_MAX, "2147483647"}};
    for (const auto& c : cases)
        EXPECT_EQ(Narrow(String(c.first)), c.second);
    EXPECT_EQ(Narrow("syncdata/" + String(12) + ".democam"), "syncdata/12.democam");
}

TEST(String, EqualityAndEndsWith)
{
    EXPECT_EQ(String("abc"), String("abc"));
    EXPECT_NE(String("abc"), String("abd"));
    EXPECT_NE(String("abc"), String("ab"));
    // The third column is the expected answer. A suffix longer than the text fails, an empty one
    // matches, and case counts.
    const char* cases[][3] = {{"sky.png", ".png", "1"}, {"sky.png", ".jpg", "0"}, {"png", ".png", "0"},
                              {"x", "", "1"},           {".png", ".png", "1"},    {"a.PNG", ".png", "0"}};
    for (auto& c : cases)
        EXPECT_EQ(String(c[0]).EndsWith(String(c[1])), c[2][0] == '1') << c[0] << " " << c[1];
}

TEST(String, SearchAndSubstring)
{
    String s("cache/dir/file.psg");
    EXPECT_EQ(s.IndexOf('/'), 5);
    EXPECT_EQ(s.LastIndexOf('/'), 9);
    EXPECT_EQ(s.IndexOf('#'), -1);
    EXPECT_EQ(Narrow(s.Substring(10)), "file.psg");
    EXPECT_EQ(Narrow(s.Substring(6, 3)), "dir");
    // A start beyond the end gives an empty string and does not raise.
    EXPECT_EQ(Narrow(s.Substring(100, 3)), "");
    EXPECT_TRUE(s.StartsWith(String("cache/")));
}

TEST(String, HashOfSixteenBitText)
{
    EXPECT_EQ(String("").Hash(), 5381u);
    EXPECT_EQ(String("a").Hash(), (5381u * 33u) ^ 97u);
    // Elements above 0x7F hash as 16-bit values.
    EXPECT_EQ(String("\xE9").Hash(), (5381u * 33u) ^ 0xFFE9u);
    // Each step multiplies by 33 and then applies XOR, wrapping at 32 bits. The text is plain
    // ASCII, so the sign of char has no effect here.
    uint32_t h = 5381;
    for (char c : std::string("WorldViewProj"))
        h = (h * 33u) ^ static_cast<uint32_t>(c);
    EXPECT_EQ(String("WorldViewProj").Hash(), h);
}

TEST(String, ElementAccessOutsideRaises)
{
    String s("abc");
    // Index 3 equals the length and reads the terminator; the valid range is 0 to Length()
    // inclusive.
    EXPECT_EQ(s[3], 0);
    EXPECT_THROW(s[4], IndexOutOfBoundsException);
    EXPECT_THROW(s[-1], IndexOutOfBoundsException);
}
