#include "trace/trace_text.h"

#include <string_view>

#include "trace/trace_names.h"

namespace casemix {
namespace {

namespace f = trace_fields;

// The colours of the text form, by what a line says.
enum class Tone { kPlain, kRecord, kStep, kGood, kBad, kDecision, kQuiet };

std::string_view ToneCode(Tone tone) {
  switch (tone) {
    case Tone::kRecord:
      return "\033[1m";
    case Tone::kStep:
      return "\033[36m";
    case Tone::kGood:
      return "\033[32m";
    case Tone::kBad:
      return "\033[31m";
    case Tone::kDecision:
      return "\033[33m";
    case Tone::kQuiet:
      return "\033[2m";
    case Tone::kPlain:
      break;
  }
  return "";
}
constexpr std::string_view kReset = "\033[0m";

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted.append(text);
  quoted += '"';
  return quoted;
}

std::string ListText(const std::vector<std::string>& values) {
  std::string text = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ", ";
    text += values[i].empty() ? std::string("\"\"") : values[i];
  }
  return text + "]";
}

std::string ValueText(const TraceValue& value) {
  switch (value.type) {
    case TraceValue::Type::kText:
      return Quoted(value.text);
    case TraceValue::Type::kList:
      return ListText(value.list);
    case TraceValue::Type::kNumber:
      return std::to_string(value.number);
    case TraceValue::Type::kFlag:
      return value.flag ? "true" : "false";
  }
  return std::string();
}

bool FlagOf(const TraceEvent& event, std::string_view name) {
  const TraceValue* value = event.Find(name);
  return value != nullptr && value->type == TraceValue::Type::kFlag && value->flag;
}

const int64_t* NumberOf(const TraceEvent& event, std::string_view name) {
  const TraceValue* value = event.Find(name);
  return value != nullptr && value->type == TraceValue::Type::kNumber ? &value->number : nullptr;
}

std::string RowRef(const TableRow& row) {
  if (row.empty()) return std::string();
  return "[" + std::string(row.table) + ":" + std::to_string(row.line) + "]";
}

// "episode 2: " for an event about another record than its step's.
std::string RecordPrefix(const TraceEvent& event) {
  const int64_t* episode = NumberOf(event, f::kEpisode);
  if (event.TextOf(f::kRecord).empty() || episode == nullptr) return std::string();
  return "episode " + std::to_string(*episode) + ": ";
}

std::string ItemLine(const TraceEvent& event) {
  std::string line = RecordPrefix(event) + std::string(event.TextOf(f::kItem));
  const TraceValue* value = event.Find(f::kValue);
  const TraceValue* was = event.Find(f::kWas);
  if (FlagOf(event, f::kRemoved)) {
    line += " removed";
    if (was != nullptr) line += " (was " + ValueText(*was) + ")";
    return line;
  }
  if (value != nullptr) line += " := " + ValueText(*value);
  if (was != nullptr) line += " (was " + ValueText(*was) + ")";
  return line;
}

std::string CheckLine(const TraceEvent& event, Tone& tone) {
  const std::string_view outcome = event.TextOf(f::kOutcome);
  std::string item(event.TextOf(f::kItem));
  if (const int64_t* position = NumberOf(event, f::kPosition)) {
    item += "[" + std::to_string(*position) + "]";
  }
  const std::string_view list = event.TextOf(f::kList);
  const std::string value = Quoted(event.TextOf(f::kValue));
  const int64_t* episode = NumberOf(event, f::kEpisode);
  const std::string of_episode =
      episode != nullptr && *episode > 0 ? " of episode " + std::to_string(*episode) : "";
  tone = Tone::kBad;
  std::string line;
  if (outcome == "valid") {
    tone = Tone::kGood;
    line = "✓ " + item + " " + value +
           (list.empty() ? " is not blank" : " is in the validation list " + std::string(list));
  } else if (outcome == "invalid") {
    line = "✗ " + item + " " + value +
           (list.empty() ? " is invalid" : " is not in the validation list " + std::string(list));
    if (const std::string_view replacement = event.TextOf(f::kReplacement); !replacement.empty()) {
      line += "; replaced by " + Quoted(replacement);
    }
    if (const std::string_view flag = event.TextOf(f::kFlagItem); !flag.empty()) {
      line += "; " + std::string(flag) + " set to \"F\"";
    }
  } else if (outcome == "blank") {
    line = "✗ " + item + " is blank (required)";
  } else if (outcome == "absent") {
    if (episode != nullptr) {
      line = "✗ " + item + of_episode + " is absent";
    } else {
      tone = Tone::kQuiet;
      line = "· " + item + " is absent (optional)";
    }
  } else if (outcome == "passed over") {
    tone = Tone::kQuiet;
    line = "· " + item + " is empty (optional)";
  } else if (outcome == "inconsistent") {
    line = "✗ " + item + of_episode + " " + value + " differs from the episode before (" +
           Quoted(event.TextOf(f::kWas)) + ")";
  } else if (outcome == "falls") {
    line = "✗ " + item + of_episode + " " + value + " falls from " + Quoted(event.TextOf(f::kWas));
  } else if (outcome == "rises") {
    line = "✗ " + item + of_episode + " " + value + " rises from " + Quoted(event.TextOf(f::kWas)) +
           " by more than expected";
  } else if (outcome == "not unique") {
    line = "✗ " + item + of_episode + " " + value + " is not unique in the spell";
  } else if (outcome == "count") {
    line = "✗ the spell has " + std::string(event.TextOf(f::kValue)) + " episodes";
  } else {
    line = "? " + item + " " + value + " " + std::string(outcome);
  }
  if (const std::string_view note = event.TextOf(f::kNote); !note.empty()) {
    line += " (" + std::string(note) + ")";
  }
  return line;
}

std::string LookupLine(const TraceEvent& event) {
  std::string line = std::string(event.TextOf(f::kChapter)) + " / " +
                     std::string(event.TextOf(f::kField)) + " " +
                     Quoted(event.TextOf(f::kValue)) + ": ";
  const int64_t* groups = NumberOf(event, f::kGroups);
  if (groups == nullptr || *groups == 0) {
    line += "no rows";
  } else {
    line += std::to_string(*groups) + (*groups == 1 ? " gate group" : " gate groups");
  }
  if (FlagOf(event, f::kDgvp)) line += " (rules pass over the dominant procedure once)";
  return line;
}

std::string ConditionLine(const TraceEvent& event) {
  const std::string_view condition = event.TextOf(f::kCondition);
  std::string line = std::string(event.TextOf(f::kRule)) + ": " + std::string(condition);
  if (condition != "True") {
    line += " " + std::string(event.TextOf(f::kItem));
    const int64_t* from = NumberOf(event, f::kFrom);
    const int64_t* to = NumberOf(event, f::kTo);
    if (from != nullptr && to != nullptr) {
      line += "[" + std::to_string(*from) + ".." + std::to_string(*to) + "]";
    }
    if (const std::string_view list = event.TextOf(f::kList); !list.empty()) {
      line += " in " + std::string(list);
    }
    if (const int64_t* threshold = NumberOf(event, f::kThreshold)) {
      line += " (threshold " + std::to_string(*threshold) + ")";
    }
  }
  std::string read;
  if (FlagOf(event, "Absent")) read = "the item is absent";
  if (const TraceValue* value = event.Find(f::kRead)) {
    read = ValueText(*value);
    if (const int64_t* position = NumberOf(event, f::kPosition)) {
      read += " at " + std::to_string(*position);
    }
    if (const std::string_view from = event.TextOf("ReadFrom"); !from.empty()) {
      read += " of " + std::string(from);
    }
  }
  if (const std::string_view note = event.TextOf(f::kNote); !note.empty()) {
    read += read.empty() ? std::string(note) : "; " + std::string(note);
  }
  if (!read.empty()) line += ": " + read;
  line += FlagOf(event, f::kHeld) ? " — holds" : " — does not hold";
  return line;
}

std::string DecisionLine(const TraceEvent& event) {
  std::string line = std::string(DecisionText(event.TextOf(f::kDecision))) + ": ";
  const std::string_view value = event.TextOf(f::kValue);
  line += value.empty() ? std::string("none") : std::string(value);
  if (const int64_t* position = NumberOf(event, f::kPosition)) {
    line += " at " + std::to_string(*position);
  }
  if (const TraceValue* positions = event.Find(f::kPositions)) {
    line += " (positions " + ListText(positions->list) + ")";
  }
  if (const std::string_view because = event.TextOf(f::kBecause); !because.empty()) {
    line += " — " + std::string(because);
  }
  // Further fields, such as the candidates of the choice of the HRG.
  std::string more;
  for (const TraceField& field : event.fields) {
    if (field.name == f::kDecision || field.name == f::kValue || field.name == f::kBecause ||
        field.name == f::kPosition || field.name == f::kPositions || field.name == f::kEpisode) {
      continue;
    }
    more += (more.empty() ? "" : ", ") + std::string(field.name) + " " + ValueText(field.value);
  }
  if (!more.empty()) line += " (" + more + ")";
  return line;
}

std::string ErrorLine(const TraceEvent& event) {
  std::string line = RecordPrefix(event);
  line += FlagOf(event, f::kRemoved) ? "error removed: " : "error: ";
  line += std::string(event.TextOf(f::kField)) + " " + Quoted(event.TextOf(f::kMessage));
  const std::string_view value = event.TextOf(f::kValue);
  const std::string_view index = event.TextOf(f::kIndex);
  if (!value.empty()) line += ", value " + Quoted(value);
  if (!index.empty()) line += ", index " + std::string(index);
  const std::string_view section = event.TextOf(f::kSection);
  if (!section.empty()) line += " (" + std::string(section) + ")";
  return line;
}

std::string OutcomeLine(const TraceEvent& event) {
  std::string line = "Outcome of the ";
  if (const int64_t* episode = NumberOf(event, f::kEpisode)) {
    line += "episode " + std::to_string(*episode);
  } else {
    line += "spell";
  }
  if (const std::string_view id = event.TextOf(f::kId); !id.empty()) {
    line += " (Id " + Quoted(id) + ")";
  }
  line += ": Success ";
  line += FlagOf(event, f::kSuccess) ? "true" : "false";
  if (event.Find(f::kHrg) != nullptr) line += ", HRG " + std::string(event.TextOf(f::kHrg));
  return line;
}

std::string Line(const TraceEvent& event, Tone& tone) {
  tone = Tone::kPlain;
  switch (event.kind) {
    case TraceKind::kRecord: {
      tone = Tone::kRecord;
      std::string line;
      if (const int64_t* episode = NumberOf(event, f::kEpisode)) {
        line = "Episode " + std::to_string(*episode);
      } else {
        line = "Spell";
      }
      if (const std::string_view id = event.TextOf(f::kId); !id.empty()) {
        line += " (Id " + Quoted(id) + ")";
      }
      return line;
    }
    case TraceKind::kStep:
      tone = Tone::kStep;
      return std::string(StepText(event.TextOf(f::kStep)));
    case TraceKind::kCheck:
      return CheckLine(event, tone);
    case TraceKind::kItem:
      return ItemLine(event);
    case TraceKind::kLookup:
      return LookupLine(event);
    case TraceKind::kGate: {
      const bool held = FlagOf(event, f::kHeld);
      tone = held ? Tone::kPlain : Tone::kQuiet;
      return "gate " + std::string(event.TextOf(f::kRule)) + (held ? " holds" : " does not hold");
    }
    case TraceKind::kRow: {
      const bool held = FlagOf(event, f::kHeld);
      tone = held ? Tone::kGood : Tone::kQuiet;
      std::string line;
      if (event.Find(f::kReplacement) != nullptr) {
        const std::string* procedure = event.row.FindKey("Procedure");
        line = "combination " + (procedure != nullptr ? *procedure : std::string()) + " → " +
               std::string(event.TextOf(f::kReplacement));
      } else {
        line = "row " + std::string(event.TextOf(f::kHrg));
      }
      return line + " (rule " + std::string(event.TextOf(f::kRule)) + ")" +
             (held ? " holds" : " does not hold");
    }
    case TraceKind::kCondition:
      tone = FlagOf(event, f::kHeld) ? Tone::kPlain : Tone::kQuiet;
      return ConditionLine(event);
    case TraceKind::kSelected: {
      tone = Tone::kGood;
      std::string line = "→ " + std::string(event.TextOf(f::kHrg));
      if (const std::string_view code = event.TextOf(f::kErrorCode); !code.empty()) {
        line += " (error code " + std::string(code) + ")";
      }
      return line;
    }
    case TraceKind::kUnmatched:
      tone = Tone::kQuiet;
      return "→ nothing: " + std::string(event.TextOf(f::kNote));
    case TraceKind::kDecision: {
      const std::string_view decision = event.TextOf(f::kDecision);
      tone = decision == trace_decisions::kFailed ? Tone::kBad : Tone::kDecision;
      return DecisionLine(event);
    }
    case TraceKind::kError:
      tone = Tone::kBad;
      return ErrorLine(event);
    case TraceKind::kOutcome:
      tone = FlagOf(event, f::kSuccess) ? Tone::kRecord : Tone::kBad;
      return OutcomeLine(event);
  }
  return std::string();
}

}  // namespace

std::string EventText(const TraceEvent& event) {
  Tone tone;
  std::string line = Line(event, tone);
  const std::string rows = RowRef(event.row) + (event.entry.empty() ? "" : " " + RowRef(event.entry));
  if (!rows.empty()) line += "  " + rows;
  return line;
}

std::string TraceText(const TraceEvents& events, const TraceTextStyle& style) {
  std::string text;
  for (const TraceEvent& event : events) {
    text.append(static_cast<size_t>(style.indent) * event.depth, ' ');
    Tone tone;
    const std::string line = Line(event, tone);
    std::string rows = RowRef(event.row);
    if (!event.entry.empty()) rows += (rows.empty() ? "" : " ") + RowRef(event.entry);
    if (style.colour && tone != Tone::kPlain) {
      text += ToneCode(tone);
      text += line;
      text += kReset;
    } else {
      text += line;
    }
    if (!rows.empty()) {
      text += "  ";
      if (style.colour) text += ToneCode(Tone::kQuiet);
      text += rows;
      if (style.colour) text += kReset;
    }
    text += '\n';
  }
  return text;
}

}  // namespace casemix
