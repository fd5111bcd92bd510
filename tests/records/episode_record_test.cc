/*
 * Exercises a record that stores text items and list items under names, where known names live in
 * slots and others in a map. The same item can be reached by slot, by text or by a precompiled
 * ItemName, and the tests compare addresses to show that these paths meet. Further tests cover
 * presence and erasing, the order of walking, stable references, and copying and moving between
 * memory resources. Arenas are declared before the records built on them, so that they are
 * destroyed after them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory_resource>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/episode_record.h"
#include "records/item_slot.h"
#include "support/record_text.h"

namespace casemix {
namespace {

using namespace std::string_literals;

// Names of both kinds: known ones (in slots) and others (in the map).
const std::string kMixedNames[] = {
    "Age", "HRG", "SpellReportingEpiDur", "Procedure", "X", "", "Age\0"s, "Loopback4",
    "A name much longer than any known one",
};

std::vector<std::string> ItemNames(const EpisodeRecord& record) {
  std::vector<std::string> names;
  // Names are copied into strings in the order of the visit, so the result can be compared after
  // the walk and does not depend on the record's storage.
  record.ForEachItem([&names](std::string_view name, const std::string&) {
    names.emplace_back(name);
  });
  return names;
}

std::vector<std::string> ListNames(const EpisodeRecord& record) {
  std::vector<std::string> names;
  record.ForEachList([&names](std::string_view name, const std::vector<std::string>&) {
    names.emplace_back(name);
  });
  return names;
}

TEST(EpisodeRecordItems, PresenceIsExplicitAndErasedItemsComeBackFresh) {
  for (const std::string& name : kMixedNames) {
    SCOPED_TRACE(name);
    EpisodeRecord record;
    EXPECT_EQ(record.FindItem(name), nullptr);
    EXPECT_FALSE(record.EraseItem(name));
    // GetItem creates a missing item with empty text, so from here on the name is present.
    // FindItem and ItemOrEmpty leave the record as it is.
    EXPECT_EQ(record.GetItem(name), "");
    ASSERT_NE(record.FindItem(name), nullptr) << "an item created with \"\" is present";
    EXPECT_EQ(record.ItemCount(), 1u);
    // An empty value still counts as present, so nothing is set and the text stays empty.
    EXPECT_FALSE(record.SetItemIfAbsent(name, "v"));
    EXPECT_EQ(record.ItemOrEmpty(name), "");
    // Long enough to need storage outside the string object, so that old text left behind by the
    // erase would show when the item is created again.
    record.SetItem(name, "a value longer than the short-string room");
    EXPECT_TRUE(record.EraseItem(name));
    EXPECT_EQ(record.FindItem(name), nullptr);
    EXPECT_EQ(record.ItemCount(), 0u);
    EXPECT_EQ(record.GetItem(name), "") << "a re-created item does not keep its old text";
    // Removes the item that GetItem has just created again; without this the next SetItemIfAbsent
    // would find it and return false.
    EXPECT_TRUE(record.EraseItem(name));
    EXPECT_TRUE(record.SetItemIfAbsent(name, "w"));
    EXPECT_EQ(record.ItemOrEmpty(name), "w");
    // The list of the same name is another item.
    EXPECT_EQ(record.FindList(name), nullptr);
    EXPECT_FALSE(record.EraseList(name));
  }
}

TEST(EpisodeRecordItems, ListsArePresentWhenEmptyAndComeBackEmpty) {
  for (const std::string& name : kMixedNames) {
    SCOPED_TRACE(name);
    EpisodeRecord record;
    EXPECT_EQ(record.FindList(name), nullptr);
    // Asking for the list creates it: it is present and counted although it holds nothing.
    EXPECT_TRUE(record.GetList(name).empty());
    ASSERT_NE(record.FindList(name), nullptr);
    EXPECT_EQ(record.ListCount(), 1u);
    record.GetList(name) = {"A", "B"};
    EXPECT_TRUE(record.EraseList(name));
    EXPECT_EQ(record.FindList(name), nullptr);
    EXPECT_EQ(record.ListCount(), 0u);
    // The two elements stored before the erase must not reappear in the new list.
    EXPECT_TRUE(record.GetList(name).empty());
    EXPECT_EQ(record.FindItem(name), nullptr);
  }
}

TEST(EpisodeRecordItems, SlotAndNameReachTheSameItem) {
  for (size_t i = 0; i < kItemSlotCount; ++i) {
    const ItemSlot slot = static_cast<ItemSlot>(i);
    const std::string_view name = ItemSlotName(slot);
    SCOPED_TRACE(std::string(name));
    EpisodeRecord record;
    EXPECT_EQ(record.FindItem(slot), nullptr);
    record.SetItem(slot, "s");
    // Pointers are compared, not texts: two separate items that both hold "s" would pass a
    // comparison of values.
    EXPECT_EQ(record.FindItem(name), record.FindItem(slot));
    EXPECT_EQ(&record.GetItem(name), &record.GetItem(slot));
    EXPECT_FALSE(record.SetItemIfAbsent(slot, "t"));
    EXPECT_EQ(record.ItemOrEmpty(slot), "s");
    // Both calls may create the list, but they must give one object. That also leaves a list for
    // EraseList to remove below.
    EXPECT_EQ(&record.GetList(name), &record.GetList(slot));
    EXPECT_TRUE(record.EraseItem(slot));
    EXPECT_EQ(record.FindItem(name), nullptr);
    // The item was erased by slot and looked up by name; the list goes the other way round, so
    // both directions are covered.
    EXPECT_TRUE(record.EraseList(name));
    EXPECT_EQ(record.FindList(slot), nullptr);
  }
}

// A name fixed when compiling reaches the same item as its text, whether it
// has a slot or not.
TEST(EpisodeRecordItems, ItemNamesReachTheItemsOfTheirText) {
  // One name with a slot and one without, so the same calls run against both kinds of storage.
  static constexpr ItemName kNames[] = {ItemName("HRG"), ItemName("Not a known name")};
  for (const ItemName name : kNames) {
    SCOPED_TRACE(std::string(name));
    EpisodeRecord record;
    EXPECT_EQ(record.FindItem(name), nullptr);
    record.SetItem(name, "v");
    EXPECT_EQ(record.FindItem(name), record.FindItem(name.text()));
    EXPECT_EQ(&record.GetItem(name), &record.GetItem(name.text()));
    EXPECT_FALSE(record.SetItemIfAbsent(name, "w"));
    EXPECT_EQ(record.ItemOrEmpty(name), "v");
    EXPECT_TRUE(record.EraseItem(name));
    EXPECT_EQ(record.FindItem(name.text()), nullptr);
    EXPECT_TRUE(record.SetItemIfAbsent(name, "w"));
    EXPECT_EQ(record.ItemOrEmpty(name.text()), "w");
    record.GetList(name).push_back("x");
    EXPECT_EQ(record.FindList(name), record.FindList(name.text()));
    EXPECT_TRUE(record.EraseList(name));
    EXPECT_EQ(record.FindList(name.text()), nullptr);
  }
}

// Walking a record gives byte order of names, whichever kind each name is,
// however the items were placed and after some were erased.
TEST(EpisodeRecordItems, WalksInByteOrderOfNamesMixingKnownAndOtherNames) {
  std::vector<std::string> names(std::begin(kKnownItemNames), std::end(kKnownItemNames));
  for (std::string_view known : kKnownItemNames) {
    // Close neighbours of each known name: "HRG" adds "HRG ", "HR" and "HRG" followed by a zero
    // byte. They sort right next to it, so a walk that did not merge slots and map by name would
    // put them in the wrong place.
    names.push_back(std::string(known) + " ");
    names.push_back(std::string(known.substr(0, known.size() - 1)));
    names.push_back(std::string(known) + "\0"s);
  }
  for (const std::string& name : {""s, "\x7F"s, "\xFF"s, "a"s, "zz"s, "0"s}) names.push_back(name);
  // A fixed shuffle, so that placing order is neither sorted nor reversed.
  for (size_t i = 0; i < names.size(); ++i) {
    // The step depends only on the index, so each run places the names in the same order. Index 0,
    // for example, swaps with 13.
    std::swap(names[i], names[(i * 7919 + 13) % names.size()]);
  }

  EpisodeRecord record;
  // A std::set of strings serves as the model. Its order compares characters as unsigned bytes, so
  // "\xFF" comes last, and a name that occurs twice in the input is kept once, as in the record.
  std::set<std::string> expected;
  for (const std::string& name : names) {
    record.SetItem(name, name);
    record.GetList(name).push_back(name);
    expected.insert(name);
  }
  // Leaves gaps among slots and map entries alike. Erasing a repeated name a second time changes
  // neither the record nor the model.
  for (size_t i = 0; i < names.size(); i += 5) {
    record.EraseItem(names[i]);
    record.EraseList(names[i]);
    expected.erase(names[i]);
  }
  const std::vector<std::string> in_order(expected.begin(), expected.end());
  EXPECT_EQ(ItemNames(record), in_order);
  EXPECT_EQ(ListNames(record), in_order);
  EXPECT_EQ(record.ItemCount(), expected.size());
  // Each value was set to its own name, so a walk that paired names with the wrong values would
  // fail here.
  record.ForEachItem([](std::string_view name, const std::string& value) {
    EXPECT_EQ(value, name);
  });
}

// A reference to an item stays valid while others are added, as it did when
// every item was a node of its own.
TEST(EpisodeRecordItems, ReferencesSurviveLaterItems) {
  EpisodeRecord record;
  // Three references are held: to an item in a slot, to a list in a slot and to an item in the
  // map.
  std::string& first = record.GetItem("HRG");
  first = "kept";
  std::vector<std::string>& list = record.GetList("Procedure");
  list = {"P1"};
  std::string& other = record.GetItem("not a known name");
  other = "other";
  for (std::string_view name : kKnownItemNames) {
    // All other known names are filled, but "HRG" is replaced by "HRG2", since setting it again
    // would overwrite the text that `first` must still show. "Procedure" is left alone below in
    // the same way.
    record.SetItem(name == "HRG" ? "HRG2" : name, "x");
    record.GetList(name == "Procedure" ? "Procedure2" : name);
  }
  // Fifty more map entries, so that growth of the map is put to the test as well as the filling of
  // slots.
  for (int i = 0; i < 50; ++i) record.SetItem("unknown " + std::to_string(i), "y");
  EXPECT_EQ(record.FindItem("HRG"), &first);
  EXPECT_EQ(first, "kept");
  EXPECT_EQ(record.FindList("Procedure"), &list);
  EXPECT_EQ(list, std::vector<std::string>{"P1"});
  EXPECT_EQ(record.FindItem("not a known name"), &other);
}

// Copies take new and delete; moves keep the storage and its resource;
// assignment keeps the target's resource and replaces its whole content.
TEST(EpisodeRecordItems, CopiesAndMovesBetweenResources) {
  std::pmr::monotonic_buffer_resource arena;
  std::pmr::monotonic_buffer_resource other_arena;
  // One known and one other name for items and again for lists, so each transfer has to carry both
  // kinds of storage.
  const auto fill = [](EpisodeRecord& record) {
    record.SetItem("HRG", "AA01A");
    record.SetItem("Unknown", "u");
    record.GetList("Diagnosis") = {"A01", "B02"};
    record.GetList("Unknown list").push_back("z");
  };
  EpisodeRecord source(&arena);
  fill(source);
  // Taken before the source is moved from at the end of the test; the later comparisons rely on
  // it.
  const auto items = test::ItemsOf(source);
  const auto lists = test::ListsOf(source);

  struct Case {
    const char* name;
    std::pmr::memory_resource* target_resource;
    bool move;
  };
  const Case cases[] = {
      {"copy into a record of the default resource", std::pmr::get_default_resource(), false},
      {"copy into a record of another arena", &other_arena, false},
      {"move into a record of the same arena", &arena, true},
      {"move into a record of another arena", &other_arena, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord from(&arena);
    fill(from);
    EpisodeRecord target(c.target_resource);
    // Old content that the new content does not name. Anything of it left after the assignment
    // would make the comparisons below fail.
    target.SetItem("Age", "old");
    target.SetItem("Old unknown", "old");
    target.GetList("Procedure").push_back("old");
    if (c.move) {
      target = std::move(from);
    } else {
      target = from;
      // Only a copy promises to leave its source unchanged; a moved-from record is not looked at.
      EXPECT_EQ(test::ItemsOf(from), items);
    }
    EXPECT_EQ(target.resource(), c.target_resource);
    EXPECT_EQ(test::ItemsOf(target), items);
    EXPECT_EQ(test::ListsOf(target), lists);
  }

  // Copy construction does not pass on the arena, so the copy does not depend on the arena's
  // lifetime.
  const EpisodeRecord copy(source);
  EXPECT_EQ(copy.resource(), std::pmr::get_default_resource());
  EXPECT_EQ(test::ItemsOf(copy), items);
  EpisodeRecord moved(std::move(source));
  EXPECT_EQ(moved.resource(), &arena);
  EXPECT_EQ(test::ItemsOf(moved), items);
  EXPECT_EQ(test::ListsOf(moved), lists);
  // The moved-to record must still be writable, not merely readable.
  moved.SetItem("HRG", "BB01B");
  EXPECT_EQ(moved.ItemOrEmpty("HRG"), "BB01B");
}

// Records moved as a vector of episodes grows keep their items.
TEST(EpisodeRecordItems, EpisodesKeepTheirItemsAsTheVectorGrows) {
  std::pmr::monotonic_buffer_resource arena;
  SpellRecord spell(&arena);
  for (int i = 0; i < 40; ++i) {
    // The reference is good for this round only, since the next emplace_back may move the episodes
    // to a larger block. The resource is passed explicitly, so each episode is built on the
    // spell's arena.
    EpisodeRecord& episode = spell.episodes.emplace_back(spell.resource());
    episode.SetItem("Id", std::to_string(i));
    episode.SetItem("Unknown", std::to_string(i));
    episode.GetList("Diagnosis").push_back(std::to_string(i));
  }
  // Checked after all 40 are in place, so the early episodes have been through each growth of the
  // vector.
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    const EpisodeRecord& episode = spell.episodes[static_cast<size_t>(i)];
    EXPECT_EQ(episode.resource(), &arena);
    EXPECT_EQ(episode.ItemOrEmpty("Id"), std::to_string(i));
    EXPECT_EQ(episode.ItemOrEmpty("Unknown"), std::to_string(i));
    EXPECT_EQ(test::ListText(episode, "Diagnosis"), std::to_string(i));
  }
}

// Counts what passes through it to its upstream resource.
class CountingResource : public std::pmr::memory_resource {
 public:
  // Counts calls, not bytes, and is not lowered when memory is given back.
  size_t allocations = 0;

 private:
  void* do_allocate(size_t bytes, size_t alignment) override {
    ++allocations;
    return std::pmr::new_delete_resource()->allocate(bytes, alignment);
  }
  void do_deallocate(void* p, size_t bytes, size_t alignment) override {
    std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    // Equal only to itself, so memory from one counter is not taken as interchangeable with that
    // of another.
    return this == &other;
  }
};

// A record built on a resource takes the storage of all its items, known
// names or not, from it, and a few blocks serve many items.
TEST(EpisodeRecordItems, StorageComesFromTheRecordsResource) {
  CountingResource counting;
  CountingResource fallback;
  // While the test runs, anything that falls back to the default resource is counted here instead
  // of passing unnoticed. The values are plain strings and vectors, whose own storage comes from
  // the standard allocator and reaches neither counter.
  std::pmr::memory_resource* const previous = std::pmr::set_default_resource(&fallback);
  {
    EpisodeRecord record(&counting);
    for (std::string_view name : kKnownItemNames) record.SetItem(name, "v");
    record.SetItem("Unknown", "u");
    record.GetList("Diagnosis").push_back("A01");
    // Fewer than one allocation for every four known names, although each of them gets an item;
    // one node per item would go far beyond this.
    EXPECT_LT(counting.allocations, kItemSlotCount / 4);
    EXPECT_GT(counting.allocations, 0u);
  }
  // The default is global to the process, so it is put back before `fallback` goes out of scope.
  // The record is already gone by then.
  std::pmr::set_default_resource(previous);
  EXPECT_EQ(fallback.allocations, 0u);
}

}  // namespace
}  // namespace casemix
