/*
 * Checks how deletion rules pick procedure codes to remove, and how the picked codes are then
 * blanked. Case tables describe conditions as plain data, BuiltRule turns them into a Rule, and
 * Mark sets bits in a mask that MaskText renders for comparison. Marking leaves the codes alone;
 * ConsumeTrigger goes further and blanks the trigger, the approach/site codes after it and
 * whatever its two rules mark. The approach and site lists must be prepared first, since without
 * them neither operation has an effect. The last tests cover those lists on their own, including a
 * failed second preparation.
 */
#include "apc/code_delete_logic.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "apc/approach_site_lists.h"
#include "refdata/reference_types.h"
#include "support/reference_builder.h"

namespace casemix {
namespace {

using test::ReferenceBuilder;
using test::TableRows;

using Codes = std::vector<std::string>;
using ListRows = std::vector<std::pair<std::string, int32_t>>;

// "Y1" is an approach code, "S1" and "S2" are site codes; a code in either
// list is an approach/site code whatever its value.
class DeletionLists {
 public:
  // Both lists are filled before their addresses are handed over. The pointers refer to members of
  // this object, so a copy would still refer to the lists of the original; the tests build it in
  // place and pass references.
  DeletionLists() {
    approach_.Set("Y1", 2);
    site_.Set("S1", 2);
    site_.Set("S2", 3);
    lists_.SetLists(&approach_, &site_);
  }
  const ApproachSiteLists& lists() const { return lists_; }

 private:
  ReferenceList approach_;
  ReferenceList site_;
  // Declared after the two lists it was given, so it is destroyed before them.
  ApproachSiteLists lists_;
};

// One condition of a deletion rule. `list` absent means the condition has
// no list at all.
struct ConditionDef {
  RuleKind kind;
  std::string item;
  // Positions in a condition count from 1 and include both ends: 2 to 3 over {"A", "B", "A"}
  // examines the last two codes. The trigger index elsewhere in these tests counts from 0.
  int32_t start_pos;
  int32_t end_pos;
  // Matters to the nested kind, where it is the highest list value that may join a nest after its
  // head.
  int16_t threshold;
  std::optional<ListRows> list;
};

// Fixes the item to "Procedure", the name a condition must carry to mark anything. Cases that need
// another item or no list spell out the braces instead.
ConditionDef OnProcedure(RuleKind kind, int32_t start, int32_t end,
                          int16_t threshold, ListRows list) {
  return {kind, "Procedure", start, end, threshold, std::move(list)};
}

// A rule built from condition definitions; owns the lists its conditions point to.
class BuiltRule {
 public:
  explicit BuiltRule(const std::vector<ConditionDef>& defs) {
    // There is at most one list per definition, so this capacity is never exceeded. Without it a
    // later emplace_back could move the lists and leave the condition.list pointers of earlier
    // conditions dangling. Copying a BuiltRule would break them in another way, as the copied rule
    // would still point into the original.
    lists_.reserve(defs.size());
    for (const ConditionDef& def : defs) {
      RuleCondition condition;
      condition.kind = def.kind;
      condition.item = def.item;
      condition.start_pos = def.start_pos;
      condition.end_pos = def.end_pos;
      condition.threshold = def.threshold;
      condition.item_type = FieldType::kStringArray;
      // Without a list the condition keeps its default pointer, which differs from pointing to an
      // empty list.
      if (def.list) {
        lists_.emplace_back();
        for (const auto& [code, value] : *def.list) lists_.back().Set(code, value);
        condition.list = &lists_.back();
      }
      rule_.conditions.push_back(condition);
    }
  }
  const Rule* rule() const { return &rule_; }

 private:
  std::vector<ReferenceList> lists_;  // reserved: pointers stay put
  Rule rule_;
};

// Position 0 comes first, so bits 0 and 2 of a three-bit mask read "101", in the same order as the
// codes of a case. The length of the text shows the mask size too.
std::string MaskText(const DeletionMask& mask) {
  std::string text;
  for (size_t pos = 0; pos < mask.size(); ++pos) text += mask.test(pos) ? '1' : '0';
  return text;
}

struct MarkCase {
  const char* name;
  Codes codes;
  std::vector<ConditionDef> conditions;
  // Counts from 0, so trigger 1 in {"S2", "T", "S1"} is "T". The relative and next kinds start
  // from it; the other two work from the range of the condition.
  int32_t trigger;
  FollowOn follow_on;
  const char* expected;  // one character per position, '1' = marked
};

constexpr auto kIn = RuleKind::kDataItemInList;
constexpr auto kNested = RuleKind::kNestedDataItemInList;
constexpr auto kRel = RuleKind::kRelDataItemInList;
constexpr auto kNext = RuleKind::kNextDataItemInList;
constexpr auto kOff = FollowOn::kOff;
constexpr auto kOn = FollowOn::kOn;

// Applies one rule per case to a new mask, so no bits carry over from the case before. The mask is
// as long as the code list, and the expected text therefore needs one character per code.
void RunMarkCases(const std::vector<MarkCase>& cases) {
  DeletionLists lists;
  const CodeDeleteLogic logic(lists.lists());
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.name);
    BuiltRule rule(c.conditions);
    DeletionMask mask(c.codes.size());
    // Mark records positions and must not blank anything itself; the copy lets the last check
    // confirm that.
    const Codes before = c.codes;
    logic.Mark(c.trigger, rule.rule(), c.codes, mask, c.follow_on);
    EXPECT_EQ(MaskText(mask), c.expected);
    EXPECT_EQ(c.codes, before);
  }
}

// Without follow-on, listed codes in the range are marked one by one. With follow-on, the first
// listed code that is not an approach/site code opens a chain, which takes the approach/site codes
// directly after it and then ends the condition. For {"A", "S1", "B", "A2"} with "A" and "A2"
// listed, off gives "1001", while on gives "1100" because "B" ends the chain before "A2" is
// reached.
TEST(CodeDeleteLogicTest, DataItemInListMarksListedCodesAndChainsInFollowOn) {
  RunMarkCases({
      {"off: only the listed code", {"A", "S1", "B"},
       {OnProcedure(kIn, 1, 1, 0, {{"A", 1}})}, 0, kOff, "100"},
      {"on: the site code after it, B ends the condition", {"A", "S1", "B"},
       {OnProcedure(kIn, 1, 1, 0, {{"A", 1}})}, 0, kOn, "110"},
      {"on: the chain ends the whole condition", {"A", "S1", "B", "A2"},
       {OnProcedure(kIn, 1, 4, 0, {{"A", 1}, {"A2", 1}})}, 0, kOn, "1100"},
      {"off: every listed code in range", {"A", "S1", "B", "A2"},
       {OnProcedure(kIn, 1, 4, 0, {{"A", 1}, {"A2", 1}})}, 0, kOff, "1001"},
      {"on: the chain is not limited by EndPos", {"A", "S1", "Y1", "B"},
       {OnProcedure(kIn, 1, 1, 0, {{"A", 1}})}, 0, kOn, "1110"},
      {"on: a listed site code does not open a chain", {"S1", "S2", "A", "Y1"},
       {OnProcedure(kIn, 1, 4, 0, {{"S1", 1}, {"A", 1}})}, 0, kOn, "1011"},
      {"on: a deleted code ends the chain", {"A", "", "S1"},
       {OnProcedure(kIn, 1, 3, 0, {{"A", 1}})}, 0, kOn, "100"},
      {"positions outside the range are not examined", {"A", "B", "A"},
       {OnProcedure(kIn, 2, 3, 0, {{"A", 1}})}, 0, kOff, "001"},
      {"a range past both ends is clipped", {"A", "A"},
       {OnProcedure(kIn, 0, 99, 0, {{"A", 1}})}, 0, kOff, "11"},
      {"a range that begins after the last code", {"A", "A"},
       {OnProcedure(kIn, 3, 5, 0, {{"A", 1}})}, 0, kOff, "00"},
      {"a list value does not matter", {"A", "B"},
       {OnProcedure(kIn, 1, 2, 0, {{"A", -1}, {"B", 7}})}, 0, kOff, "11"},
  });
}

// A code of value 1 opens a nest, later codes up to the threshold join it, and a code that does
// not belong drops it. What is still open when the codes or the range run out gets marked. With
// threshold 2, {"A", "S1", "B"} gives "000" because "B" breaks the nest, but "110" if EndPos is 2,
// since "B" is then not read. An approach/site code that is unlisted or above the threshold does
// not break the nest, and follow-on marks an unlisted one.
TEST(CodeDeleteLogicTest, NestedDataItemInListKeepsOnlyTheOpenNest) {
  RunMarkCases({
      {"threshold 1: only the level-1 code", {"A", "S1"},
       {OnProcedure(kNested, 1, 9, 1, {{"A", 1}, {"S1", 2}})}, 0, kOff, "10"},
      {"threshold 2 at the end of the list", {"A", "S1"},
       {OnProcedure(kNested, 1, 9, 2, {{"A", 1}, {"S1", 2}})}, 0, kOff, "11"},
      {"threshold 2, broken by B", {"A", "S1", "B"},
       {OnProcedure(kNested, 1, 9, 2, {{"A", 1}, {"S1", 2}})}, 0, kOff, "000"},
      {"threshold 2, broken by B in follow-on", {"A", "S1", "B"},
       {OnProcedure(kNested, 1, 9, 2, {{"A", 1}, {"S1", 2}})}, 0, kOn, "000"},
      {"off: an unlisted site code is not marked", {"A", "S2"},
       {OnProcedure(kNested, 1, 9, 2, {{"A", 1}})}, 0, kOff, "10"},
      {"on: an unlisted site code is marked", {"A", "S2"},
       {OnProcedure(kNested, 1, 9, 2, {{"A", 1}})}, 0, kOn, "11"},
      {"off: a site code of level 3 is not marked", {"A", "S2"},
       {OnProcedure(kNested, 1, 9, 2, {{"A", 1}, {"S2", 3}})}, 0, kOff, "10"},
      {"a broken nest is dropped, the next one kept", {"A", "X", "C", "S1"},
       {OnProcedure(kNested, 1, 9, 2, {{"A", 1}, {"C", 1}, {"S1", 2}})}, 0,
       kOff, "0011"},
      {"a new head that is no site code restarts the nest", {"A", "C", "S1"},
       {OnProcedure(kNested, 1, 9, 2, {{"A", 1}, {"C", 1}, {"S1", 2}})}, 0,
       kOff, "011"},
      {"EndPos stops the scan with the nest open", {"A", "S1", "B"},
       {OnProcedure(kNested, 1, 2, 2, {{"A", 1}, {"S1", 2}})}, 0, kOff, "110"},
      {"StartPos passes over an earlier head", {"A", "S1", "C", "S1"},
       {OnProcedure(kNested, 3, 9, 2, {{"A", 1}, {"C", 1}, {"S1", 2}})}, 0,
       kOff, "0011"},
      {"threshold 0 stops after the first code", {"X", "A", "S1"},
       {OnProcedure(kNested, 1, 9, 0, {{"A", 1}, {"S1", 2}})}, 0, kOff, "000"},
      {"threshold 0 on a head marks only the head", {"A", "S1"},
       {OnProcedure(kNested, 1, 9, 0, {{"A", 1}, {"S1", 2}})}, 0, kOff, "10"},
      {"a deleted code breaks the nest", {"A", "", "S1"},
       {OnProcedure(kNested, 1, 9, 2, {{"A", 1}, {"S1", 2}})}, 0, kOn, "000"},
  });
}

// Walks forward from the code after the trigger while it meets approach/site codes, and marks at
// most one. For {"T", "S1", "S2"} with "S2" listed, off passes over "S1" and gives "001"; on takes
// the first approach/site code without asking the list and gives "010".
TEST(CodeDeleteLogicTest, RelDataItemInListMarksOneApproachOrSiteCode) {
  RunMarkCases({
      {"off: the listed site code", {"T", "S1", "S2"},
       {OnProcedure(kRel, 1, 1, 0, {{"S2", 1}})}, 0, kOff, "001"},
      {"on: the first site code", {"T", "S1", "S2"},
       {OnProcedure(kRel, 1, 1, 0, {{"S2", 1}})}, 0, kOn, "010"},
      {"off: X ends the scan", {"T", "X", "S2"},
       {OnProcedure(kRel, 1, 1, 0, {{"S2", 1}})}, 0, kOff, "000"},
      {"on: X ends the scan", {"T", "X", "S2"},
       {OnProcedure(kRel, 1, 1, 0, {{"S2", 1}})}, 0, kOn, "000"},
      {"a deleted code ends the scan", {"T", "", "S2"},
       {OnProcedure(kRel, 1, 1, 0, {{"S2", 1}})}, 0, kOff, "000"},
      {"only codes after the trigger", {"S2", "T", "S1"},
       {OnProcedure(kRel, 1, 9, 0, {{"S2", 1}})}, 1, kOff, "000"},
      {"the trigger at the last position", {"S1", "T"},
       {OnProcedure(kRel, 1, 9, 0, {{"S1", 1}})}, 1, kOn, "00"},
      {"the range is not used", {"T", "Y1"},
       {OnProcedure(kRel, 5, 5, 0, {{"Y1", 1}})}, 0, kOff, "01"},
  });
}

// Looks at trigger + 1 and nowhere else. Off requires that code to be listed, on takes it by
// position, and a trigger on the last code has nothing after it to mark. The range 1 to 1 does not
// cover the second position, which is marked all the same, so the range plays no part.
TEST(CodeDeleteLogicTest, NextDataItemInListMarksTheCodeAfterTheTrigger) {
  RunMarkCases({
      {"off: listed", {"T", "P2", "P3"},
       {OnProcedure(kNext, 1, 1, 0, {{"P2", 1}})}, 0, kOff, "010"},
      {"off: not listed", {"T", "P2"},
       {OnProcedure(kNext, 1, 1, 0, {{"P3", 1}})}, 0, kOff, "00"},
      {"on: taken on its position", {"T", "P2"},
       {OnProcedure(kNext, 1, 1, 0, {{"P3", 1}})}, 0, kOn, "01"},
      {"off: the trigger at the last position", {"P2", "T"},
       {OnProcedure(kNext, 1, 1, 0, {{"P2", 1}})}, 1, kOff, "00"},
      {"on: the trigger at the last position", {"P2", "T"},
       {OnProcedure(kNext, 1, 1, 0, {{"P2", 1}})}, 1, kOn, "00"},
  });
}

// A condition counts when it is one of the four kinds above, names the item exactly and has a
// list. The missing list matters most in follow-on: the last case would otherwise mark "S1" by
// position, although neither kind consults list contents there.
TEST(CodeDeleteLogicTest, ConditionsThatMarkNothing) {
  RunMarkCases({
      {"AllDataItemInList", {"A", "B"},
       {OnProcedure(RuleKind::kAllDataItemInList, 1, 9, 0, {{"A", 1}, {"B", 1}})},
       0, kOn, "00"},
      {"True on Procedure", {"A", "B"},
       {OnProcedure(RuleKind::kTrue, 1, 9, 0, {{"A", 1}})}, 0, kOn, "00"},
      {"SumListValues on Procedure", {"A", "B"},
       {OnProcedure(RuleKind::kSumListValues, 1, 9, 1, {{"A", 1}})}, 0, kOn,
       "00"},
      {"SumDistinctValues on Procedure", {"A", "B"},
       {OnProcedure(RuleKind::kSumDistinctValues, 1, 9, 1, {{"A", 1}})}, 0,
       kOff, "00"},
      {"DGVPInList on Procedure", {"A", "B"},
       {OnProcedure(RuleKind::kDgvpInList, 1, 9, 0, {{"A", 1}})}, 0, kOff, "00"},
      {"another item", {"A", "B"},
       {{kIn, "ProcedureOld", 1, 9, 0, ListRows{{"A", 1}}}}, 0, kOff, "00"},
      {"an item differing in case", {"A", "B"},
       {{kIn, "procedure", 1, 9, 0, ListRows{{"A", 1}}}}, 0, kOff, "00"},
      {"no list, follow-on", {"T", "S1"},
       {{kNext, "Procedure", 1, 1, 0, std::nullopt},
        {kRel, "Procedure", 1, 1, 0, std::nullopt}},
       0, kOn, "00"},
  });
}

// Conditions set bits in one shared mask, and one that does not apply is skipped without ending
// the rule. In {"T", "P2", "A"} the next condition marks the second code, the "Diagnosis" one adds
// nothing, and the last still marks the third, giving "011".
TEST(CodeDeleteLogicTest, ConditionsOfOneRuleAddUp) {
  RunMarkCases({
      {"listed code and the code after the trigger", {"T", "P2", "A", "B"},
       {OnProcedure(kIn, 1, 9, 0, {{"A", 1}}),
        OnProcedure(kNext, 1, 1, 0, {{"P2", 1}})},
       0, kOff, "0110"},
      {"a skipped condition between two", {"T", "P2", "A"},
       {OnProcedure(kNext, 1, 1, 0, {{"P2", 1}}),
        {kIn, "Diagnosis", 1, 9, 0, ListRows{{"A", 1}}},
        OnProcedure(kIn, 3, 3, 0, {{"A", 1}})},
       0, kOff, "011"},
  });
}

TEST(CodeDeleteLogicTest, MarkLeavesEarlierBitsAndStaysInsideTheMask) {
  DeletionLists lists;
  const CodeDeleteLogic logic(lists.lists());
  BuiltRule rule({OnProcedure(kIn, 1, 9, 0, {{"A", 1}})});
  const Codes codes = {"X", "A", "A"};

  DeletionMask mask(3);
  // "X" is not listed, so this bit can survive in "111" only if Mark adds to the mask and does not
  // reset it.
  mask.set(0);
  logic.Mark(0, rule.rule(), codes, mask, kOff);
  EXPECT_EQ(MaskText(mask), "111");

  // The mask has two bits for three codes. The "A" at index 2 matches the rule but has no bit, so
  // the result stops at "01".
  DeletionMask shorter(2);
  logic.Mark(0, rule.rule(), codes, shorter, kOff);
  EXPECT_EQ(MaskText(shorter), "01");
}

TEST(CodeDeleteLogicTest, NothingIsMarkedWithoutRuleOrPreparedLists) {
  // This rule would mark "A" if the lists were prepared, so the "0" below comes from the
  // unprepared lists and not from a failed match.
  BuiltRule rule({OnProcedure(kIn, 1, 9, 0, {{"A", 1}})});
  const Codes codes = {"A"};

  ApproachSiteLists unprepared;
  DeletionMask mask(1);
  CodeDeleteLogic(unprepared).Mark(0, rule.rule(), codes, mask, kOff);
  EXPECT_EQ(MaskText(mask), "0");

  DeletionLists lists;
  CodeDeleteLogic(lists.lists()).Mark(0, nullptr, codes, mask, kOn);
  EXPECT_EQ(MaskText(mask), "0");
}

// Holds the two rules that ConsumeTrigger combines, plus the whole code list expected afterwards,
// with "" for a blanked code.
struct ConsumeCase {
  const char* name;
  Codes codes;
  std::vector<ConditionDef> gate;
  std::vector<ConditionDef> trigger_rule;
  int32_t trigger;
  Codes expected;
};

// The run after the trigger passes over deleted codes, unlike a chain in Mark: {"T", "", "S1",
// "X"} loses "S1" too. The "|" separator and other codes outside the lists end the run. Both rules
// are applied in follow-on: in {"T", "N", "B", "S1", "C"} the gate rule takes "N" by position
// though only "Z" is listed, and the row rule takes "B" and chains to "S1", leaving "C".
TEST(CodeDeleteLogicTest, ConsumeTriggerBlanksTheMatchAndWhatItUsed) {
  // A condition of this kind marks nothing, so a case using it for both rules shows the blanking
  // done for the trigger alone.
  const std::vector<ConditionDef> kTrue = {
      {RuleKind::kTrue, "", 1, 1, 0, std::nullopt}};
  const std::vector<ConsumeCase> cases = {
      {"trigger and its site code; deleted code passed over",
       {"T", "", "S1", "X"}, kTrue, kTrue, 0, {"", "", "", "X"}},
      {"trigger in the middle", {"X", "T", "Y1", "S2", "B"}, kTrue, kTrue, 1,
       {"X", "", "", "", "B"}},
      {"the spell separator ends the run", {"T", "|", "S1"}, kTrue, kTrue, 0,
       {"", "|", "S1"}},
      {"gate rule in follow-on and row rule both count",
       {"T", "N", "B", "S1", "C"},
       {OnProcedure(kNext, 1, 1, 0, {{"Z", 1}})},
       {OnProcedure(kIn, 1, 9, 0, {{"B", 1}})}, 0, {"", "", "", "", "C"}},
      {"a nested rule takes its open nest", {"T", "X", "A", "S1"}, kTrue,
       {OnProcedure(kNested, 3, 9, 2, {{"A", 1}})}, 0, {"", "X", "", ""}},
      {"a nested rule drops a broken nest", {"T", "X", "A", "S1", "B"}, kTrue,
       {OnProcedure(kNested, 3, 9, 2, {{"A", 1}})}, 0,
       {"", "X", "A", "S1", "B"}},
      {"a trigger past the end blanks only what the rules used", {"A", "B"},
       kTrue, {OnProcedure(kIn, 1, 1, 0, {{"A", 1}})}, 5, {"", "B"}},
  };
  DeletionLists lists;
  const CodeDeleteLogic logic(lists.lists());
  for (const ConsumeCase& c : cases) {
    SCOPED_TRACE(c.name);
    BuiltRule gate(c.gate);
    BuiltRule trigger_rule(c.trigger_rule);
    GateGroup group;
    // The group and the row hold plain pointers to rules owned by the two BuiltRule locals, which
    // must stay alive until ConsumeTrigger returns.
    group.gate_rule = gate.rule();
    TriggerRow row;
    row.hrg = "XX01Z";
    row.trigger_rule = trigger_rule.rule();
    // ConsumeTrigger edits its argument in place, so it works on a copy of the constant case.
    Codes codes = c.codes;
    logic.ConsumeTrigger(c.trigger, group, row, codes);
    EXPECT_EQ(codes, c.expected);
  }
}

// Even the trigger "T" stays, so the check for prepared lists has to come before any blanking.
TEST(CodeDeleteLogicTest, ConsumeTriggerDoesNothingWithUnpreparedLists) {
  ApproachSiteLists unprepared;
  GateGroup group;
  TriggerRow row;
  Codes codes = {"T", "S1"};
  CodeDeleteLogic(unprepared).ConsumeTrigger(0, group, row, codes);
  EXPECT_EQ(codes, (Codes{"T", "S1"}));
}

// Marked codes become "" and are not erased. Erasing would shift later codes and make the trigger
// index and the range positions of further rules point to the wrong ones.
TEST(CodeDeleteLogicTest, BlankMarkedCodesKeepsPositions) {
  Codes codes = {"A", "B", "C"};
  DeletionMask mask(3);
  mask.set(0);
  mask.set(2);
  BlankMarkedCodes(mask, codes);
  EXPECT_EQ(codes, (Codes{"", "B", ""}));
}

// Membership is an exact match in either list, whatever the value. The empty code and "|" are in
// neither, which is why they end a chain of approach/site codes.
TEST(ApproachSiteListsTest, ApproachOrSiteCodes) {
  DeletionLists lists;
  struct Case {
    const char* code;
    bool expected;
  };
  const Case cases[] = {
      {"Y1", true}, {"S1", true}, {"S2", true},
      {"", false},  {"X", false}, {"y1", false}, {"|", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(lists.lists().IsApproachOrSite(c.code), c.expected);
  }
  ApproachSiteLists unprepared;
  EXPECT_FALSE(unprepared.prepared());
  EXPECT_FALSE(unprepared.IsApproachOrSite("Y1"));
}

// Both lists must be found under the exact names "Approach" and "Site". Half a pair is no use: in
// the "no approach" case "S1" is in the database, yet the lookup still answers false.
TEST(ApproachSiteListsTest, PrepareNeedsBothLists) {
  struct Case {
    const char* name;
    TableRows lists;
    bool expected;
  };
  const Case cases[] = {
      {"both", {{"Approach", "Y1", "1"}, {"Site", "S1", "1"}}, true},
      {"no site", {{"Approach", "Y1", "1"}, {"Other", "S1", "1"}}, false},
      {"no approach", {{"Site", "S1", "1"}}, false},
      {"names differ in case", {{"approach", "Y1", "1"}, {"Site", "S1", "1"}},
       false},
  };
  ReferenceBuilder full;
  full.Lists({{"Approach", "Y1", "1"}, {"Site", "S1", "1"}});
  const ReferenceDatabase full_database = full.Build();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReferenceBuilder builder;
    builder.Lists(c.lists);
    const ReferenceDatabase database = builder.Build();
    ApproachSiteLists lists;
    // Each case starts from a successful preparation, which holds "S1". If the second Prepare
    // failed but left that state in place, the lookup at the end would return true and expose it.
    ASSERT_TRUE(lists.Prepare(full_database));
    // A failed preparation must not leave the lists of the earlier one.
    EXPECT_EQ(lists.Prepare(database), c.expected);
    EXPECT_EQ(lists.prepared(), c.expected);
    EXPECT_EQ(lists.IsApproachOrSite("S1"), c.expected);
  }
}

}  // namespace
}  // namespace casemix
