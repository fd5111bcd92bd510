// Where two traces of one spell part: what counts as a difference, which
// record's events are walked first, and what is named of each side.
#include "batch/trace_parting.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace casemix::batch {
namespace {

namespace f = trace_fields;

constexpr char kTriggers[] = "TriggerAndRulesToHrg.csv.enc";
constexpr char kRules[] = "RuleDefs.csv.enc";
constexpr char kLists[] = "ValidationLists.csv.enc";

// Value is fixed, so two trigger rows can differ in their line and HRG alone. The line is a place
// and not a key, which lets a moved row still count as the same row.
TableRow Trigger(uint32_t line, const std::string& hrg) {
  TableRow row;
  row.table = kTriggers;
  row.line = line;
  row.Key("Value", "H221").Key("HRG", hrg);
  return row;
}

// The threshold is not among the keys. Two rule rows of one line therefore read alike in RowText,
// and a moved threshold shows in the condition event instead.
TableRow Rule(uint32_t line) {
  TableRow row;
  row.table = kRules;
  row.line = line;
  row.Key("Rule", "TwoOrgans");
  return row;
}

TableRow ListEntry(uint32_t line, const std::string& code) {
  TableRow row;
  row.table = kLists;
  row.line = line;
  row.Key("List", "Invest").Key("Code", code);
  return row;
}

// A trace as grouping makes one: each event at the depth of the events
// opened before it.
class Builder {
 public:
  // Episodes are numbered from 1 here, and 0 stands for the spell. FindParting instead takes an
  // index from 0, so its episode 1 is the record made by Record(2).
  Builder& Record(int64_t episode) {
    TraceEvent event(TraceKind::kRecord);
    event.Text(f::kRecord, episode == 0 ? "spell" : "episode").Number(f::kEpisode, episode);
    return Open(std::move(event));
  }
  Builder& Step(const char* name) {
    TraceEvent event(TraceKind::kStep);
    event.Text(f::kStep, name);
    return Open(std::move(event));
  }
  // An entry makes the check valid and is attached as its row. Without one the check is invalid
  // and has no row to name, which is why the new side's row is empty when a list code was removed.
  Builder& Check(const std::string& value, std::optional<TableRow> entry) {
    TraceEvent event(TraceKind::kCheck);
    event.Text(f::kItem, "Invest").Text(f::kValue, value).Text(f::kList, "Invest");
    event.Text(f::kOutcome, entry ? "valid" : "invalid");
    if (entry) event.Entry(*entry);
    Add(std::move(event));
    return *this;
  }
  // The row must have an HRG key, as Trigger's rows do, because the result of FindKey is
  // dereferenced. The key is read before the row is moved into the event. The event opens a level,
  // so conditions added next lie below it.
  Builder& Row(TableRow row, bool held) {
    TraceEvent event(TraceKind::kRow);
    event.Text(f::kHrg, *row.FindKey("HRG")).Text(f::kRule, "TwoOrgans").Flag(f::kHeld, held);
    event.Row(std::move(row));
    return Open(std::move(event));
  }
  // Adds an event without opening a level, so several conditions in a row would be siblings under
  // the same trigger row.
  Builder& Condition(int64_t threshold, bool held, uint32_t line = 1) {
    TraceEvent event(TraceKind::kCondition);
    event.Text(f::kRule, "TwoOrgans").Number(f::kThreshold, threshold).Flag(f::kHeld, held);
    event.Row(Rule(line));
    Add(std::move(event));
    return *this;
  }
  Builder& Item(const char* name, const std::string& value) {
    TraceEvent event(TraceKind::kItem);
    event.Text(f::kItem, name).Text(f::kValue, value);
    Add(std::move(event));
    return *this;
  }
  // Each call must match an event that opened a level, since depth_ is unsigned and would wrap
  // below zero. Leaving an episode from within a step takes two calls, one for the step and one
  // for the record.
  Builder& Close() {
    --depth_;
    return *this;
  }
  const TraceEvents& events() const { return events_; }

 private:
  // The event gets the current depth, and Open raises it afterwards. Record, Step, Row and
  // Condition in a chain thus get 0, 1, 2 and 3.
  void Add(TraceEvent event) {
    event.depth = depth_;
    events_.push_back(std::move(event));
  }
  Builder& Open(TraceEvent event) {
    Add(std::move(event));
    ++depth_;
    return *this;
  }
  TraceEvents events_;
  uint32_t depth_ = 0;
};

TEST(TracePartingTest, WhereTwoTracesPartAndWhatIsNamedOfEachSide) {
  struct Case {
    const char* name;
    Builder old_trace;
    Builder new_trace;
    // Index of the episode whose events are walked first, or nullopt for the spell's record, which
    // starts with the whole traces.
    std::optional<size_t> episode;
    bool parted;
    const char* record;
    const char* step;
    std::string old_row;  // RowText
    std::string new_row;
    // Set just for the case whose old trace runs out first; the old side then has no event to name
    // although the traces part.
    bool old_ended = false;  // the old trace ends where they part
  };
  const std::string trigger_a = RowText(Trigger(45, "FF21A"));
  const std::string trigger_c = RowText(Trigger(45, "FF21C"));
  // In the threshold case the trigger row already differs in its held flag, yet the rule's row is
  // named, because the condition beneath explains the change. With two episodes, index 1 passes
  // over the difference in episode 1 and names episode 2, while nullopt on the same traces stops
  // at episode 1. Where the episode's own events agree, the search widens to the whole traces and
  // finds the spell's record. Items carry no row, so their cases expect empty row texts.
  const Case cases[] = {
      {"the same traces",
       Builder().Record(1).Step("ProcedureChapter").Row(Trigger(45, "FF21A"), true),
       Builder().Record(1).Step("ProcedureChapter").Row(Trigger(45, "FF21A"), true), 0, false, "",
       "", "", ""},
      {"rows that only moved are the same rows",
       Builder().Record(1).Step("InputChecks").Check("03", ListEntry(354, "03")),
       Builder().Record(1).Step("InputChecks").Check("03", ListEntry(353, "03")), 0, false, "",
       "", "", ""},
      {"a trigger row's group changed: the trigger rows",
       Builder().Record(1).Step("ProcedureChapter").Row(Trigger(45, "FF21A"), true),
       Builder().Record(1).Step("ProcedureChapter").Row(Trigger(45, "FF21C"), true), 0, true,
       "episode 1", "ProcedureChapter", trigger_a, trigger_c},
      {"a list code removed: the entry on the old side, none on the new",
       Builder().Record(1).Step("InputChecks").Check("05", ListEntry(356, "05")),
       Builder().Record(1).Step("InputChecks").Check("05", std::nullopt), 0, true, "episode 1",
       "InputChecks", RowText(ListEntry(356, "05")), ""},
      {"a rule threshold moved: the condition below the row that stopped holding",
       Builder().Record(1).Step("UnitFunction").Row(Trigger(5, "XC03Z"), true).Condition(2, true),
       Builder().Record(1).Step("UnitFunction").Row(Trigger(5, "XC03Z"), false).Condition(3, false),
       0, true, "episode 1", "UnitFunction", RowText(Rule(1)), RowText(Rule(1))},
      {"one trace goes on where the other ended",
       Builder().Record(1).Step("ChooseHrg").Item("HRG", "AA01A"),
       Builder().Record(1).Step("ChooseHrg").Item("HRG", "AA01A").Row(Trigger(7, "AA02A"), true),
       0, true, "episode 1", "ChooseHrg", "", RowText(Trigger(7, "AA02A")), true},
      {"an episode's own events are walked first",
       Builder().Record(1).Step("ChooseHrg").Item("HRG", "AA01A").Close().Close()
           .Record(2).Step("ChooseHrg").Row(Trigger(45, "FF21A"), true),
       Builder().Record(1).Step("ChooseHrg").Item("HRG", "AA02A").Close().Close()
           .Record(2).Step("ChooseHrg").Row(Trigger(45, "FF21C"), true),
       1, true, "episode 2", "ChooseHrg", trigger_a, trigger_c},
      {"the spell's record walks the whole traces",
       Builder().Record(1).Step("ChooseHrg").Item("HRG", "AA01A").Close().Close()
           .Record(2).Step("ChooseHrg").Row(Trigger(45, "FF21A"), true),
       Builder().Record(1).Step("ChooseHrg").Item("HRG", "AA02A").Close().Close()
           .Record(2).Step("ChooseHrg").Row(Trigger(45, "FF21C"), true),
       std::nullopt, true, "episode 1", "ChooseHrg", "", ""},
      {"an episode whose own events agree: the whole traces",
       Builder().Record(1).Step("ChooseHrg").Item("HRG", "AA01A").Close().Close().Record(0)
           .Step("SpellGrouping").Item("HRG", "AA01A"),
       Builder().Record(1).Step("ChooseHrg").Item("HRG", "AA01A").Close().Close().Record(0)
           .Step("SpellGrouping").Item("HRG", "AA02A"),
       0, true, "spell", "SpellGrouping", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TraceParting parting =
        FindParting(c.old_trace.events(), c.new_trace.events(), c.episode);
    EXPECT_EQ(parting.parted, c.parted);
    EXPECT_EQ(parting.record, c.record);
    EXPECT_EQ(parting.step, c.step);
    // A side without a row is expected to give an empty text, so one comparison serves cases with
    // and without rows.
    EXPECT_EQ(RowText(parting.old_row), c.old_row);
    EXPECT_EQ(RowText(parting.new_row), c.new_row);
    // The old event is missing when nothing parted or the old trace had ended. In no case does the
    // new trace end first, so the new side needs no such exception.
    EXPECT_EQ(parting.old_event.empty(), !c.parted || c.old_ended);
    EXPECT_EQ(parting.new_event.empty(), !c.parted);
  }
}

TEST(TracePartingTest, TheCellsNameEachSidesEventAndRow) {
  const Builder old_trace =
      Builder().Record(1).Step("InputChecks").Check("05", ListEntry(356, "05"));
  const Builder new_trace = Builder().Record(1).Step("InputChecks").Check("05", std::nullopt);
  std::vector<std::string> cells;
  // Index 0 is the episode that the record cell calls "episode 1".
  AppendPartingCells(FindParting(old_trace.events(), new_trace.events(), 0), cells);
  // Cells and header must stay equal in number or the columns would shift; stopping here also
  // keeps the indexing below within bounds.
  ASSERT_EQ(cells.size(), PartingHeader().size());
  EXPECT_EQ(cells[0], "episode 1");
  EXPECT_EQ(cells[1], "InputChecks");
  // The event cells are searched for a fragment, leaving their wording free to change. The
  // reference to table and line is required, as it leads a reader to the entry.
  EXPECT_NE(cells[2].find("[ValidationLists.csv.enc:356]"), std::string::npos) << cells[2];
  EXPECT_NE(cells[3].find("Invest"), std::string::npos) << cells[3];
  // The row cell is compared in full: table and line, then the keys in the order they were added,
  // parted by semicolons. The new side found no entry, so its cell is empty but still present.
  EXPECT_EQ(cells[4], "ValidationLists.csv.enc:356 List=Invest; Code=05");
  EXPECT_EQ(cells[5], "");
  EXPECT_EQ(PartingHeader(), (std::vector<std::string>{"PartRecord", "PartStep", "OldEvent",
                                                       "NewEvent", "OldRow", "NewRow"}));
}

}  // namespace
}  // namespace casemix::batch
