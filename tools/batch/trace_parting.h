// Where the traces of one spell grouped with two reference sets part: the
// first event, in order, whose content differs, for "casemix compare
// --explain".
//
// Two events have the same content when their kind, depth and fields agree
// and their table rows and list entries name the same rows: the same table
// and key fields. Not compared are
// - the lines of rows: a row that moved because rows were added or removed
//   before it is the same row (its line on each side is still shown);
// - the "Held" of gate and row events: their verdict, which the condition
//   events below them decide, so that a rule that stopped holding parts at
//   the condition that changed, with its rule row, rather than at the
//   trigger row above it.
// For an episode's record the walk covers that episode's events first (its
// record event and everything below it); when they agree on both sides, and
// for the spell's own record, it covers the whole traces.
//
// Stateless functions; safe from any thread.
#ifndef CASEMIX_TOOLS_BATCH_TRACE_PARTING_H_
#define CASEMIX_TOOLS_BATCH_TRACE_PARTING_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "trace/trace.h"

namespace casemix::batch {

// The two traces of one spell: with the old set and with the new one.
struct TracePair {
  Trace old_trace{TraceLevel::kAll};
  Trace new_trace{TraceLevel::kAll};
};

struct TraceParting {
  bool parted = false;  // false: the traces agree throughout
  // The record and the step that hold the parting event: "spell" or
  // "episode N", and the step's name; empty where none does. Of the deeper
  // of the two events when they stand at different depths.
  std::string record;
  std::string step;
  // Each side's parting event as "casemix explain" prints it; empty on a
  // side whose trace ended first.
  std::string old_event;
  std::string new_event;
  // Each side's row: the events' list entries when only those differ (or
  // the events name no table row), otherwise their table rows; empty on a
  // side without one.
  TableRow old_row;
  TableRow new_row;
};

// Events with the same content, as above.
bool SameContent(const TraceEvent& a, const TraceEvent& b);

// Where `old_events` and `new_events` part for the record at `episode` (its
// position in the spell, from 0), or for the spell's own record when none.
TraceParting FindParting(const TraceEvents& old_events, const TraceEvents& new_events,
                         std::optional<size_t> episode);

// "TriggerAndRulesToHrg.csv.enc:45 Chapter=Core1; Field=OPCS; ..." : the
// table, the line and the key fields as the trace names them; empty for no
// row.
std::string RowText(const TableRow& row);

// The columns --explain adds to changed.csv: "PartRecord", "PartStep",
// "OldEvent", "NewEvent", "OldRow", "NewRow" (rows as RowText).
std::vector<std::string> PartingHeader();
void AppendPartingCells(const TraceParting& parting, std::vector<std::string>& cells);

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_TRACE_PARTING_H_
