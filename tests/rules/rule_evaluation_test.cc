// The ten condition kinds, each through a table of small records.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/episode_record.h"
#include "rules/rule_context.h"
#include "rules/rule_error.h"
#include "support/rule_builders.h"

namespace casemix {
namespace {

using test::Items;
using test::Lists;
using test::MakeCondition;
using test::MakeList;
using test::MakeRecord;

// Names a list of the fixture in the case tables; ListFor turns it into a pointer. kNone gives a
// condition without a list, which must not hold for the kinds that consult one.
enum class Which { kNone, kCodes, kNest, kSums, kRel };

// One evaluation: the condition, the record it meets and the answer. The tables fill it by
// position, so a new or moved field shifts the meaning of every row.
struct Case {
  const char* name;
  RuleKind kind;
  const char* item;
  Which list;
  // Positions count from 1 and both ends belong to the range: 2..2 is the second element alone. A
  // start below 1 counts from the first element, and an end before the start leaves nothing to
  // examine. The gate position in GateTriggerPos counts from 0 instead.
  int32_t start_pos;
  int32_t end_pos;
  // Compared with the number of levels by the nested kind and with the sum by the two sum kinds.
  // The cases of the other kinds leave it at 0.
  int16_t threshold;
  // Passed to EvaluateCondition next to the condition, not stored in it. With the flag set, the
  // code in the record's DGVP item is passed over once by the kinds that honour it.
  bool dgvp;
  // Single items and lists are held apart in a record, so one name can occur in both, as
  // "Unlisted" does in some cases. Which of the two a condition reads is part of what the tables
  // test.
  Items items;
  Lists lists;
  bool expected;
};

class RuleEvaluationTest : public ::testing::Test {
 protected:
  // The context gets the addresses of two members. They are declared before context_, so they are
  // destroyed after it, and GoogleTest builds a fresh fixture for each test.
  RuleEvaluationTest() { context_.SetLists(&approach_, &site_); }

  const ReferenceList* ListFor(Which which) const {
    switch (which) {
      case Which::kNone: return nullptr;
      case Which::kCodes: return &codes_;
      case Which::kNest: return &nest_;
      case Which::kSums: return &sums_;
      case Which::kRel: return &rel_;
    }
    // The switch covers every enumerator and has no default, so compilers that check switches can
    // point out a new one left unhandled. This line serves values outside the enumeration.
    return nullptr;
  }

  // Each case twice: with the item's slot, as the loader resolves it, and
  // without one, as a condition built by hand finds its item by name.
  void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Made once for both passes. MakeCondition supplies the slot, and the second pass clears it.
      RuleCondition condition =
          MakeCondition(c.kind, c.item, ListFor(c.list), c.start_pos,
                        c.end_pos, c.threshold);
      // The order matters: clearing the slot is not undone, so a pass by name that came first
      // would leave the pass by slot without one.
      for (const bool by_slot : {true, false}) {
        SCOPED_TRACE(by_slot ? "by slot" : "by name");
        if (!by_slot) condition.item_slot = kNoItemSlot;
        // Built anew for each pass, because an evaluation can leave empty DGVP or gate items
        // behind and the second pass would then start from a changed record.
        EpisodeRecord record = MakeRecord(c.items, c.lists);
        EXPECT_EQ(context_.EvaluateCondition(record, condition, c.dgvp),
                  c.expected);
      }
    }
  }

  // Supplementary codes: approach and site codes (and the empty text).
  ReferenceList approach_ = MakeList({{"Y701", 0}, {"Y702", 0}, {"Y703", 0},
                                      {"Y709", 0}});
  // With approach_ these make up the supplementary codes. Z942 is in here but in no other list of
  // the fixture, which gives a code that continues a nest without adding a level.
  ReferenceList site_ = MakeList({{"Z941", 0}, {"Z942", 0}});
  // P01 is listed so that the DGVP cases have a dominant code that would otherwise make the
  // condition hold.
  ReferenceList codes_ = MakeList({{"A01", 1}, {"A02", 1}, {"P01", 1}});
  // Heads have value 1; approach and site codes give the further levels.
  // H2 is a coded level that is not supplementary; Y703 is a supplementary
  // code of level 1; Y709 a supplementary code stored with -1.
  ReferenceList nest_ = MakeList({{"P01", 1}, {"P02", 1}, {"H2", 2},
                                  {"Y701", 2}, {"Y702", 2}, {"Z941", 3},
                                  {"Y703", 1}, {"Y709", -1}});
  // M carries -1 and so lowers a sum.
  ReferenceList sums_ = MakeList({{"A", 1}, {"B", 2}, {"M", -1}});
  // Y701 is supplementary and Q is not, which separates the kind that walks over supplementary
  // codes from the kind that looks at one element whatever it is.
  ReferenceList rel_ = MakeList({{"Y701", 1}, {"Q", 1}});
  RuleContext context_;
};

constexpr RuleKind kIn = RuleKind::kDataItemInList;
constexpr RuleKind kNest = RuleKind::kNestedDataItemInList;
constexpr RuleKind kSum = RuleKind::kSumListValues;
constexpr RuleKind kDistinct = RuleKind::kSumDistinctValues;
constexpr RuleKind kRel = RuleKind::kRelDataItemInList;
constexpr RuleKind kAll = RuleKind::kAllDataItemInList;
constexpr RuleKind kNext = RuleKind::kNextDataItemInList;

// The item's name decides how it is read: SEX as a single item, where the position range plays no
// part, and Diagnosis and Procedure as lists, where it does. A value stored in the other form
// under that name is not found, and a name of neither sort, such as "Unlisted", does not hold even
// when both forms exist.
TEST_F(RuleEvaluationTest, DataItemInList) {
  // Passing over starts with the range, not with the list. For P01, P01 with range 2..2 and DGVP
  // P01, the second element is the first one seen, so it is passed over and nothing is left. Were
  // the first element to use up the pass, the condition would hold. Without a DGVP item the text
  // to pass over is empty, so P01 itself counts.
  RunCases({
      {"single item in list", kIn, "SEX", Which::kCodes, 1, 1, 0, false,
       {{"SEX", "A01"}}, {}, true},
      {"single item not in list", kIn, "SEX", Which::kCodes, 1, 1, 0, false,
       {{"SEX", "B01"}}, {}, false},
      {"single item absent", kIn, "SEX", Which::kCodes, 1, 1, 0, false,
       {}, {}, false},
      {"single item ignores positions", kIn, "SEX", Which::kCodes, 5, 2, 0,
       false, {{"SEX", "A01"}}, {}, true},
      {"single item compared exactly", kIn, "SEX", Which::kCodes, 1, 1, 0,
       false, {{"SEX", "a01"}}, {}, false},
      {"single-item name held only as a list", kIn, "SEX", Which::kCodes, 1,
       9, 0, false, {}, {{"SEX", {"A01"}}}, false},
      {"list-item name held only as a single item", kIn, "Diagnosis",
       Which::kCodes, 1, 9, 0, false, {{"Diagnosis", "A01"}}, {}, false},
      {"name of neither kind", kIn, "Unlisted", Which::kCodes, 1, 9, 0, false,
       {{"Unlisted", "A01"}}, {{"Unlisted", {"A01"}}}, false},
      {"list element in range", kIn, "Diagnosis", Which::kCodes, 1, 9, 0,
       false, {}, {{"Diagnosis", {"X", "A02"}}}, true},
      {"range 2..2 ignores the first diagnosis", kIn, "Diagnosis",
       Which::kCodes, 2, 2, 0, false, {}, {{"Diagnosis", {"A01", "X"}}},
       false},
      {"range 2..2 sees the second", kIn, "Diagnosis", Which::kCodes, 2, 2, 0,
       false, {}, {{"Diagnosis", {"X", "A01", "X"}}}, true},
      {"end position is inclusive", kIn, "Diagnosis", Which::kCodes, 1, 3, 0,
       false, {}, {{"Diagnosis", {"X", "X", "A01"}}}, true},
      {"after the end position", kIn, "Diagnosis", Which::kCodes, 1, 2, 0,
       false, {}, {{"Diagnosis", {"X", "X", "A01"}}}, false},
      {"start beyond the list", kIn, "Diagnosis", Which::kCodes, 4, 9, 0,
       false, {}, {{"Diagnosis", {"A01", "A01", "A01"}}}, false},
      {"end before start", kIn, "Diagnosis", Which::kCodes, 3, 2, 0, false,
       {}, {{"Diagnosis", {"A01", "A01", "A01"}}}, false},
      {"start 0 counts from the first", kIn, "Diagnosis", Which::kCodes, 0, 1,
       0, false, {}, {{"Diagnosis", {"A01"}}}, true},
      {"negative start counts from the first", kIn, "Diagnosis",
       Which::kCodes, -5, 1, 0, false, {}, {{"Diagnosis", {"A01"}}}, true},
      {"negative end examines nothing", kIn, "Diagnosis", Which::kCodes, 1,
       -1, 0, false, {}, {{"Diagnosis", {"A01"}}}, false},
      {"empty list item", kIn, "Diagnosis", Which::kCodes, 1, 9, 0, false, {},
       {{"Diagnosis", {}}}, false},
      {"absent list item", kIn, "Diagnosis", Which::kCodes, 1, 9, 0, false,
       {}, {}, false},
      // The DGVP flag on "Procedure": the dominant code is passed over once.
      {"DGVP: only listed code is the DGVP code", kIn, "Procedure",
       Which::kCodes, 1, 9, 0, true, {{"DGVP", "P01"}},
       {{"Procedure", {"P01", "X"}}}, false},
      {"DGVP: the DGVP code twice", kIn, "Procedure", Which::kCodes, 1, 9, 0,
       true, {{"DGVP", "P01"}}, {{"Procedure", {"P01", "X", "P01"}}}, true},
      {"DGVP: another listed code", kIn, "Procedure", Which::kCodes, 1, 9, 0,
       true, {{"DGVP", "P01"}}, {{"Procedure", {"P01", "A01"}}}, true},
      {"DGVP: flag off keeps the DGVP code", kIn, "Procedure", Which::kCodes,
       1, 9, 0, false, {{"DGVP", "P01"}}, {{"Procedure", {"P01"}}}, true},
      {"DGVP: out-of-range copy is not the one passed over", kIn, "Procedure",
       Which::kCodes, 2, 2, 0, true, {{"DGVP", "P01"}},
       {{"Procedure", {"P01", "P01"}}}, false},
      {"DGVP: absent DGVP item reads as empty", kIn, "Procedure",
       Which::kCodes, 1, 9, 0, true, {}, {{"Procedure", {"P01"}}}, true},
      {"DGVP: only for Procedure", kIn, "Diagnosis", Which::kCodes, 1, 9, 0,
       true, {{"DGVP", "A01"}}, {{"Diagnosis", {"A01"}}}, true},
      {"DGVP: single items are unaffected", kIn, "SEX", Which::kCodes, 1, 1,
       0, true, {{"DGVP", "A01"}, {"SEX", "A01"}}, {}, true},
  });
}

// Outside a nest the walk looks for a head, a code with value exactly 1. From there supplementary
// codes add their levels, and the condition holds once the number of different levels reaches the
// threshold. Order does not matter: levels 1, 3, 2 meet threshold 3. A code that is not
// supplementary ends the nest, and a level that comes twice empties what was collected. A level
// above the threshold adds nothing but keeps the nest open.
TEST_F(RuleEvaluationTest, NestedDataItemInList) {
  // Traces for threshold 3. P01, Y701, Y702, Z941: levels 1 and 2 are collected, the second 2
  // empties them, and Z941 alone is too little. P01, Y701, Q, P02, Z941: without the flag Q drops
  // levels 1 and 2, so the second nest has just 1 and 3; with it they are kept, and Z941 completes
  // 1, 2, 3. The threshold is tested after an element, so 0 holds at the first one examined but
  // not on an empty range or at a passed-over element.
  RunCases({
      {"head and approach code, threshold 2", kNest, "Procedure", Which::kNest,
       1, 99, 2, false, {}, {{"Procedure", {"P01", "Y701"}}}, true},
      {"non-supplementary code breaks the nest", kNest, "Procedure",
       Which::kNest, 1, 99, 2, false, {}, {{"Procedure", {"P01", "Q", "Y701"}}},
       false},
      {"repeated level empties the levels", kNest, "Procedure", Which::kNest,
       1, 99, 3, false, {}, {{"Procedure", {"P01", "Y701", "Y702", "Z941"}}},
       false},
      {"levels out of order", kNest, "Procedure", Which::kNest, 1, 99, 3,
       false, {}, {{"Procedure", {"P01", "Z941", "Y701"}}}, true},
      {"head alone meets threshold 1", kNest, "Procedure", Which::kNest, 1, 99,
       1, false, {}, {{"Procedure", {"X", "P01"}}}, true},
      {"supplementary code before the head", kNest, "Procedure", Which::kNest,
       1, 99, 2, false, {}, {{"Procedure", {"Y701", "P01"}}}, false},
      {"head value must be exactly 1", kNest, "Procedure", Which::kNest, 1, 99,
       2, false, {}, {{"Procedure", {"H2", "Y701"}}}, false},
      {"coded but non-supplementary level ends the nest", kNest, "Procedure",
       Which::kNest, 1, 99, 2, false, {}, {{"Procedure", {"P01", "H2"}}},
       false},
      {"empty element is supplementary", kNest, "Procedure", Which::kNest, 1,
       99, 2, false, {}, {{"Procedure", {"P01", "", "Y701"}}}, true},
      {"supplementary code outside the list adds nothing", kNest, "Procedure",
       Which::kNest, 1, 99, 2, false, {}, {{"Procedure", {"P01", "Z942", "Y701"}}},
       true},
      {"level above the threshold adds nothing", kNest, "Procedure",
       Which::kNest, 1, 99, 2, false, {}, {{"Procedure", {"P01", "Z941"}}},
       false},
      {"level above the threshold keeps the nest open", kNest, "Procedure",
       Which::kNest, 1, 99, 2, false, {}, {{"Procedure", {"P01", "Z941", "Y702"}}},
       true},
      {"second head restarts the nest", kNest, "Procedure", Which::kNest, 1,
       99, 2, false, {}, {{"Procedure", {"P01", "P02"}}}, false},
      {"second head then a level", kNest, "Procedure", Which::kNest, 1, 99, 2,
       false, {}, {{"Procedure", {"P01", "P02", "Y701"}}}, true},
      {"repeated level 1 empties, then heads again", kNest, "Procedure",
       Which::kNest, 1, 99, 2, false, {}, {{"Procedure", {"P01", "Y703"}}},
       false},
      {"repeated level 1 heads a new nest", kNest, "Procedure", Which::kNest,
       1, 99, 2, false, {}, {{"Procedure", {"P01", "Y703", "Y701"}}}, true},
      {"a level stored as -1 counts", kNest, "Procedure", Which::kNest, 1, 99,
       2, false, {}, {{"Procedure", {"P01", "Y709"}}}, true},
      {"threshold 0 holds at the first element", kNest, "Procedure",
       Which::kNest, 1, 99, 0, false, {}, {{"Procedure", {"X"}}}, true},
      {"negative threshold holds at the first element", kNest, "Procedure",
       Which::kNest, 1, 99, -2, false, {}, {{"Procedure", {"X"}}}, true},
      {"threshold 0 on an empty list does not hold", kNest, "Procedure",
       Which::kNest, 1, 99, 0, false, {}, {{"Procedure", {}}}, false},
      {"threshold 0 with the range beyond the list", kNest, "Procedure",
       Which::kNest, 3, 99, 0, false, {}, {{"Procedure", {"P01", "Y701"}}},
       false},
      {"range cuts the nest", kNest, "Procedure", Which::kNest, 1, 1, 2, false,
       {}, {{"Procedure", {"P01", "Y701"}}}, false},
      {"range starts at the head", kNest, "Procedure", Which::kNest, 2, 3, 2,
       false, {}, {{"Procedure", {"X", "P01", "Y701"}}}, true},
      {"absent list item", kNest, "Procedure", Which::kNest, 1, 99, 0, false,
       {}, {}, false},
      {"no field-kind check on the item", kNest, "Unlisted", Which::kNest, 1,
       99, 2, false, {}, {{"Unlisted", {"P01", "Y701"}}}, true},
      // DGVP: the dominant code is passed over entirely, once, when the head's
      // own code is looked for.
      {"DGVP: dominant head passed over", kNest, "Procedure", Which::kNest, 1,
       99, 2, true, {{"DGVP", "P01"}}, {{"Procedure", {"P01", "Y701"}}}, false},
      {"DGVP: dominant head counts the second time", kNest, "Procedure",
       Which::kNest, 1, 99, 2, true, {{"DGVP", "P01"}},
       {{"Procedure", {"P01", "Y701", "P01", "Y701"}}}, true},
      {"DGVP: passed-over element skips the threshold check", kNest,
       "Procedure", Which::kNest, 1, 99, 0, true, {{"DGVP", "X"}},
       {{"Procedure", {"X"}}}, false},
      {"DGVP: threshold 0 holds at the next element", kNest, "Procedure",
       Which::kNest, 1, 99, 0, true, {{"DGVP", "X"}},
       {{"Procedure", {"X", "X"}}}, true},
      {"DGVP: inside a nest the dominant code is a level", kNest, "Procedure",
       Which::kNest, 1, 99, 2, true, {{"DGVP", "Y701"}},
       {{"Procedure", {"P01", "Y701"}}}, true},
      {"DGVP: applies to any item", kNest, "Diagnosis", Which::kNest, 1, 99, 2,
       true, {{"DGVP", "P01"}}, {{"Diagnosis", {"P01", "Y701"}}}, false},
      {"DGVP: absent DGVP passes over an empty element", kNest, "Procedure",
       Which::kNest, 1, 99, 0, true, {}, {{"Procedure", {""}}}, false},
      // DGVP (b): a non-supplementary code keeps the levels.
      {"no DGVP: levels do not carry into the next nest", kNest, "Procedure",
       Which::kNest, 1, 99, 3, false, {{"DGVP", "NONE"}},
       {{"Procedure", {"P01", "Y701", "Q", "P02", "Z941"}}}, false},
      {"DGVP: levels carry into the next nest", kNest, "Procedure",
       Which::kNest, 1, 99, 3, true, {{"DGVP", "NONE"}},
       {{"Procedure", {"P01", "Y701", "Q", "P02", "Z941"}}}, true},
      {"DGVP: carried levels without a new head", kNest, "Procedure",
       Which::kNest, 1, 99, 3, true, {{"DGVP", "NONE"}},
       {{"Procedure", {"P01", "Y701", "Q", "Z941"}}}, false},
      {"DGVP: a repeated level still empties", kNest, "Procedure",
       Which::kNest, 1, 99, 3, true, {{"DGVP", "NONE"}},
       {{"Procedure", {"P01", "Y701", "Q", "P02", "Y702", "Z941"}}}, false},
  });
}

// Both kinds add up the values of the listed codes in the range and compare the total with the
// threshold at the end, not on the way: A, B, M passes through 3 but ends at 2 and fails threshold
// 3. An empty range sums to 0 and meets threshold 0, while an absent list item fails even a
// threshold of -3. The item's name is not checked, so "Unlisted" works as a list here.
TEST_F(RuleEvaluationTest, SumListValuesAndSumDistinctValues) {
  // The distinct kind removes repeats after the range is cut. B, B, A with range 1..2 leaves one B
  // and a sum of 2; removing repeats first would bring A into the range and reach 3. For B, M, M
  // it adds 2 and -1 and meets threshold 1, where counting each M would give 0.
  RunCases({
      {"values 1 and 2 reach 3", kSum, "Diagnosis", Which::kSums, 1, 99, 3,
       false, {}, {{"Diagnosis", {"A", "B"}}}, true},
      {"sum below the threshold", kSum, "Diagnosis", Which::kSums, 1, 99, 3,
       false, {}, {{"Diagnosis", {"B"}}}, false},
      {"repeated code counts each time", kSum, "Diagnosis", Which::kSums, 1,
       99, 3, false, {}, {{"Diagnosis", {"A", "A", "A"}}}, true},
      {"code stored with -1 subtracts one", kSum, "Diagnosis", Which::kSums, 1,
       99, 3, false, {}, {{"Diagnosis", {"A", "B", "M"}}}, false},
      {"codes outside the list add nothing", kSum, "Diagnosis", Which::kSums,
       1, 99, 2, false, {}, {{"Diagnosis", {"X", "B", "Y"}}}, true},
      {"range bounds the sum", kSum, "Diagnosis", Which::kSums, 2, 3, 3, false,
       {}, {{"Diagnosis", {"B", "A", "A", "B"}}}, false},
      {"empty range, threshold 0", kSum, "Diagnosis", Which::kSums, 5, 9, 0,
       false, {}, {{"Diagnosis", {"A"}}}, true},
      {"empty range, threshold 1", kSum, "Diagnosis", Which::kSums, 5, 9, 1,
       false, {}, {{"Diagnosis", {"A"}}}, false},
      {"negative sum against negative threshold", kSum, "Diagnosis",
       Which::kSums, 1, 99, -1, false, {}, {{"Diagnosis", {"M"}}}, true},
      {"absent list item, threshold 0", kSum, "Diagnosis", Which::kSums, 1,
       99, 0, false, {}, {}, false},
      {"no field-kind check on the item", kSum, "Unlisted", Which::kSums, 1,
       99, 2, false, {}, {{"Unlisted", {"B"}}}, true},
      {"distinct: the same code twice counts once", kDistinct, "Diagnosis",
       Which::kSums, 1, 99, 3, false, {}, {{"Diagnosis", {"B", "B"}}}, false},
      {"distinct: values 1 and 2", kDistinct, "Diagnosis", Which::kSums, 1,
       99, 3, false, {}, {{"Diagnosis", {"A", "B", "A"}}}, true},
      {"distinct: only the range is reduced", kDistinct, "Diagnosis",
       Which::kSums, 2, 3, 3, false, {}, {{"Diagnosis", {"B", "A", "B"}}}, true},
      {"distinct: duplicates outside the range do not count", kDistinct,
       "Diagnosis", Which::kSums, 1, 2, 3, false, {},
       {{"Diagnosis", {"B", "B", "A"}}}, false},
      {"distinct: -1 counted once", kDistinct, "Diagnosis", Which::kSums, 1,
       99, 1, false, {}, {{"Diagnosis", {"B", "M", "M"}}}, true},
      {"distinct: empty range, threshold 0", kDistinct, "Diagnosis",
       Which::kSums, 1, 99, 0, false, {}, {{"Diagnosis", {}}}, true},
      {"distinct: absent list item", kDistinct, "Diagnosis", Which::kSums, 1,
       99, -3, false, {}, {}, false},
  });
}

// The walk starts at the element after the gate and goes on while the codes are supplementary,
// until one of them is also in the list. Q is listed but not supplementary, so it ends the walk
// without a match. The condition's own position range is not used, and GateTriggerField must name
// the very item the condition tests.
TEST_F(RuleEvaluationTest, RelDataItemInList) {
  // The gate stands on the first element, as its position counts from 0.
  const Items at0 = {{"GateTriggerField", "Procedure"}, {"GateTriggerPos", "0"}};
  // With the gate at 2 in X, X, P01, Z941, Y701 the walk begins at Z941, which is supplementary
  // but not listed, and finds Y701 behind it, although the condition's range is 5..5 throughout. A
  // negative position starts at the first element. The text "  +0x" reads as 0: leading blanks and
  // a sign are accepted, and reading stops at the first character that is no digit.
  RunCases({
      {"listed supplementary code after the gate", kRel, "Procedure",
       Which::kRel, 1, 1, 0, false, at0,
       {{"Procedure", {"P01", "Y702", "Y701"}}}, true},
      {"non-supplementary code ends the walk", kRel, "Procedure", Which::kRel,
       1, 1, 0, false, at0, {{"Procedure", {"P01", "X", "Y701"}}}, false},
      {"listed but non-supplementary code ends the walk", kRel, "Procedure",
       Which::kRel, 1, 1, 0, false, at0, {{"Procedure", {"P01", "Q"}}}, false},
      {"empty element is supplementary", kRel, "Procedure", Which::kRel, 1, 1,
       0, false, at0, {{"Procedure", {"P01", "", "Y701"}}}, true},
      {"running off the end", kRel, "Procedure", Which::kRel, 1, 1, 0, false,
       at0, {{"Procedure", {"P01", "Y702"}}}, false},
      {"the gate element itself is not examined", kRel, "Procedure",
       Which::kRel, 1, 1, 0, false,
       {{"GateTriggerField", "Procedure"}, {"GateTriggerPos", "1"}},
       {{"Procedure", {"P01", "Y701"}}}, false},
      {"position range is not used", kRel, "Procedure", Which::kRel, 5, 5, 0,
       false,
       {{"GateTriggerField", "Procedure"}, {"GateTriggerPos", "2"}},
       {{"Procedure", {"X", "X", "P01", "Z941", "Y701"}}}, true},
      {"negative position walks from the start", kRel, "Procedure",
       Which::kRel, 1, 1, 0, false,
       {{"GateTriggerField", "Procedure"}, {"GateTriggerPos", "-3"}},
       {{"Procedure", {"Y701"}}}, true},
      {"leading blanks, sign and trailing text", kRel, "Procedure",
       Which::kRel, 1, 1, 0, false,
       {{"GateTriggerField", "Procedure"}, {"GateTriggerPos", "  +0x"}},
       {{"Procedure", {"P01", "Y701"}}}, true},
      {"gate field names another list item", kRel, "Procedure", Which::kRel,
       1, 1, 0, false,
       {{"GateTriggerField", "Diagnosis"}, {"GateTriggerPos", "0"}},
       {{"Procedure", {"P01", "Y701"}}, {"Diagnosis", {"P01", "Y701"}}}, false},
      {"gate field absent", kRel, "Procedure", Which::kRel, 1, 1, 0, false,
       {{"GateTriggerPos", "0"}}, {{"Procedure", {"P01", "Y701"}}}, false},
      {"list item absent", kRel, "Procedure", Which::kRel, 1, 1, 0, false, at0,
       {}, false},
      {"single item is not tested", kRel, "SEX", Which::kRel, 1, 1, 0, false,
       {{"GateTriggerField", "SEX"}, {"GateTriggerPos", "0"}, {"SEX", "Y701"}},
       {{"SEX", {"P01", "Y701"}}}, false},
  });
}

// Looks at the one element after the gate and asks just whether it is listed, so Q holds here
// although it ends the walk of the relative kind. The name in GateTriggerField must again match
// the tested item exactly; "Procedures" does not.
TEST_F(RuleEvaluationTest, NextDataItemInList) {
  // Builds the gate items for Procedure with the position as text, the form in which a record
  // holds it.
  const auto at = [](const char* position) {
    return Items{{"GateTriggerField", "Procedure"}, {"GateTriggerPos", position}};
  };
  // Negative positions differ from the relative kind: -1 examines the first element, but -2 points
  // before the list and examines nothing instead of starting at the front. The largest position
  // checks the step to the next element, since adding 1 to 2147483647 overflows a 32-bit integer;
  // the answer must be a plain false.
  RunCases({
      {"next element listed", kNext, "Procedure", Which::kRel, 1, 1, 0, false,
       at("0"), {{"Procedure", {"P01", "Y701"}}}, true},
      {"next element need not be supplementary", kNext, "Procedure",
       Which::kRel, 1, 1, 0, false, at("0"), {{"Procedure", {"P01", "Q"}}},
       true},
      {"only the next element is examined", kNext, "Procedure", Which::kRel, 1,
       1, 0, false, at("0"), {{"Procedure", {"P01", "Y702", "Y701"}}}, false},
      {"gate at the last position", kNext, "Procedure", Which::kRel, 1, 1, 0,
       false, at("1"), {{"Procedure", {"P01", "Y701"}}}, false},
      {"gate beyond the list", kNext, "Procedure", Which::kRel, 1, 1, 0, false,
       at("7"), {{"Procedure", {"P01", "Y701"}}}, false},
      {"position -1 examines the first", kNext, "Procedure", Which::kRel, 1, 1,
       0, false, at("-1"), {{"Procedure", {"Y701"}}}, true},
      {"position -2 examines nothing", kNext, "Procedure", Which::kRel, 1, 1,
       0, false, at("-2"), {{"Procedure", {"Y701"}}}, false},
      {"largest position", kNext, "Procedure", Which::kRel, 1, 1, 0, false,
       at("2147483647"), {{"Procedure", {"Y701"}}}, false},
      {"gate field names another item", kNext, "Procedure", Which::kRel, 1, 1,
       0, false, {{"GateTriggerField", "Procedures"}, {"GateTriggerPos", "0"}},
       {{"Procedure", {"P01", "Y701"}}}, false},
  });
}

// Tests the list item first and then the list of the same name with "Old" appended, over the same
// range. The second is consulted when the first exists, even empty, but not when it is absent.
// Single items are handled as in DataItemInList, and their "Old" forms are ignored.
TEST_F(RuleEvaluationTest, AllDataItemInList) {
  // Each copy has its own pass over the dominant code. With DGVP P01, X in Procedure and a single
  // P01 in ProcedureOld, that P01 is passed over and nothing holds; with P01 twice in the old copy
  // the second one counts. Whether the pass applies depends on the condition's item, so P01 in
  // DiagnosisOld counts at once although the flag is set.
  RunCases({
      {"code in the list item", kAll, "Procedure", Which::kCodes, 1, 99, 0,
       false, {}, {{"Procedure", {"A01"}}}, true},
      {"code only in the Old copy", kAll, "Procedure", Which::kCodes, 1, 99, 0,
       false, {}, {{"Procedure", {"X"}}, {"ProcedureOld", {"A01"}}}, true},
      {"Old copy not consulted without the list item", kAll, "Procedure",
       Which::kCodes, 1, 99, 0, false, {}, {{"ProcedureOld", {"A01"}}}, false},
      {"neither holds", kAll, "Procedure", Which::kCodes, 1, 99, 0, false, {},
       {{"Procedure", {"X"}}, {"ProcedureOld", {"Y"}}}, false},
      {"same range on the Old copy", kAll, "Procedure", Which::kCodes, 1, 1, 0,
       false, {}, {{"Procedure", {"X"}}, {"ProcedureOld", {"X", "A01"}}}, false},
      {"Old copy of any list item", kAll, "Diagnosis", Which::kCodes, 1, 99, 0,
       false, {}, {{"Diagnosis", {}}, {"DiagnosisOld", {"A02"}}}, true},
      {"single item as kind 0", kAll, "SEX", Which::kCodes, 1, 1, 0, false,
       {{"SEX", "A01"}}, {}, true},
      {"single item never consults an Old copy", kAll, "SEX", Which::kCodes, 1,
       1, 0, false, {{"SEX", "X"}, {"SEXOld", "A01"}}, {{"SEXOld", {"A01"}}},
       false},
      {"name of neither kind", kAll, "Unlisted", Which::kCodes, 1, 99, 0, false,
       {{"Unlisted", "A01"}}, {{"Unlisted", {"A01"}}}, false},
      {"DGVP: passed over in the list item", kAll, "Procedure", Which::kCodes,
       1, 99, 0, true, {{"DGVP", "P01"}}, {{"Procedure", {"P01"}}}, false},
      {"DGVP: passed over once in the Old copy too", kAll, "Procedure",
       Which::kCodes, 1, 99, 0, true, {{"DGVP", "P01"}},
       {{"Procedure", {"X"}}, {"ProcedureOld", {"P01"}}}, false},
      {"DGVP: second occurrence in the Old copy", kAll, "Procedure",
       Which::kCodes, 1, 99, 0, true, {{"DGVP", "P01"}},
       {{"Procedure", {"X"}}, {"ProcedureOld", {"P01", "P01"}}}, true},
      {"DGVP: depends on the item, not the copy", kAll, "Diagnosis",
       Which::kCodes, 1, 99, 0, true, {{"DGVP", "P01"}},
       {{"Diagnosis", {}}, {"DiagnosisOld", {"P01"}}}, true},
  });
}

// The flag is set and there is no list, to show that neither matters for this kind. The two counts
// confirm that no item or list was created on the way.
TEST_F(RuleEvaluationTest, TrueHoldsWithoutReadingAnything) {
  EpisodeRecord record;
  const RuleCondition condition =
      MakeCondition(RuleKind::kTrue, "Procedure", nullptr);
  EXPECT_TRUE(context_.EvaluateCondition(record, condition, true));
  EXPECT_EQ(record.ItemCount(), 0u);
  EXPECT_EQ(record.ListCount(), 0u);
}

// Every kind that consults a list fails without one, even where the list
// would not matter (threshold 0 sums) and where reading the gate position
// would raise an error.
TEST_F(RuleEvaluationTest, ConditionWithoutListDoesNotHold) {
  // The position "x" cannot be read as a number, so the two gate kinds would raise if they came to
  // it. Their plain false shows that the lack of a list is noticed first.
  const Items gate = {{"GateTriggerField", "Procedure"}, {"GateTriggerPos", "x"}};
  const Lists lists = {{"Procedure", {"P01", "Y701"}}};
  // Threshold 0 is chosen for the sum kinds: an empty sum of 0 would meet it, so false can come
  // just from the lack of a list.
  RunCases({
      {"DataItemInList", kIn, "Procedure", Which::kNone, 1, 9, 0, false, gate,
       lists, false},
      {"NestedDataItemInList", kNest, "Procedure", Which::kNone, 1, 9, 0,
       false, gate, lists, false},
      {"SumListValues", kSum, "Procedure", Which::kNone, 1, 9, 0, false, gate,
       lists, false},
      {"SumDistinctValues", kDistinct, "Procedure", Which::kNone, 1, 9, 0,
       false, gate, lists, false},
      {"RelDataItemInList", kRel, "Procedure", Which::kNone, 1, 9, 0, false,
       gate, lists, false},
      {"AllDataItemInList", kAll, "Procedure", Which::kNone, 1, 9, 0, false,
       gate, lists, false},
      {"NextDataItemInList", kNext, "Procedure", Which::kNone, 1, 9, 0, false,
       gate, lists, false},
  });
}

// Kinds 2 and 3 have names but no test, while 10 and -1 are not kinds at all; the two groups get
// different messages. The row without a list must raise as well, so this check comes before the
// rule that a condition without a list does not hold.
TEST_F(RuleEvaluationTest, KindsWithoutTestRaise) {
  struct ErrorCase {
    const char* name;
    // Kept as a number so that the table can hold values for which there is no enumerator; the
    // cast below turns it into a RuleKind.
    int32_t kind;
    const ReferenceList* list;
    const char* expected_message;
  };
  const ErrorCase cases[] = {
      {"DGVPInList", 2, &codes_,
       "Cannot evaluate the condition on item \"Procedure\": rule kind 2 "
       "(DGVPInList) has no test"},
      {"NestedDGVPInList", 3, &codes_,
       "Cannot evaluate the condition on item \"Procedure\": rule kind 3 "
       "(NestedDGVPInList) has no test"},
      {"DGVPInList without a list", 2, nullptr,
       "Cannot evaluate the condition on item \"Procedure\": rule kind 2 "
       "(DGVPInList) has no test"},
      {"kind 10", 10, &codes_,
       "Cannot evaluate the condition on item \"Procedure\": rule kind 10 is "
       "not a known kind"},
      {"kind -1", -1, &codes_,
       "Cannot evaluate the condition on item \"Procedure\": rule kind -1 is "
       "not a known kind"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord record = MakeRecord({}, {{"Procedure", {"P01"}}});
    const RuleCondition condition = MakeCondition(
        static_cast<RuleKind>(c.kind), "Procedure", c.list);
    // Caught by hand because the whole message is compared. The failure inside the block is
    // reached when nothing was thrown, and an exception of another type escapes and fails the
    // test.
    try {
      context_.EvaluateCondition(record, condition, false);
      ADD_FAILURE() << "no RuleError";
    } catch (const RuleError& error) {
      EXPECT_STREQ(error.what(), c.expected_message);
    }
  }
}

// A position needs at least one digit after optional blanks and a sign, and must fit in 32 bits.
// Text after the digits is no error, as the "  +0x" case of the relative kind shows.
TEST_F(RuleEvaluationTest, UnreadableGatePositionRaises) {
  struct ErrorCase {
    const char* name;
    RuleKind kind;
    // Keeps an absent item apart from an empty one. Both raise with the same message, because an
    // absent position reads as the empty text.
    std::optional<std::string> position;  // nullopt: item absent
    const char* expected_message;
  };
  // 2147483648 and -2147483649 each lie one step outside the 32-bit range; 2147483647 is accepted
  // in the table of the next kind. The message quotes the text as stored, with its leading blank
  // in the case " -".
  const ErrorCase cases[] = {
      {"empty, kind 7", kRel, "",
       "Cannot evaluate the condition on item \"Procedure\": rule kind 7 "
       "(RelDataItemInList) needs a position, and GateTriggerPos is \"\""},
      {"absent, kind 7", kRel, std::nullopt,
       "Cannot evaluate the condition on item \"Procedure\": rule kind 7 "
       "(RelDataItemInList) needs a position, and GateTriggerPos is \"\""},
      {"letters, kind 9", kNext, "abc",
       "Cannot evaluate the condition on item \"Procedure\": rule kind 9 "
       "(NextDataItemInList) needs a position, and GateTriggerPos is \"abc\""},
      {"sign only, kind 9", kNext, " -",
       "Cannot evaluate the condition on item \"Procedure\": rule kind 9 "
       "(NextDataItemInList) needs a position, and GateTriggerPos is \" -\""},
      {"beyond 32 bits, kind 7", kRel, "2147483648",
       "Cannot evaluate the condition on item \"Procedure\": rule kind 7 "
       "(RelDataItemInList) needs a position, and GateTriggerPos is "
       "\"2147483648\""},
      {"below 32 bits, kind 9", kNext, "-2147483649",
       "Cannot evaluate the condition on item \"Procedure\": rule kind 9 "
       "(NextDataItemInList) needs a position, and GateTriggerPos is "
       "\"-2147483649\""},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The gate field has to match the item, because on a mismatch the evaluation ends before the
    // position is read and nothing would be raised.
    EpisodeRecord record = MakeRecord({{"GateTriggerField", "Procedure"}},
                                      {{"Procedure", {"P01", "Y701"}}});
    if (c.position) record.SetItem("GateTriggerPos", *c.position);
    const RuleCondition condition = MakeCondition(c.kind, "Procedure", &rel_);
    try {
      context_.EvaluateCondition(record, condition, false);
      ADD_FAILURE() << "no RuleError";
    } catch (const RuleError& error) {
      EXPECT_STREQ(error.what(), c.expected_message);
    }
  }
}

// The creating reads: "GateTriggerField", "GateTriggerPos" and "DGVP" are
// left behind with the empty text exactly where they are read, and nothing
// else in the record changes.
TEST_F(RuleEvaluationTest, CreatingReads) {
  struct SideEffectCase {
    const char* name;
    RuleKind kind;
    const char* item;
    bool dgvp;
    Items items;
    Lists lists;
    // Expected in sorted order, since the names are collected in the order in which ForEachItem
    // visits them.
    std::vector<std::string> expected_items;  // names, in map order
  };
  // The case names give kinds by number: 0 for kIn, 1 for kNest, 5 for kSum, 7 for kRel, 8 for
  // kAll and 9 for kNext. They fix the order of reads: the list item comes first, so without it
  // nothing is created. Then the gate field is read, and an absent one is left behind empty. That
  // does not match "Procedure", so GateTriggerPos is not read and stays absent.
  const SideEffectCase cases[] = {
      {"kind 0 on Procedure with DGVP creates DGVP", kIn, "Procedure", true,
       {}, {{"Procedure", {"X"}}}, {"DGVP"}},
      {"kind 0 without the list item creates nothing", kIn, "Procedure", true,
       {}, {}, {}},
      {"kind 0 without the DGVP flag creates nothing", kIn, "Procedure", false,
       {}, {{"Procedure", {"X"}}}, {}},
      {"kind 0 on another list item creates nothing", kIn, "Diagnosis", true,
       {}, {{"Diagnosis", {"X"}}}, {}},
      {"kind 8 on Procedure with DGVP creates DGVP", kAll, "Procedure", true,
       {}, {{"Procedure", {"X"}}}, {"DGVP"}},
      {"kind 8 without Procedure creates nothing", kAll, "Procedure", true, {},
       {{"ProcedureOld", {"X"}}}, {}},
      {"kind 1 with DGVP creates DGVP for any item", kNest, "Diagnosis", true,
       {}, {{"Diagnosis", {"X"}}}, {"DGVP"}},
      {"kind 1 without the list item creates nothing", kNest, "Diagnosis",
       true, {}, {}, {}},
      {"kind 5 creates nothing", kSum, "Procedure", true, {},
       {{"Procedure", {"X"}}}, {}},
      {"kind 7 reads the gate field", kRel, "Procedure", false, {},
       {{"Procedure", {"X"}}}, {"GateTriggerField"}},
      {"kind 9 reads the gate field", kNext, "Procedure", false, {},
       {{"Procedure", {"X"}}}, {"GateTriggerField"}},
      {"kind 7 without the list item creates nothing", kRel, "Procedure",
       false, {}, {}, {}},
      {"kind 9 on a mismatched field stops there", kNext, "Procedure", false,
       {{"GateTriggerField", "Diagnosis"}}, {{"Procedure", {"X"}}},
       {"GateTriggerField"}},
      {"kind 9 with matching field and position adds nothing", kNext,
       "Procedure", true,
       {{"GateTriggerField", "Procedure"}, {"GateTriggerPos", "0"}},
       {{"Procedure", {"X"}}}, {"GateTriggerField", "GateTriggerPos"}},
  };
  for (const SideEffectCase& c : cases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord record = MakeRecord(c.items, c.lists);
    const RuleCondition condition =
        MakeCondition(c.kind, c.item, c.kind == kNest ? &nest_ : &codes_);
    // The answer is ignored; what the call leaves in the record is the subject here.
    context_.EvaluateCondition(record, condition, c.dgvp);
    std::vector<std::string> names;
    record.ForEachItem([&](std::string_view name, const std::string& value) {
      names.emplace_back(name);
      // A record that began without items can hold just what the reads created, so every value
      // must be empty. Where a case supplies items, their values are its own and just the names
      // are compared.
      if (c.items.empty()) {
        EXPECT_EQ(value, "") << name;
      }
    });
    EXPECT_EQ(names, c.expected_items);
    // Reading must not create lists either, not even when the condition names an absent one.
    EXPECT_EQ(record.ListCount(), c.lists.size());
  }
}

// The position is created by the read that comes before the conversion, so the empty item stays in
// the record although the call ends in an exception. A caller that catches the error and goes on
// has a changed record.
TEST_F(RuleEvaluationTest, KindsSevenAndNineCreateAnEmptyGatePosition) {
  for (RuleKind kind : {kRel, kNext}) {
    SCOPED_TRACE(static_cast<int>(kind));
    EpisodeRecord record = MakeRecord({{"GateTriggerField", "Procedure"}},
                                      {{"Procedure", {"P01"}}});
    const RuleCondition condition = MakeCondition(kind, "Procedure", &rel_);
    EXPECT_THROW(context_.EvaluateCondition(record, condition, false),
                 RuleError);
    // FindItem gives a pointer, so an absent item can be told from an empty one; ItemOrEmpty could
    // not show the difference.
    const std::string* position = record.FindItem("GateTriggerPos");
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(*position, "");
  }
}

// P01 is passed over as the dominant code and A01 makes the condition hold. Passing over changes
// neither the DGVP item nor the list, which still has both of its codes afterwards.
TEST_F(RuleEvaluationTest, ExistingDgvpKeepsItsValue) {
  EpisodeRecord record =
      MakeRecord({{"DGVP", "P01"}}, {{"Procedure", {"P01", "A01"}}});
  const RuleCondition condition = MakeCondition(kIn, "Procedure", &codes_);
  EXPECT_TRUE(context_.EvaluateCondition(record, condition, true));
  EXPECT_EQ(record.ItemOrEmpty("DGVP"), "P01");
  EXPECT_EQ(record.FindList("Procedure")->size(), 2u);
}

}  // namespace
}  // namespace casemix
