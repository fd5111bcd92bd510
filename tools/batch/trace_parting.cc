/*
 * Compares two event lists position by position and reports the first place where they differ.
 * FindParting tries the events of one episode first and falls back to the whole traces. Walk finds
 * the differing pair, Holders climbs from it to the step and record around it, and the result
 * gathers in one TraceParting. The last functions turn that result into cells, whose order has to
 * match the header's.
 */
#include "batch/trace_parting.h"

#include "trace/trace_text.h"

namespace casemix::batch {
namespace {

namespace f = trace_fields;

// The same row by its table and key fields, wherever it stands.
bool SameRow(const TableRow& a, const TableRow& b) {
  return a.table == b.table && a.keys == b.keys;
}

// The fields of `event` that are compared: all but the verdict of a gate or
// row, which the conditions below it decide.
bool Compared(const TraceEvent& event, const TraceField& field) {
  return !((event.kind == TraceKind::kGate || event.kind == TraceKind::kRow) &&
           field.name == f::kHeld);
}

bool SameFields(const TraceEvent& a, const TraceEvent& b) {
  // Each list has its own cursor, so a skipped field on one side does not shift the other: against
  // [X], the gate fields [Held, X] move i to 1 while j stays at 0, and X meets X. Order counts, so
  // the same fields in another order differ.
  size_t i = 0;
  size_t j = 0;
  for (;;) {
    while (i < a.fields.size() && !Compared(a, a.fields[i])) ++i;
    while (j < b.fields.size() && !Compared(b, b.fields[j])) ++j;
    // When one list runs out first, the other still has a compared field, and the events differ.
    if (i == a.fields.size() || j == b.fields.size()) {
      return i == a.fields.size() && j == b.fields.size();
    }
    if (a.fields[i].name != b.fields[j].name || a.fields[i].value != b.fields[j].value) {
      return false;
    }
    ++i;
    ++j;
  }
}

struct Range {
  size_t begin = 0;
  size_t end = 0;
};

// The events of the record at `episode` (from 0): its record event and
// those below it; empty when the trace holds none.
Range EpisodeRange(const TraceEvents& events, size_t episode) {
  for (size_t i = 0; i < events.size(); ++i) {
    const TraceEvent& event = events[i];
    if (event.kind != TraceKind::kRecord || event.TextOf(f::kRecord) != "episode") continue;
    // The trace numbers episodes from 1, so position 0 looks for number 1. A record without a
    // numeric episode is passed over.
    const TraceValue* number = event.Find(f::kEpisode);
    if (number == nullptr || number->type != TraceValue::Type::kNumber ||
        number->number != static_cast<int64_t>(episode) + 1) {
      continue;
    }
    // What lies below an event follows it directly at a greater depth. With depths 1, 2, 3, 2, 1
    // from i = 0, the end stops at 4.
    size_t end = i + 1;
    while (end < events.size() && events[end].depth > event.depth) ++end;
    return {i, end};
  }
  return {};
}

// The record and the step holding the event at `at` (all its ancestors
// precede it), innermost first.
void Holders(const TraceEvents& events, size_t at, TraceParting& parting) {
  // Going backwards, only an event shallower than the last one taken is an ancestor; siblings and
  // what lies below them are skipped. The search starts before `at`, so an event is never its own
  // holder.
  uint32_t depth = events[at].depth;
  for (size_t j = at; j-- > 0 && depth > 0;) {
    const TraceEvent& event = events[j];
    if (event.depth >= depth) continue;
    depth = event.depth;
    if (event.kind == TraceKind::kStep && parting.step.empty()) {
      parting.step = std::string(event.TextOf(f::kStep));
    } else if (event.kind == TraceKind::kRecord && parting.record.empty()) {
      if (event.TextOf(f::kRecord) == "spell") {
        parting.record = "spell";
      } else {
        const TraceValue* number = event.Find(f::kEpisode);
        parting.record = "episode";
        if (number != nullptr && number->type == TraceValue::Type::kNumber) {
          parting.record += " " + std::to_string(number->number);
        }
      }
    }
  }
}

const TableRow& RowOf(const TraceEvent& event, bool entry) {
  return entry ? event.entry : event.row;
}

// The first parting within the two ranges.
bool Walk(const TraceEvents& a, Range in_a, const TraceEvents& b, Range in_b,
          TraceParting& parting) {
  for (size_t i = 0;; ++i) {
    const size_t at_a = in_a.begin + i;
    const size_t at_b = in_b.begin + i;
    const bool has_a = at_a < in_a.end;
    const bool has_b = at_b < in_b.end;
    // Nothing is written to `parting` when both ranges end together, so FindParting can pass the
    // same object to a second walk.
    if (!has_a && !has_b) return false;
    if (has_a && has_b && SameContent(a[at_a], b[at_b])) continue;

    parting.parted = true;
    // At equal depth the old side is used. The has_b test has to come before b[at_b], which may
    // lie past the end.
    const bool deeper_new = !has_a || (has_b && b[at_b].depth > a[at_a].depth);
    if (deeper_new) {
      Holders(b, at_b, parting);
    } else {
      Holders(a, at_a, parting);
    }
    if (has_a) parting.old_event = EventText(a[at_a]);
    if (has_b) parting.new_event = EventText(b[at_b]);
    if (has_a && has_b) {
      const TraceEvent& x = a[at_a];
      const TraceEvent& y = b[at_b];
      // One choice serves both sides, so the two reported rows are of the same kind.
      const bool entry =
          (SameRow(x.row, y.row) && !SameRow(x.entry, y.entry)) || (x.row.empty() && y.row.empty());
      parting.old_row = RowOf(x, entry);
      parting.new_row = RowOf(y, entry);
    } else if (has_a) {
      parting.old_row = RowOf(a[at_a], a[at_a].row.empty());
    } else {
      parting.new_row = RowOf(b[at_b], b[at_b].row.empty());
    }
    return true;
  }
}

}  // namespace

bool SameContent(const TraceEvent& a, const TraceEvent& b) {
  return a.kind == b.kind && a.depth == b.depth && SameFields(a, b) && SameRow(a.row, b.row) &&
         SameRow(a.entry, b.entry);
}

TraceParting FindParting(const TraceEvents& old_events, const TraceEvents& new_events,
                         std::optional<size_t> episode) {
  TraceParting parting;
  if (episode) {
    const Range in_old = EpisodeRange(old_events, *episode);
    const Range in_new = EpisodeRange(new_events, *episode);
    // An episode found in only one trace parts at its record event; one found in neither leaves
    // two empty ranges, and the whole traces are compared.
    if (Walk(old_events, in_old, new_events, in_new, parting)) return parting;
  }
  Walk(old_events, {0, old_events.size()}, new_events, {0, new_events.size()}, parting);
  return parting;
}

std::string RowText(const TableRow& row) {
  if (row.empty()) return std::string();
  std::string text = std::string(row.table) + ":" + std::to_string(row.line);
  for (size_t k = 0; k < row.keys.size(); ++k) {
    text += k == 0 ? " " : "; ";
    text += std::string(row.keys[k].first) + "=" + row.keys[k].second;
  }
  return text;
}

std::vector<std::string> PartingHeader() {
  return {"PartRecord", "PartStep", "OldEvent", "NewEvent", "OldRow", "NewRow"};
}

// Six cells are added even when nothing parted, which keeps a row as wide as its header.
void AppendPartingCells(const TraceParting& parting, std::vector<std::string>& cells) {
  cells.push_back(parting.record);
  cells.push_back(parting.step);
  cells.push_back(parting.old_event);
  cells.push_back(parting.new_event);
  cells.push_back(RowText(parting.old_row));
  cells.push_back(RowText(parting.new_row));
}

}  // namespace casemix::batch
