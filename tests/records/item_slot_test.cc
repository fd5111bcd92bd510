/*
 * Checks the lookup that turns an item name into its position in the sorted table of known names,
 * and the ItemName type that does so when compiling. Known names must map to their slot and back,
 * and near misses must give kNoItemSlot. A plain linear search over the table acts as the
 * reference for large sets of generated names. The field types held per slot are also compared
 * with the separate lookup by name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "records/field_type_table.h"
#include "records/item_names.h"
#include "records/item_slot.h"

namespace casemix {
namespace {

using namespace std::string_literals;

// What the lookup must answer: the position of the exact text in the table.
ItemSlot ExpectedSlot(std::string_view name) {
  // Comparing string views takes in length and all bytes, so "Id" followed by a zero byte does not
  // match "Id".
  const auto* end = std::end(kKnownItemNames);
  const auto* it = std::find(std::begin(kKnownItemNames), end, name);
  return it == end ? kNoItemSlot
                   : static_cast<ItemSlot>(it - std::begin(kKnownItemNames));
}

std::string Printable(std::string_view name) {
  std::string text;
  for (char c : name) {
    // Plain char may be signed, in which case a byte such as 0xC3 would be negative and give a bad
    // index below. As unsigned it splits into 12 and 3 and prints as \xC3.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 15];
    }
  }
  return "'" + text + "'";
}

TEST(ItemSlot, EveryKnownNameHasItsOwnSlotAndBack) {
  for (size_t i = 0; i < kItemSlotCount; ++i) {
    const std::string_view name = kKnownItemNames[i];
    SCOPED_TRACE(std::string(name));
    const ItemSlot slot = static_cast<ItemSlot>(i);
    EXPECT_EQ(FindItemSlot(name), slot);
    // KnownItemSlot is the form usable in constant expressions, so the two lookups are held to the
    // same answer.
    EXPECT_EQ(KnownItemSlot(name), slot);
    EXPECT_EQ(ItemSlotName(slot), name);
    // The lookup reads only the name's own bytes: a copy in a buffer that
    // ends with it finds the same slot.
    const std::string copy(name);
    EXPECT_EQ(FindItemSlot(std::string_view(copy.data(), copy.size())), slot);
  }
}

TEST(ItemSlot, SharedAndModeNamesAreKnown) {
  const std::string_view names[] = {
      items::kId, items::kHrg, items::kGateTriggerField, items::kGateTriggerPos,
      items::kDgvp, items::kProcedure, items::kProcedureOld, items::kDiagnosisCc,
      items::kProcHrg, items::kHrgError, items::kCcac, items::kSpellEpiDurValue,
      "DomCC", "DomTraumaProcedure", "PINV", "PTRE",
  };
  for (std::string_view name : names) {
    SCOPED_TRACE(std::string(name));
    EXPECT_TRUE(IsKnownSlot(FindItemSlot(name)));
  }
}

TEST(ItemSlot, EveryFieldTypeTableNameIsKnown) {
  size_t typed = 0;
  for (size_t i = 0; i < kItemSlotCount; ++i) {
    const ItemSlot slot = static_cast<ItemSlot>(i);
    SCOPED_TRACE(std::string(ItemSlotName(slot)));
    EXPECT_EQ(SlotFieldType(slot), LookupFieldType(ItemSlotName(slot)));
    // The loop alone only shows that slots and table agree. The count shows that nothing is left
    // out: a typed name without a slot would make `typed` smaller than the table.
    if (SlotFieldType(slot) != FieldType::kUnknown) ++typed;
  }
  EXPECT_EQ(typed, FieldTypeTableSize());
}

TEST(ItemSlot, OtherNamesHaveNoSlot) {
  const std::string cases[] = {
      "",
      "H",
      "HR",
      "HRGX",
      "hrg",
      "HRG ",
      " HRG",
      "Loopback",
      "Loopback4",
      "Loopback10",
      "Procedures",
      "Procedur",
      "SpellReportingEpiDurX",
      "SpellReportingEpiDu",
      "XSpellReportingEpiDur",
      "A name longer than any known name",
      std::string(24, 'A'),
      std::string(25, 'A'),
      "Id\0"s,
      "\0Id"s,
      "I\0"s,
      "HRG\0"s,
      "H\0G"s,
      "Age\0days"s,
      "GateTriggerFiel",
      "GateTriggerFieldd",
      "\xFF\xFF\xFF",
      "Invest\xC3\xA9",
  };
  for (const std::string& name : cases) {
    SCOPED_TRACE(Printable(name));
    EXPECT_EQ(FindItemSlot(name), kNoItemSlot);
    EXPECT_EQ(KnownItemSlot(name), kNoItemSlot);
  }
}

// Every name one byte away from a known one, by changing, dropping or
// adding a byte at every place: found exactly when it is itself known.
TEST(ItemSlot, NamesOneByteAwayFromKnownOnes) {
  const unsigned char bytes[] = {0x00, 0x01, '0', '1', '9', 'A', 'D', 'Z', '_',
                                 'a', 'z', 0x7F, 0x80, 0xFF};
  size_t checked = 0;
  for (std::string_view known : kKnownItemNames) {
    std::vector<std::string> variants;
    // Runs one past the last character so that a byte can also be appended; dropping and changing
    // stop before that. For "HRG" and the 14 bytes this gives 3 dropped, 4 * 14 added and 3 * 14
    // changed, 101 variants in all.
    for (size_t at = 0; at <= known.size(); ++at) {
      if (at < known.size()) {
        std::string dropped(known);
        dropped.erase(at, 1);
        variants.push_back(dropped);
      }
      for (unsigned char byte : bytes) {
        std::string added(known);
        added.insert(added.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(byte));
        variants.push_back(added);
        if (at < known.size()) {
          std::string changed(known);
          changed[at] = static_cast<char>(byte);
          variants.push_back(changed);
        }
      }
    }
    for (const std::string& name : variants) {
      const ItemSlot found = FindItemSlot(name);
      // A variant may be a known name after all, for instance when a byte is changed to itself, so
      // the expected slot is looked up rather than taken to be kNoItemSlot.
      if (found != ExpectedSlot(name)) {
        ADD_FAILURE() << Printable(name) << " (from " << known << ")";
      }
      ++checked;
    }
  }
  // Guards against the loops passing because they generated next to nothing.
  EXPECT_GT(checked, 10000u);
}

TEST(ItemName, ResolvesItsSlotWhenCompiledAndReadsAsItsText) {
  // Evaluated by the compiler: if the slot could not be worked out in a constant expression, the
  // test would not build.
  static_assert(items::kHrg.slot() == KnownItemSlot("HRG"));
  constexpr ItemName kOther{"Not a known name"};
  static_assert(kOther.slot() == kNoItemSlot);
  struct Case {
    ItemName name;
    const char* text;
  };
  const Case cases[] = {
      {items::kHrg, "HRG"},
      {items::kGateTriggerPos, "GateTriggerPos"},
      {kOther, "Not a known name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.name.slot(), FindItemSlot(c.text));
    const std::string text = c.text;
    const std::string_view view = text;
    // Both operand orders, with a string and with a view, since each may pick a different
    // overload. The next line repeats them for !=.
    EXPECT_TRUE(c.name == text && text == c.name && c.name == view && view == c.name);
    EXPECT_FALSE(c.name != text || text != c.name || c.name != view || view != c.name);
    EXPECT_EQ(std::string(c.name), text);
    EXPECT_TRUE(c.name != text + "x");
    EXPECT_TRUE(c.name == ItemName(c.text));
  }
}

TEST(ItemSlot, SlotsFollowTheByteOrderOfNames) {
  for (size_t i = 1; i < kItemSlotCount; ++i) {
    SCOPED_TRACE(std::string(kKnownItemNames[i]));
    // Strictly less, so the table holds no duplicates either, and the first match in ExpectedSlot
    // is the only one.
    EXPECT_LT(kKnownItemNames[i - 1], kKnownItemNames[i]);
  }
}

}  // namespace
}  // namespace casemix
