// The byte view and buffer the core uses in place of the standard strings.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/std_str.h"
#include "support/str.h"

namespace quillmark {
namespace {

TEST(Str, ComparesBytesNotCStrings) {
  const Str with_nul("a\0b", 3);
  EXPECT_EQ(with_nul, Str("a\0b", 3));
  EXPECT_FALSE(with_nul == "a");
  EXPECT_FALSE(Str("ab") == "abc");
  EXPECT_TRUE(Str() == "");
  static_assert(Str("where") == "where" && Str("where") != "wher");
}

TEST(Str, SearchingAndSlicingStayInBounds) {
  const Str s = "a{b}{";
  EXPECT_EQ(s.find('{'), 1u);
  EXPECT_EQ(s.find('{', 2), 4u);
  EXPECT_EQ(s.find('x'), Str::npos);
  EXPECT_EQ(s.find('{', 99), Str::npos);
  EXPECT_EQ(s.find("}{"), 3u);
  EXPECT_EQ(s.find(""), 0u);
  EXPECT_EQ(Str("ab").find("abc"), Str::npos);
  EXPECT_EQ(s.substr(1, 2), "{b");
  EXPECT_EQ(s.substr(3), "}{");
  EXPECT_EQ(s.substr(2, Str::npos), "b}{");
  EXPECT_TRUE(s.substr(99).empty());  // clamped, never out of range
}

TEST(String, AppendsItsOwnBytesAcrossGrowth) {
  // Token streams append slices of their own arena; growing must not read freed bytes.
  String s = "0123456789abcdef";  // exactly the first capacity
  for (int round = 0; round < 6; ++round) s.append(s.view().substr(round, 16));
  std::string expected = "0123456789abcdef";
  for (int round = 0; round < 6; ++round) expected += expected.substr(round, 16);
  EXPECT_EQ(to_std(s), expected);

  String t;
  t += 'x';
  t += Str("yz");
  t = t + "!" + t;
  EXPECT_EQ(t, "xyz!xyz");
}

TEST(String, CopiesAndMovesOwnTheirBytes) {
  String a = "abc";
  String b = a;
  b += "d";
  EXPECT_EQ(a, "abc");
  String c = std::move(b);
  EXPECT_EQ(c, "abcd");
  EXPECT_TRUE(b.empty());  // NOLINT: a moved-from String is empty and usable
  EXPECT_NE(b.data(), nullptr);
  b = c;
  c.clear();
  EXPECT_EQ(b, "abcd");
  EXPECT_TRUE(c.empty());
  EXPECT_NE(String().data(), nullptr);  // handed to the host as a slice even when empty
}

TEST(String, AppendDecimal) {
  const struct {
    uint64_t n;
    const char* text;
  } cases[] = {
      {0, "0"}, {7, "7"}, {10, "10"}, {4096, "4096"}, {UINT64_MAX, "18446744073709551615"}};
  for (const auto& c : cases) {
    String s = "#";
    append_decimal(s, c.n);
    EXPECT_EQ(s, String("#") + c.text);
  }
}

}  // namespace
}  // namespace quillmark
