/*
 * Checks how the code with the highest hierarchy value is picked from a list, which position is
 * reported for it, and when no code is chosen.
 */
#include "criticalcare/dominant_code.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace casemix {
namespace {

TEST(FindDominantCode, TakesTheFirstOfTheHighestValues) {
  ReferenceList hierarchy;
  hierarchy.Set("A", 3);
  hierarchy.Set("B", 5);
  hierarchy.Set("C", 5);
  hierarchy.Set("Z", 0);
  hierarchy.Set("N", -1);

  struct Case {
    const char* name;
    std::vector<std::string> codes;
    int32_t lowest;
    const char* code;  // null: none chosen
    int32_t position;
  };
  // Positions count from 0. In A, C, B the values are 3, 5 and 5: C replaces A, and B only equals
  // C, so the result is C at position 1. An absent code loses even when the lowest allowed value
  // is 0, so it is not the same as a code listed with value 0.
  const Case kCases[] = {
      {"highest wins", {"A", "B"}, 1, "B", 1},
      {"first of equal values wins", {"A", "C", "B"}, 1, "C", 1},
      {"absent codes never win", {"X", "A"}, 1, "A", 1},
      {"value 0 below a lowest of 1", {"Z"}, 1, nullptr, 0},
      {"value 0 allowed with a lowest of 0", {"X", "Z"}, 0, "Z", 1},
      {"negative values never win", {"N"}, 0, nullptr, 0},
      {"empty elements are looked up like others", {"", "A"}, 1, "A", 1},
      {"no codes", {}, 0, nullptr, 0},
      {"later higher code replaces", {"Z", "A", "B"}, 0, "B", 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::optional<DominantCode> found = FindDominantCode(c.codes, hierarchy, c.lowest);
    if (c.code == nullptr) {
      EXPECT_FALSE(found.has_value());
      continue;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->code, c.code);
    EXPECT_EQ(found->position, c.position);
  }
}

}  // namespace
}  // namespace casemix
