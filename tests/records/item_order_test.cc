#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "records/episode_record.h"

namespace casemix {
namespace {

using namespace std::string_literals;

// The names a record may hold, including the awkward ones: prefixes of each
// other, bytes above 0x7F (which order after every ASCII byte), zero bytes.
std::vector<std::string> Names() {
  return {"",        "A",       "AB",      "ABC",  "Age",     "Age_days", "AgeType",
          "ADMIMETH", "Diagnosis", "DiagnosisCC", "EpiDur", "EpiDurArray", "a",
          "\xC3\xA9", "\x7F",   "\xFF",    "x\0"s,  "x\0y"s,   "x",        "z"};
}

TEST(ItemOrder, NameLessOrdersAsStdLess) {
  const NameLess less;
  const std::vector<std::string> names = Names();
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      SCOPED_TRACE("'" + a + "' < '" + b + "'");
      EXPECT_EQ(less(a, b), std::less<>()(a, b));
    }
  }
}

TEST(ItemOrder, RecordsKeepItemsInByteOrderOfTheirNames) {
  std::vector<std::string> names = Names();
  EpisodeRecord record;
  // Inserted in reverse so that the order seen is the map's, not ours.
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    record.SetItem(*it, "v");
    record.GetList(*it).push_back("w");
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> item_order, list_order;
  record.ForEachItem([&](std::string_view name, const std::string&) {
    item_order.emplace_back(name);
  });
  record.ForEachList([&](std::string_view name, const std::vector<std::string>&) {
    list_order.emplace_back(name);
  });
  EXPECT_EQ(item_order, names);
  EXPECT_EQ(list_order, names);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_NE(record.FindItem(std::string_view(name)), nullptr);
    EXPECT_NE(record.FindList(std::string_view(name)), nullptr);
  }
  EXPECT_EQ(record.FindItem("x\0z"s), nullptr);
}

}  // namespace
}  // namespace casemix
