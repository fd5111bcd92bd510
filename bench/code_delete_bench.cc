// Deletion decisions per second on procedure lists of realistic size: 12
// procedures, each followed by its approach and site codes, for each kind of
// deletion condition in both follow-on modes, and whole trigger consumptions.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "apc/approach_site_lists.h"
#include "apc/code_delete_logic.h"
#include "refdata/reference_types.h"

namespace casemix {
namespace {

constexpr int kProcedures = 12;

// Adding 100 keeps the numbers at three digits or more: Code("Y", 1) is "Y101" and Code("P", 1000)
// is "P1100".
std::string Code(const char* prefix, int number) {
  return prefix + std::to_string(100 + number);
}

// Rules from MakeRule point at codes_list inside this object, so the fixture must outlive them and
// must not be moved while they are in use.
struct Fixture {
  Fixture() {
    for (int i = 0; i < 400; ++i) codes_list.Set(Code("P", 1000 + i), 1);
    for (int i = 0; i < 40; ++i) {
      approach.Set(Code("Y", i), 0);
      site.Set(Code("Z", i), 0);
      codes_list.Set(Code("Y", i), 2);
      codes_list.Set(Code("Z", i), 2);
    }
    lists.SetLists(&approach, &site);
    for (int i = 0; i < kProcedures; ++i) {
      codes.push_back(Code("Q", i));  // outside the list
      codes.push_back(Code("Y", i));
      codes.push_back(Code("Z", i));
    }
    // The only P code in the list, P1100, comes after 36 other codes, which makes 39 in all. Its
    // followers Y101 and Z102 repeat codes that already appear earlier.
    codes.push_back(Code("P", 1000));
    codes.push_back(Code("Y", 1));
    codes.push_back(Code("Z", 2));
  }

  Rule MakeRule(RuleKind kind) const {
    RuleCondition condition;
    condition.kind = kind;
    condition.item = "Procedure";
    condition.list = &codes_list;
    condition.start_pos = 1;
    condition.end_pos = 99;
    condition.threshold = 2;
    condition.item_type = FieldType::kStringArray;
    Rule rule;
    rule.conditions.push_back(condition);
    return rule;
  }

  ReferenceList approach;
  ReferenceList site;
  ReferenceList codes_list;
  ApproachSiteLists lists;
  std::vector<std::string> codes;
};

// The first argument is cast directly to RuleKind and the second selects the follow-on mode, so
// the registration below gives 4 x 2 = 8 runs. Renumbering RuleKind would silently change what is
// measured.
void BM_Mark(benchmark::State& state) {
  const Fixture fixture;
  const auto kind = static_cast<RuleKind>(state.range(0));
  const auto follow_on = state.range(1) != 0 ? FollowOn::kOn : FollowOn::kOff;
  const Rule rule = fixture.MakeRule(kind);
  const CodeDeleteLogic logic(fixture.lists);
  DeletionMask mask(fixture.codes.size());
  for (auto _ : state) {
    // Clears the marks of the previous iteration so that each call starts with nothing deleted.
    mask.reset();
    logic.Mark(0, &rule, fixture.codes, mask, follow_on);
    benchmark::DoNotOptimize(mask.count());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Mark)->ArgsProduct({{0, 1, 7, 9}, {0, 1}});

void BM_ConsumeTrigger(benchmark::State& state) {
  const Fixture fixture;
  // The group and the row keep plain pointers to these two rules, so the rules are declared first
  // and outlive them.
  const Rule gate = fixture.MakeRule(RuleKind::kNextDataItemInList);
  const Rule trigger_rule = fixture.MakeRule(RuleKind::kNestedDataItemInList);
  GateGroup group;
  group.gate_rule = &gate;
  TriggerRow row;
  row.hrg = "XX01Z";
  row.trigger_rule = &trigger_rule;
  const CodeDeleteLogic logic(fixture.lists);
  for (auto _ : state) {
    // ConsumeTrigger receives a list it may change, so each iteration starts from a fresh copy.
    // The copying is part of the measured time.
    std::vector<std::string> codes = fixture.codes;
    logic.ConsumeTrigger(3, group, row, codes);
    benchmark::DoNotOptimize(codes.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConsumeTrigger);

}  // namespace
}  // namespace casemix

BENCHMARK_MAIN();
