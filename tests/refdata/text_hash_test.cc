#include "refdata/text_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace casemix {
namespace {

using namespace std::string_literals;

// Keys that differ only where a word-at-a-time hash or an inline compare
// could go wrong: lengths around the 8- and 16-byte steps, a difference in
// the last byte only, zero bytes inside, bytes above 0x7F, the empty text.
std::vector<std::string> AwkwardKeys() {
  return {"",
          "A",
          "A0",
          "A01",
          "A010",
          "A011",
          "A010+A011",
          "ABCDEFGH",
          "ABCDEFGI",
          "ABCDEFGHI",
          "ABCDEFGHIJKLMNOP",
          "ABCDEFGHIJKLMNOQ",
          "ABCDEFGHIJKLMNOPQ",
          "ABCDEFGHIJKLMNOPR",
          "a\0b"s,
          "a\0c"s,
          "a\0"s,
          "\xC3\xA9t\xC3\xA9",
          "\xFF",
          "\x7F"};
}

TEST(TextHashTest, EveryAwkwardKeyIsFoundExactlyAndOnlyAsItself) {
  TextMap<size_t> map;
  const std::vector<std::string> keys = AwkwardKeys();
  for (size_t i = 0; i < keys.size(); ++i) map.emplace(keys[i], i);
  ASSERT_EQ(map.size(), keys.size()) << "two keys were taken for one";
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE("key " + std::to_string(i));
    const size_t* found = FindText(map, std::string_view(keys[i]));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, i);
  }
  struct Probe {
    const char* name;
    std::string text;
  };
  const Probe absent[] = {
      {"longer by a zero byte", "A010\0"s},
      {"shorter by one byte", "ABCDEFG"},
      {"differs in the 17th byte", "ABCDEFGHIJKLMNOPS"},
      {"upper case of a key with a zero byte", "A\0B"s},
      {"a blank", " "},
  };
  for (const Probe& probe : absent) {
    SCOPED_TRACE(probe.name);
    EXPECT_EQ(FindText(map, std::string_view(probe.text)), nullptr);
  }
}

TEST(TextHashTest, EqualityIsExactByteComparison) {
  const std::vector<std::string> keys = AwkwardKeys();
  const TextEqual equal;
  for (const std::string& a : keys) {
    for (const std::string& b : keys) {
      SCOPED_TRACE(a + " / " + b);
      EXPECT_EQ(equal(a, b), a == b);
    }
  }
}

TEST(TextHashTest, ManyShortCodesAllFitAndStayDistinct) {
  // The shape of the real indexes: tens of thousands of four-character codes.
  TextSet set;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    for (int n = 0; n < 1000; ++n) {
      std::string code(1, letter);
      code += std::to_string(1000 + n).substr(1);
      set.insert(code);
    }
  }
  EXPECT_EQ(set.size(), 26000u);
  EXPECT_TRUE(ContainsText(set, "A000"));
  EXPECT_TRUE(ContainsText(set, "Z999"));
  EXPECT_FALSE(ContainsText(set, "A00"));
  EXPECT_FALSE(ContainsText(set, "a000"));
}

}  // namespace
}  // namespace casemix
