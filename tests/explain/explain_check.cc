// Checks that traces tell the truth, over the synthetic workload of every
// mode on the full-size reference set (bench/support):
//   - the traced response is byte for byte the untraced one;
//   - the outcome events a trace ends with (the spell's and each episode's
//     "Success", "HRG" and errors) are those of the response;
//   - every table row a trace names (a trigger, rule condition, combination,
//     list or validation-list row) exists in the deciphered table at that
//     line, and holds the key fields the trace gives it;
//   - every "is invalid" and "is blank" error of a response has the check
//     that found it in the trace, with its item, value and outcome;
//   - a record damaged on purpose (one coded item of one spell in eight
//     replaced by a value no list holds, and of another emptied) that the
//     response reports invalid has a trace naming the check that failed.
// One record in four is traced at the level "all", the others at the level
// "decisions".
//
//   explain_check [--spells N] [--seed S] [--reference FOLDER]
//
// N spells per mode (default 10000, the size of the benchmark workload);
// FOLDER an enciphered reference set made by generate_reference with the
// same seed (default: the full-size set, generated into a temporary folder).
// Prints one line per mode; exits 1 naming the first records that disagree.
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/grouper.h"
#include "plugin/request_handler.h"
#include "refdata/blowfish.h"
#include "refdata/table_key.h"
#include "refdata/table_layout.h"
#include "support/full_size_set.h"
#include "trace/trace.h"

namespace {

using casemix::TraceEvent;
using casemix::TraceEvents;
using casemix::TraceKind;

// One deciphered table: its text and where each line begins.
struct PlainTable {
  std::string text;
  std::vector<size_t> line_starts;  // line n (from 1) begins at line_starts[n - 1]
};

PlainTable Decipher(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  PlainTable table;
  table.text = bytes.str();
  if (!file && !file.eof()) throw std::runtime_error("cannot read " + path);
  const size_t whole = table.text.size() - table.text.size() % 8;
  casemix::Blowfish(casemix::DefaultTableKey())
      .Decrypt(reinterpret_cast<uint8_t*>(table.text.data()), whole);
  table.line_starts.push_back(0);
  for (size_t i = 0; i < table.text.size(); ++i) {
    if (table.text[i] == '\n') table.line_starts.push_back(i + 1);
  }
  return table;
}

// The fields of the row beginning at `at`: comma-separated, a field in
// double quotes may hold commas, line feeds and doubled quotes; a carriage
// return before the line feed that ends the row is not part of it.
std::vector<std::string> RowAt(const std::string& text, size_t at) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        fields.back().push_back('"');
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back().push_back(c);
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c == '\n') {
      break;
    } else {
      fields.back().push_back(c);
    }
  }
  if (!fields.back().empty() && fields.back().back() == '\r') fields.back().pop_back();
  return fields;
}

// The column of key `key` in table `table`; -1 for a key no column holds.
int KeyColumn(casemix::TableId table, std::string_view key) {
  using casemix::TableId;
  struct Column {
    TableId table;
    std::string_view key;
    int column;
  };
  static constexpr Column kColumns[] = {
      {TableId::kValidationLists, "List", 0},
      {TableId::kValidationLists, "Code", 1},
      {TableId::kLists, "List", 0},
      {TableId::kLists, "Code", 1},
      {TableId::kLists, "Value", 2},
      {TableId::kRuleDefs, "Rule", 0},
      {TableId::kRuleDefs, "Kind", 1},
      {TableId::kRuleDefs, "Item", 2},
      {TableId::kRuleDefs, "List", 6},
      {TableId::kTriggerAndRulesToHrg, "Chapter", 0},
      {TableId::kTriggerAndRulesToHrg, "Field", 1},
      {TableId::kTriggerAndRulesToHrg, "Value", 2},
      {TableId::kTriggerAndRulesToHrg, "TriggerRule", 3},
      {TableId::kTriggerAndRulesToHrg, "HRG", 4},
      {TableId::kTriggerAndRulesToHrg, "GateRule", 6},
      {TableId::kTriggerAndRulesToHrg, "ErrorCode", 7},
      {TableId::kCombination, "Procedure", 0},
      {TableId::kCombination, "Rule", 1},
      {TableId::kCombination, "Replacement", 2},
  };
  for (const Column& column : kColumns) {
    if (column.table == table && column.key == key) return column.column;
  }
  return -1;
}

// A list value as the table writes it may carry leading zeros ("01").
bool SameValue(std::string_view key, const std::string& named, const std::string& written,
               casemix::TableId table) {
  if (named == written) return true;
  if (table != casemix::TableId::kLists || key != "Value") return false;
  char* end = nullptr;
  const long long value = std::strtoll(written.c_str(), &end, 10);
  return end != written.c_str() && std::to_string(value) == named;
}

struct Tables {
  std::vector<PlainTable> plain;

  explicit Tables(const std::string& folder) {
    for (size_t i = 0; i < casemix::kTableCount; ++i) {
      plain.push_back(
          Decipher(folder + std::string(casemix::TableFileName(static_cast<casemix::TableId>(i)))));
    }
  }

  // Empty when `row` is in its table at its line with its keys; otherwise
  // what is wrong.
  std::string Check(const casemix::TableRow& row) const {
    for (size_t i = 0; i < casemix::kTableCount; ++i) {
      const auto id = static_cast<casemix::TableId>(i);
      if (casemix::TableFileName(id) != row.table) continue;
      const PlainTable& table = plain[i];
      if (row.line == 0 || row.line > table.line_starts.size()) {
        return "line " + std::to_string(row.line) + " is not in " + std::string(row.table);
      }
      if (casemix::TableSkipsHeader(id) && row.line == 1) {
        return "line 1 of " + std::string(row.table) + " is its header";
      }
      const std::vector<std::string> fields = RowAt(table.text, table.line_starts[row.line - 1]);
      if (row.keys.empty()) return "a row of " + std::string(row.table) + " with no key fields";
      for (const auto& [key, value] : row.keys) {
        const int column = KeyColumn(id, key);
        if (column < 0) return "key " + std::string(key) + " is no column of " + std::string(row.table);
        const std::string written =
            static_cast<size_t>(column) < fields.size() ? fields[static_cast<size_t>(column)] : "";
        if (!SameValue(key, value, written, id)) {
          return std::string(row.table) + ":" + std::to_string(row.line) + " has " +
                 std::string(key) + " \"" + written + "\", the trace says \"" + value + "\"";
        }
      }
      return "";
    }
    return "no table is named \"" + std::string(row.table) + "\"";
  }
};

std::string Str(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return "";
  const auto it = object.FindMember(name);
  return it != object.MemberEnd() && it->value.IsString() ? it->value.GetString() : "";
}

bool Has(const rapidjson::Value& object, const char* name) {
  return object.IsObject() && object.HasMember(name);
}

// "Field|Message|Value|Index" of each error of a response's record.
std::vector<std::string> ResponseErrors(const rapidjson::Value& record) {
  std::vector<std::string> errors;
  const auto it = record.FindMember("Errors");
  if (it == record.MemberEnd()) return errors;
  for (const auto& error : it->value.GetArray()) {
    errors.push_back(Str(error, "Field") + "|" + Str(error, "Message") + "|" + Str(error, "Value") +
                     "|" + Str(error, "Index"));
  }
  return errors;
}

struct OutcomeFound {
  bool found = false;
  bool success = false;
  bool has_hrg = false;
  std::string hrg;
  std::vector<std::string> errors;
};

// The outcome event of the spell (episode 0) or of episode `episode`, and the
// errors below it.
OutcomeFound TraceOutcome(const TraceEvents& events, int64_t episode) {
  OutcomeFound outcome;
  for (size_t i = 0; i < events.size(); ++i) {
    const TraceEvent& event = events[i];
    if (event.kind != TraceKind::kOutcome) continue;
    const casemix::TraceValue* number = event.Find("Episode");
    const int64_t at = number != nullptr ? number->number : 0;
    if ((at == 0) != (event.TextOf("Record") == "spell") || at != episode) continue;
    outcome.found = true;
    const casemix::TraceValue* success = event.Find("Success");
    outcome.success = success != nullptr && success->flag;
    outcome.has_hrg = event.Find("HRG") != nullptr;
    outcome.hrg = std::string(event.TextOf("HRG"));
    for (size_t k = i + 1; k < events.size() && events[k].depth > event.depth; ++k) {
      const TraceEvent& error = events[k];
      if (error.kind != TraceKind::kError) continue;
      outcome.errors.push_back(std::string(error.TextOf("Field")) + "|" +
                               std::string(error.TextOf("Message")) + "|" +
                               std::string(error.TextOf("Value")) + "|" +
                               std::string(error.TextOf("Index")));
    }
    return outcome;
  }
  return outcome;
}

// Empty when the outcome agrees with the response's record; otherwise how
// they differ.
std::string CompareOutcome(const rapidjson::Value& record, const OutcomeFound& outcome,
                           const std::string& what) {
  if (!outcome.found) return what + ": the trace has no outcome";
  const auto success = record.FindMember("Success");
  const bool answered = success != record.MemberEnd() && success->value.IsBool() &&
                        success->value.GetBool();
  if (answered != outcome.success) return what + ": \"Success\" differs";
  const std::string hrg = Str(record, "HRG");
  if (Has(record, "HRG") != outcome.has_hrg || hrg != outcome.hrg) {
    return what + ": the response's HRG is \"" + hrg + "\", the trace's \"" + outcome.hrg + "\"";
  }
  if (ResponseErrors(record) != outcome.errors) return what + ": the errors differ";
  return "";
}

struct ModeCounts {
  size_t records = 0;
  size_t at_all = 0;
  size_t events = 0;
  size_t rows = 0;
  size_t damaged = 0;
  size_t damaged_reported = 0;
  size_t failures = 0;
};

// Replaces one coded item of the first episode by `value` ("#BAD", which no
// list holds, or nothing); false when the spell has no item to damage.
bool Damage(casemix::bench::WorkSpell& spell, casemix::bench::Random& random,
            const std::string& value) {
  if (spell.episodes.empty()) return false;
  auto& items = spell.episodes[0].items;
  std::vector<size_t> coded;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].first != "Id" && !items[i].second.empty()) coded.push_back(i);
  }
  if (coded.empty()) return false;
  items[coded[random.Below(coded.size())]].second = value;
  return true;
}

bool NamesFailedCheck(const TraceEvents& events) {
  for (const TraceEvent& event : events) {
    if (event.kind == TraceKind::kCheck && event.TextOf("Value") == "#BAD" &&
        event.TextOf("Outcome") == "invalid" && !event.TextOf("Item").empty()) {
      return true;
    }
  }
  return false;
}

// Empty when every "is invalid" and "is blank" error of the response has a
// check event of that item and value with that outcome; otherwise the first
// that has none.
std::string UnexplainedCheckError(const rapidjson::Value& response, const TraceEvents& events) {
  std::vector<const rapidjson::Value*> records{&response};
  const auto episodes = response.FindMember("Episodes");
  if (episodes != response.MemberEnd() && episodes->value.IsArray()) {
    for (const auto& episode : episodes->value.GetArray()) records.push_back(&episode);
  }
  for (const rapidjson::Value* record : records) {
    const auto errors = record->FindMember("Errors");
    if (errors == record->MemberEnd()) continue;
    for (const auto& error : errors->value.GetArray()) {
      const std::string message = Str(error, "Message");
      const std::string outcome =
          message == "is invalid" ? "invalid" : message == "is blank" ? "blank" : "";
      if (outcome.empty()) continue;
      const std::string field = Str(error, "Field"), value = Str(error, "Value");
      const bool named = std::any_of(events.begin(), events.end(), [&](const TraceEvent& event) {
        return event.kind == TraceKind::kCheck &&
               (event.TextOf("Item") == field || event.TextOf("ReportedAs") == field) &&
               event.TextOf("Value") == value && event.TextOf("Outcome") == outcome;
      });
      if (!named) return field + " " + message + " (\"" + value + "\") has no check event";
    }
  }
  return "";
}

bool ReportsInvalid(const rapidjson::Value& response) {
  const auto episodes = response.FindMember("Episodes");
  if (episodes == response.MemberEnd() || !episodes->value.IsArray()) return false;
  for (const auto& episode : episodes->value.GetArray()) {
    for (const std::string& error : ResponseErrors(episode)) {
      if (error.find("|is invalid|#BAD|") != std::string::npos) return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  size_t spells = 10000;
  uint64_t seed = casemix::bench::kDefaultSeed;
  std::string folder;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--spells") {
      spells = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (option == "--seed") {
      seed = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (option == "--reference") {
      folder = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: explain_check [--spells N] [--seed S] [--reference FOLDER]\n");
      return 2;
    }
  }
  if (argc % 2 == 0) {
    std::fprintf(stderr, "usage: explain_check [--spells N] [--seed S] [--reference FOLDER]\n");
    return 2;
  }
  try {
    if (folder.empty()) folder = casemix::bench::TheFullSizeSet().folder;
    if (folder.back() != '/') folder.push_back('/');
    casemix::Grouper grouper(folder, std::string(casemix::DefaultTableKey()));
    if (!grouper.ready()) {
      std::fprintf(stderr, "explain_check: %s\n", grouper.last_outcome().reason.c_str());
      return 1;
    }
    const Tables tables(folder);
    const casemix::Grouper::Lease lease = grouper.Borrow();
    const casemix::ModeRegistry& registry = lease.registry();
    auto generator = casemix::bench::MakeGenerator(seed);
    casemix::bench::Random random(seed + 1);
    std::vector<char> plain(1 << 20), traced(1 << 20);
    size_t failures = 0;
    auto fail = [&](ModeCounts& counts, std::string_view mode, size_t index, const std::string& why) {
      ++counts.failures;
      if (++failures <= 20) {
        std::fprintf(stderr, "%.*s record %zu: %s\n", static_cast<int>(mode.size()), mode.data(),
                     index + 1, why.c_str());
      }
    };
    for (std::string_view mode : casemix::bench::kModes) {
      ModeCounts counts;
      for (size_t index = 0; index < spells; ++index) {
        casemix::bench::WorkSpell spell = generator.Make(mode);
        const bool damaged = index % 8 == 7 && Damage(spell, random, "#BAD");
        if (index % 8 == 3) Damage(spell, random, "");
        const std::string request = casemix::bench::RequestJson(mode, spell);
        const casemix::TraceLevel level =
            index % 4 == 3 ? casemix::TraceLevel::kAll : casemix::TraceLevel::kDecisions;
        casemix::Trace trace(level);
        int32_t got = 0, want = 0;
        for (;;) {
          trace.Clear();
          want = casemix::HandleRequest(registry, request.c_str(), plain.data(), plain.size());
          got = casemix::HandleRequestTraced(registry, request.c_str(), traced.data(), traced.size(),
                                             trace);
          if (static_cast<size_t>(want) < plain.size() && static_cast<size_t>(got) < traced.size()) {
            break;
          }
          plain.resize(plain.size() * 4);
          traced.resize(traced.size() * 4);
        }
        ++counts.records;
        if (level == casemix::TraceLevel::kAll) ++counts.at_all;
        counts.events += trace.events().size();
        if (got != want || std::memcmp(plain.data(), traced.data(), static_cast<size_t>(want)) != 0) {
          fail(counts, mode, index, "the traced response differs from the untraced one");
          continue;
        }
        rapidjson::Document response;
        response.Parse(plain.data());
        if (response.HasParseError() || !response.IsObject() || !response.HasMember("Episodes")) {
          fail(counts, mode, index, "the response is not a grouped record");
          continue;
        }
        std::string why = CompareOutcome(response, TraceOutcome(trace.events(), 0), "the spell");
        const auto& episodes = response["Episodes"].GetArray();
        for (rapidjson::SizeType e = 0; why.empty() && e < episodes.Size(); ++e) {
          why = CompareOutcome(episodes[e], TraceOutcome(trace.events(), e + 1),
                               "episode " + std::to_string(e + 1));
        }
        for (const TraceEvent& event : trace.events()) {
          if (!why.empty()) break;
          for (const casemix::TableRow* row : {&event.row, &event.entry}) {
            if (row->empty()) continue;
            ++counts.rows;
            why = tables.Check(*row);
            if (!why.empty()) {
              why = "a " + std::string(casemix::TraceKindName(event.kind)) + " event names " + why;
              break;
            }
          }
        }
        if (why.empty()) why = UnexplainedCheckError(response, trace.events());
        if (why.empty() && damaged) {
          ++counts.damaged;
          if (ReportsInvalid(response)) {
            ++counts.damaged_reported;
            if (!NamesFailedCheck(trace.events())) {
              why = "the response reports \"#BAD\" invalid, the trace names no failed check of it";
            }
          }
        }
        if (!why.empty()) fail(counts, mode, index, why + "; request: " + request.substr(0, 400));
      }
      std::printf("%-4.*s %7zu records (%zu at the level all), %9zu events, %9zu rows checked, "
                  "%zu of %zu damaged records reported invalid: %s\n",
                  static_cast<int>(mode.size()), mode.data(), counts.records, counts.at_all,
                  counts.events, counts.rows, counts.damaged_reported, counts.damaged,
                  counts.failures == 0 ? "all agree" : "DISAGREE");
      if (counts.records > 0 && counts.rows == 0) {
        std::fprintf(stderr, "%.*s: no trace named a table row\n", static_cast<int>(mode.size()),
                     mode.data());
        ++failures;
      }
      if (counts.damaged > 0 && counts.damaged_reported == 0) {
        std::fprintf(stderr, "%.*s: no damaged record was reported invalid\n",
                     static_cast<int>(mode.size()), mode.data());
        ++failures;
      }
    }
    if (failures > 0) {
      std::fprintf(stderr, "explain_check: %zu records or modes disagree\n", failures);
      return 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "explain_check: %s\n", error.what());
    return 1;
  }
  return 0;
}
