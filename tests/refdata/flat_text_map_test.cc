/*
 * Checks a map and a set keyed by text, whose entries lie in a table of slots that grows as keys
 * are added. Two shared helpers supply the hard input: keys picked for their length and bytes, and
 * near misses that must not be found. Several tests store each key with its own index as the
 * value, so a lookup that lands on another key's entry shows up as a wrong number. Larger runs
 * build codes from a counter to force growth, and the rest cover reserving, moving, copying,
 * clearing and iterating.
 */
#include "refdata/flat_text_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "refdata/block_arena.h"

namespace casemix {
namespace {

using namespace std::string_literals;

// Keys where packing into a slot could go wrong: the empty text, each
// length around the 4-, 8- and 16-byte steps of the packing (15 bytes is
// the longest key held in its slot, 16 the shortest held apart), keys that
// differ only in their last byte, zero bytes inside and at the end, bytes
// above 0x7F, and keys far longer than a slot.
std::vector<std::string> AwkwardKeys() {
  // The s suffix gives a literal its full length. Without it the conversion from a char pointer
  // stops at the first zero byte, so "a\0" and "a\0b" would both arrive as "a". The entries must
  // stay distinct, because the tests take keys.size() as the number of entries to expect.
  return {"",
          "A",
          "AB",
          "ABC",
          "ABCD",
          "ABCE",
          "ABCDEFG",
          "ABCDEFGH",
          "ABCDEFGI",
          "ABCDEFGHI",
          "H221+H222",
          "ABCDEFGHIJKLMN",
          "ABCDEFGHIJKLMNO",
          "ABCDEFGHIJKLMNP",
          "ABCDEFGHIJKLMNOP",
          "ABCDEFGHIJKLMNOQ",
          "ABCDEFGHIJKLMNOPQ",
          std::string(100, 'x'),
          std::string(99, 'x') + "y",
          "\0"s,
          "\0\0"s,
          "a\0"s,
          "a\0b"s,
          "ABCDEFGHIJKLMN\0"s,
          "ABCDEFGHIJKLMNO\0"s,
          "\xC3\xA9t\xC3\xA9",
          "\xFF",
          "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
          "\x7F"};
}

// Probes near the awkward keys that none of them equals.
struct Probe {
  const char* name;
  // A std::string rather than a pointer, so that zero bytes count towards the length.
  std::string text;
};

// The map test and the set test both use these probes. A key added to AwkwardKeys must not equal
// one of them, or both tests fail.
std::vector<Probe> AbsentProbes() {
  return {
      {"a blank", " "},
      {"a key one zero byte longer", "ABCD\0"s},
      {"three zero bytes", "\0\0\0"s},
      {"shorter by one byte", "ABCDEF"},
      {"a 15-byte key differing in its last byte", "ABCDEFGHIJKLMNQ"},
      {"a 16-byte key differing in its last byte", "ABCDEFGHIJKLMNOR"},
      {"a 16-byte key differing in its first byte", "BBCDEFGHIJKLMNOP"},
      {"a 17-byte key differing in its last byte", "ABCDEFGHIJKLMNOPR"},
      {"a long key one byte shorter", std::string(99, 'x')},
      {"a long key one byte longer", std::string(101, 'x')},
      {"lower case of a key", "abcd"},
      {"the upper half of a zero byte pair", "A\0b"s},
      {"16 bytes of 0xFF", std::string(16, '\xFF')},
  };
}

TEST(FlatTextMapTest, EveryKeyIsFoundAsItselfAndNoNearMissIsFound) {
  FlatTextMap<size_t> map;
  const std::vector<std::string> keys = AwkwardKeys();
  for (size_t i = 0; i < keys.size(); ++i) map.Set(keys[i], i);
  // Checked before the lookups: if two keys shared an entry, the later Set would have overwritten
  // the earlier index and the size would fall short of the number of keys.
  ASSERT_EQ(map.size(), keys.size()) << "two keys were taken for one";
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE("key " + std::to_string(i) + " of size " + std::to_string(keys[i].size()));
    const size_t* found = map.Find(keys[i]);
    // An ASSERT leaves the test at once, which keeps the next line from reading through a null
    // pointer.
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, i);
    EXPECT_TRUE(map.Contains(keys[i]));
  }
  for (const Probe& probe : AbsentProbes()) {
    SCOPED_TRACE(probe.name);
    EXPECT_EQ(map.Find(probe.text), nullptr);
    EXPECT_FALSE(map.Contains(probe.text));
  }
}

TEST(FlatTextMapTest, SetKeepsTheLastValueOfEachKey) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int32_t>> sets;
    std::vector<std::pair<std::string, int32_t>> expected;
  };
  const Case cases[] = {
      {"a later value replaces an earlier one", {{"A01", 1}, {"A01", 2}}, {{"A01", 2}}},
      {"replacing by -1, the list's no-value", {{"A01", 7}, {"A01", -1}}, {{"A01", -1}}},
      {"other keys keep theirs",
       {{"A01", 1}, {"B01", 5}, {"A01", 3}},
       {{"A01", 3}, {"B01", 5}}},
      {"the empty code", {{"", 4}, {"", 9}}, {{"", 9}}},
      {"a long code",
       {{std::string(20, 'L'), 1}, {"L", 2}, {std::string(20, 'L'), 3}},
       {{std::string(20, 'L'), 3}, {"L", 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlatTextMap<int32_t> map;
    for (const auto& [code, value] : c.sets) map.Set(code, value);
    // The size counts distinct keys, not calls of Set: setting A01, B01 and A01 again leaves two
    // entries.
    EXPECT_EQ(map.size(), c.expected.size());
    for (const auto& [code, value] : c.expected) {
      const int32_t* found = map.Find(code);
      ASSERT_NE(found, nullptr) << code;
      EXPECT_EQ(*found, value) << code;
    }
  }
}

TEST(FlatTextMapTest, FindOrInsertCreatesOnceAndThenFinds) {
  FlatTextMap<std::vector<int>> map;
  // The value is created empty on first use and handed back by reference, so the push_back changes
  // the entry inside the map. The second call for A01 must reach the same vector, which then holds
  // 1 and 3.
  map.FindOrInsert("A01").push_back(1);
  map.FindOrInsert("B01").push_back(2);
  map.FindOrInsert("A01").push_back(3);
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(*map.Find("A01"), (std::vector<int>{1, 3}));
  EXPECT_EQ(*map.Find("B01"), (std::vector<int>{2}));
}

TEST(FlatTextMapTest, FindOrEmplaceMakesValuesThatKeepTheirAllocatorAsTheMapGrows) {
  // Declared before the map so that it is destroyed after it; the vectors in the map still use
  // this arena when they are destroyed.
  BlockArena arena;
  FlatTextMap<std::pmr::vector<int>> map;
  for (int i = 0; i < 3000; ++i) {
    map.FindOrEmplace(std::to_string(i), &arena).push_back(i);
    // A key already there keeps its value and its allocator.
    map.FindOrEmplace(std::to_string(i / 2), std::pmr::new_delete_resource()).push_back(-i);
  }
  ASSERT_EQ(map.size(), 3000u);
  for (int i = 0; i < 3000; ++i) {
    const std::pmr::vector<int>* found = map.Find(std::to_string(i));
    ASSERT_NE(found, nullptr) << i;
    // A pmr vector keeps its memory resource when it is move-constructed but falls back to the
    // default one when it is copied. Finding the arena here shows that growth did not copy the
    // values, and that the second FindOrEmplace did not replace the resource.
    EXPECT_EQ(found->get_allocator().resource(), &arena) << i;
    // Key i gets i from its own round, then a negative number from each round whose half, rounded
    // down, is i. Key 5 holds 5, -10 and -11; key 1500 holds only 1500, since round 3000 is never
    // run.
    std::vector<int> expected = {i};
    if (2 * i < 3000) expected.push_back(-2 * i);
    if (2 * i + 1 < 3000) expected.push_back(-(2 * i + 1));
    EXPECT_EQ(std::vector<int>(found->begin(), found->end()), expected) << i;
  }
}

// Codes of the shape of the real indexes: a letter and three digits.
std::string Code(size_t n) {
  std::string code(1, static_cast<char>('A' + n / 1000 % 26));
  // Adding 1000 and dropping the first digit pads to three digits: n = 1007 gives 1007, then
  // "007", and with its letter "B007".
  code += std::to_string(1000 + n % 1000).substr(1);
  // The letters run out after 26 blocks of 1000, so 26000 would give "A000" again. The suffix
  // makes it "A000+26000", which keeps every n distinct.
  if (n >= 26000) code += "+" + std::to_string(n);  // longer codes beyond
  return code;
}

TEST(FlatTextMapTest, GrowingKeepsEveryKeyAndValue) {
  // Short codes, codes of 9 to 15 bytes and long keys mixed, across every
  // doubling from the smallest table to 2^16 slots.
  FlatTextMap<int32_t> map;
  std::vector<std::string> keys;
  for (size_t n = 0; n < 30000; ++n) {
    // Every 97th key is a run of at least 16 letters k followed by n, so it has 17 bytes or more,
    // too long to be held in its slot.
    keys.push_back(n % 97 == 0 ? std::string(16 + n % 40, 'k') + std::to_string(n) : Code(n));
  }
  size_t doublings = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    const size_t capacity = map.capacity();
    map.Set(keys[i], static_cast<int32_t>(i));
    if (map.capacity() != capacity) {
      ++doublings;
      // Right after growing, every key so far is still there.
      for (size_t j = 0; j <= i; j += 7) {
        // The step of 7 only samples the keys at each growth; the loop after the last insertion
        // looks up all of them.
        const int32_t* found = map.Find(keys[j]);
        ASSERT_NE(found, nullptr) << keys[j] << " lost at size " << i + 1;
        ASSERT_EQ(*found, static_cast<int32_t>(j));
      }
    }
  }
  // The first change, from no slots to the smallest table, counts too. If each growth doubles the
  // table and the last size is 2^16, 15 changes mean a first table of at most 4 slots.
  EXPECT_GE(doublings, 15u);
  ASSERT_EQ(map.size(), keys.size());
  EXPECT_EQ(map.capacity() & (map.capacity() - 1), 0u) << "not a power of two";
  // Multiplied out to stay in whole numbers. For 30000 keys, 300000 is at most 65536 * 7 = 458752,
  // while 32768 slots would allow only 229376.
  EXPECT_LE(map.size() * 10, map.capacity() * 7) << "fuller than 7 in 10";
  for (size_t i = 0; i < keys.size(); ++i) {
    const int32_t* found = map.Find(keys[i]);
    ASSERT_NE(found, nullptr) << keys[i];
    EXPECT_EQ(*found, static_cast<int32_t>(i));
  }
  // Each of these three is one byte off a stored key or a prefix of one: "A001", "Z000" and the
  // key of 16 letters k followed by 0.
  EXPECT_EQ(map.Find("A00"), nullptr);
  EXPECT_EQ(map.Find("Z0000"), nullptr);
  EXPECT_EQ(map.Find(std::string(16, 'k')), nullptr);
}

TEST(FlatTextMapTest, ReserveMakesRoomWithoutLosingKeys) {
  FlatTextMap<int32_t> map;
  map.Set("A01", 1);
  map.Set(std::string(30, 'L'), 2);
  map.Reserve(1000);
  const size_t reserved = map.capacity();
  // The same 7 in 10 limit: 1000 entries need at least 1429 slots, which is 2048 as a power of
  // two.
  EXPECT_GE(reserved * 7, 1000u * 10);
  EXPECT_EQ(*map.Find("A01"), 1);
  EXPECT_EQ(*map.Find(std::string(30, 'L')), 2);
  // Together with the two keys set before, these 998 codes, F000 to F997, make exactly the 1000
  // entries reserved for, so the table must not grow.
  for (size_t n = 0; n < 998; ++n) map.Set(Code(n + 5000), 0);
  EXPECT_EQ(map.capacity(), reserved) << "grew although reserved";
  map.Reserve(10);
  EXPECT_EQ(map.capacity(), reserved) << "Reserve never shrinks";
}

TEST(FlatTextMapTest, EmptyMovedFromAndClearedTablesFindNothing) {
  const std::vector<std::string> keys = AwkwardKeys();
  const auto filled = [&keys] {
    FlatTextMap<size_t> map;
    for (size_t i = 0; i < keys.size(); ++i) map.Set(keys[i], i);
    return map;
  };
  FlatTextMap<size_t> moved_from = filled();
  FlatTextMap<size_t> moved_to(std::move(moved_from));
  FlatTextMap<size_t> assigned_from = filled();
  FlatTextMap<size_t> assigned_to = filled();
  // This key exists only in the target of the move, so finding it afterwards would mean that the
  // assignment kept old entries.
  assigned_to.Set("only here", 99);
  assigned_to = std::move(assigned_from);
  FlatTextMap<size_t> cleared = filled();
  cleared.Clear();
  FlatTextMap<size_t> never_filled;

  struct Empty {
    const char* name;
    FlatTextMap<size_t>* map;
  };
  // The moved-from tables are empty by the contract of FlatTextMap.
  const Empty empties[] = {{"moved from", &moved_from},
                           {"assigned from", &assigned_from},
                           {"cleared", &cleared},
                           {"never filled", &never_filled}};
  for (const Empty& e : empties) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.map->size(), 0u);
    EXPECT_TRUE(e.map->empty());
    EXPECT_EQ(e.map->capacity(), 0u);
    EXPECT_EQ(e.map->begin(), e.map->end());
    for (const std::string& key : keys) EXPECT_EQ(e.map->Find(key), nullptr);
    // And usable again.
    e.map->Set("", 5);
    e.map->Set(std::string(40, 'z'), 6);
    EXPECT_EQ(*e.map->Find(""), 5u);
    EXPECT_EQ(*e.map->Find(std::string(40, 'z')), 6u);
    EXPECT_EQ(e.map->size(), 2u);
  }
  // Checked after the moved-from tables were written to. Had a source still shared slots with its
  // target, the first key would now read 5 instead of its index 0.
  for (FlatTextMap<size_t>* full : {&moved_to, &assigned_to}) {
    ASSERT_EQ(full->size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      ASSERT_NE(full->Find(keys[i]), nullptr) << i;
      EXPECT_EQ(*full->Find(keys[i]), i);
    }
    EXPECT_EQ(full->Find("only here"), nullptr);
  }
}

TEST(FlatTextMapTest, CopiesAreIndependent) {
  FlatTextMap<std::vector<int>> original;
  original.FindOrInsert("A01").push_back(1);
  original.FindOrInsert(std::string(20, 'L')).push_back(2);
  FlatTextMap<std::vector<int>> copy(original);
  // The copy is changed before `assigned` is filled from the original, so a vector shared between
  // copy and original would show up in both tables checked below.
  copy.FindOrInsert("A01").push_back(3);
  copy.FindOrInsert("B01").push_back(4);
  FlatTextMap<std::vector<int>> assigned;
  assigned.FindOrInsert("C01");
  assigned = original;

  for (const auto* map : {&original, &assigned}) {
    EXPECT_EQ(map->size(), 2u);
    EXPECT_EQ(*map->Find("A01"), (std::vector<int>{1}));
    EXPECT_EQ(*map->Find(std::string(20, 'L')), (std::vector<int>{2}));
    EXPECT_EQ(map->Find("B01"), nullptr);
    EXPECT_EQ(map->Find("C01"), nullptr);
  }
  EXPECT_EQ(copy.size(), 3u);
  EXPECT_EQ(*copy.Find("A01"), (std::vector<int>{1, 3}));
  EXPECT_EQ(*copy.Find(std::string(20, 'L')), (std::vector<int>{2}));
}

TEST(FlatTextMapTest, IterationVisitsEveryEntryOnce) {
  FlatTextMap<size_t> map;
  const std::vector<std::string> keys = AwkwardKeys();
  for (size_t i = 0; i < keys.size(); ++i) map.Set(keys[i], i);
  std::vector<std::pair<std::string, size_t>> seen;
  for (const auto& [key, value] : map) seen.emplace_back(std::string(key), value);
  // The order of iteration is not part of what is tested, so both sides are sorted. An entry
  // visited twice or left out still makes the vectors differ.
  std::sort(seen.begin(), seen.end());
  std::vector<std::pair<std::string, size_t>> expected;
  for (size_t i = 0; i < keys.size(); ++i) expected.emplace_back(keys[i], i);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);
}

TEST(FlatTextSetTest, InsertTellsNewFromKnownAndContainsFindsExactly) {
  FlatTextSet set;
  const std::vector<std::string> keys = AwkwardKeys();
  // The first pass must report each key as new and the second as known, and the size afterwards
  // shows that the second pass added nothing.
  for (const std::string& key : keys) EXPECT_TRUE(set.Insert(key)) << key;
  for (const std::string& key : keys) EXPECT_FALSE(set.Insert(key)) << key;
  EXPECT_EQ(set.size(), keys.size());
  for (const std::string& key : keys) EXPECT_TRUE(set.Contains(key)) << key;
  for (const Probe& probe : AbsentProbes()) {
    SCOPED_TRACE(probe.name);
    EXPECT_FALSE(set.Contains(probe.text));
  }
  std::vector<std::string> seen(set.begin(), set.end());
  std::vector<std::string> expected = keys;
  std::sort(seen.begin(), seen.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);
}

TEST(FlatTextSetTest, ManyCodesAndClearing) {
  FlatTextSet set;
  set.Reserve(26000);
  const size_t reserved = set.capacity();
  // These are exactly the codes A000 to Z999, all distinct, so the set reaches the number reserved
  // and the capacity must not have changed.
  for (size_t n = 0; n < 26000; ++n) set.Insert(Code(n));
  EXPECT_EQ(set.size(), 26000u);
  EXPECT_EQ(set.capacity(), reserved);
  EXPECT_TRUE(set.Contains("A000"));
  EXPECT_TRUE(set.Contains("Z999"));
  EXPECT_FALSE(set.Contains("A00"));
  EXPECT_FALSE(set.Contains("a000"));
  EXPECT_FALSE(set.Contains(""));

  FlatTextSet moved(std::move(set));
  EXPECT_EQ(moved.size(), 26000u);
  EXPECT_TRUE(set.empty());
  EXPECT_FALSE(set.Contains("A000"));
  moved.Clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(moved.capacity(), 0u);
  EXPECT_FALSE(moved.Contains("A000"));
  EXPECT_FALSE(moved.Contains(""));
}

}  // namespace
}  // namespace casemix
