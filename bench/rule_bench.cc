// Conditions evaluated per second, for each rule kind, on records of
// realistic size: 20 diagnoses and 12 procedures, each procedure followed by
// its approach and site codes.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "records/episode_record.h"
#include "records/field_type_table.h"
#include "refdata/reference_types.h"
#include "rules/rule_context.h"

namespace casemix {
namespace {

// The 12 procedures become 36 list entries, and the extra head added after them with its two codes
// brings the list to 39.
constexpr int kDiagnoses = 20;
constexpr int kProcedures = 12;

// Adding 100 keeps small numbers at three digits: Code("Y", 2) gives "Y102", while Code("P", 1000)
// gives "P1100".
std::string Code(const char* prefix, int number) {
  return prefix + std::to_string(100 + number);
}

// The lists, context and record that the benchmarks evaluate against. Which codes stand both in
// the record and in a list decides how far a walk goes, so a change here alters what several
// benchmarks time.
struct Fixture {
  Fixture() {
    // Code lists of a few hundred entries, as the shipped lists hold.
    for (int i = 0; i < 400; ++i) {
      diagnoses.Set(Code("D", 1000 + i), 1 + i % 3);
      heads.Set(Code("P", 1000 + i), 1);
    }
    // The approach and site codes also go into heads, with values 2 and 3 beside the 1 of the P
    // codes, so that one list can match a head and both codes that follow it.
    for (int i = 0; i < 40; ++i) {
      approach.Set(Code("Y", i), 0);
      site.Set(Code("Z", i), 0);
      heads.Set(Code("Y", i), 2);
      heads.Set(Code("Z", i), 3);
    }
    // The context is given the addresses of this object's own lists; Shared() keeps the one
    // fixture in static storage, so they stay valid for the whole run.
    context.SetLists(&approach, &site);

    std::vector<std::string>& diagnosis = record.GetList("Diagnosis");
    for (int i = 0; i < kDiagnoses; ++i) {
      // Mostly codes outside the list, with repeats, so walks go far.
      diagnosis.push_back(i % 5 == 4 ? Code("D", 1000 + i % 7) : Code("X", i));
    }
    std::vector<std::string>& procedure = record.GetList("Procedure");
    for (int i = 0; i < kProcedures; ++i) {
      procedure.push_back(Code("Q", i));  // heads outside the list
      procedure.push_back(Code("Y", i));
      procedure.push_back(Code("Z", i));
    }
    // The one nest that completes comes last.
    procedure.push_back(Code("P", 1000));
    procedure.push_back(Code("Y", 1));
    procedure.push_back(Code("Z", 2));
    record.GetList("ProcedureOld") = procedure;
    record.SetItem("SEX", "2");
    record.SetItem("DGVP", Code("P", 1000));
    record.SetItem("GateTriggerField", "Procedure");
    // Counted from zero: the 12 earlier procedures fill entries 0 to 35, which puts "P1100" at 36.
    // This number has to follow any change to kProcedures.
    record.SetItem("GateTriggerPos", "36");  // the last head
  }

  // Builds a condition over positions 1 to 99, wide enough for all 39 procedure entries. It keeps
  // the list pointer as given, so the list must outlive the timed loop.
  RuleCondition Condition(RuleKind kind, const char* item,
                          const ReferenceList* list, int16_t threshold) const {
    RuleCondition condition;
    condition.kind = kind;
    condition.item = item;
    // The field type and slot are looked up here, before the loop in RunCondition starts, so their
    // cost stays out of the timings.
    condition.item_type = LookupFieldType(item);
    condition.item_slot = FindItemSlot(item);
    condition.list = list;
    condition.start_pos = 1;
    condition.end_pos = 99;
    condition.threshold = threshold;
    return condition;
  }

  ReferenceList diagnoses;
  ReferenceList heads;
  ReferenceList approach;
  ReferenceList site;
  RuleContext context;
  EpisodeRecord record;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// Times one prepared condition on the shared record; the fixture is already built when the loop
// begins.
void RunCondition(benchmark::State& state, const RuleCondition& condition,
                  bool dgvp) {
  Fixture& fixture = Shared();
  for (auto _ : state) {
    // Keeps the result in use, so that the compiler cannot drop the evaluation.
    benchmark::DoNotOptimize(
        fixture.context.EvaluateCondition(fixture.record, condition, dgvp));
  }
  // One evaluation counts as one item, which makes the reported rate conditions per second.
  state.SetItemsProcessed(state.iterations());
}

// A single value that misses: "2" is not among the D codes.
void BM_DataItemInListSingle(benchmark::State& state) {
  Fixture& f = Shared();
  RunCondition(state, f.Condition(RuleKind::kDataItemInList, "SEX", &f.diagnoses, 0),
               false);
}

void BM_DataItemInListDiagnoses(benchmark::State& state) {
  Fixture& f = Shared();
  // A code that is not there: the whole list is walked.
  ReferenceList absent;
  absent.Set("NONE", 1);
  static const ReferenceList kAbsent = absent;
  RunCondition(state,
               f.Condition(RuleKind::kDataItemInList, "Diagnosis", &kAbsent, 0),
               false);
}

void BM_DataItemInListProcedureDgvp(benchmark::State& state) {
  Fixture& f = Shared();
  RunCondition(state,
               f.Condition(RuleKind::kDataItemInList, "Procedure", &f.heads, 0),
               true);
}

void BM_NestedDataItemInList(benchmark::State& state) {
  Fixture& f = Shared();
  RunCondition(state,
               f.Condition(RuleKind::kNestedDataItemInList, "Procedure",
                           &f.heads, 3),
               state.range(0) != 0);
}

void BM_True(benchmark::State& state) {
  Fixture& f = Shared();
  RunCondition(state, f.Condition(RuleKind::kTrue, "", nullptr, 0), false);
}

// The four listed diagnoses, D1104, D1102, D1100 and D1105, have the values 2, 3, 1 and 3. They
// add up to 9, far below the threshold of 100.
void BM_SumListValues(benchmark::State& state) {
  Fixture& f = Shared();
  RunCondition(state,
               f.Condition(RuleKind::kSumListValues, "Diagnosis", &f.diagnoses,
                           100),
               false);
}

void BM_SumDistinctValues(benchmark::State& state) {
  Fixture& f = Shared();
  RunCondition(state,
               f.Condition(RuleKind::kSumDistinctValues, "Diagnosis",
                           &f.diagnoses, 100),
               false);
}

void BM_RelDataItemInList(benchmark::State& state) {
  Fixture& f = Shared();
  // From the last head: its approach code is not in the list, its site is.
  static ReferenceList sites = [] {
    ReferenceList list;
    list.Set(Code("Z", 2), 1);
    return list;
  }();
  RunCondition(state,
               f.Condition(RuleKind::kRelDataItemInList, "Procedure", &sites, 0),
               false);
}

void BM_AllDataItemInList(benchmark::State& state) {
  Fixture& f = Shared();
  static ReferenceList absent = [] {
    ReferenceList list;
    list.Set("NONE", 1);
    return list;
  }();
  // Fails on "Procedure", so "ProcedureOld" is walked too.
  RunCondition(state,
               f.Condition(RuleKind::kAllDataItemInList, "Procedure", &absent, 0),
               false);
}

// The entry after the last head is "Y101", which the approach list holds.
void BM_NextDataItemInList(benchmark::State& state) {
  Fixture& f = Shared();
  RunCondition(state,
               f.Condition(RuleKind::kNextDataItemInList, "Procedure",
                           &f.approach, 0),
               false);
}

BENCHMARK(BM_DataItemInListSingle);
BENCHMARK(BM_DataItemInListDiagnoses);
BENCHMARK(BM_DataItemInListProcedureDgvp);
// The argument becomes the dgvp flag, so the nested rule is timed once without it and once with
// it.
BENCHMARK(BM_NestedDataItemInList)->Arg(0)->Arg(1);
BENCHMARK(BM_True);
BENCHMARK(BM_SumListValues);
BENCHMARK(BM_SumDistinctValues);
BENCHMARK(BM_RelDataItemInList);
BENCHMARK(BM_AllDataItemInList);
BENCHMARK(BM_NextDataItemInList);

}  // namespace
}  // namespace casemix

BENCHMARK_MAIN();
