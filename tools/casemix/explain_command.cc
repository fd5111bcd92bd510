/*
 * Traces the grouping of records and prints each trace as text or JSON. RunExplain settles the
 * input format, prepares the reference folder, opens the input and hands it to ExplainCsv or
 * ExplainJson. The CSV path collects rows until a spell ends and then explains it; the JSON path
 * explains one request at a time. Both print through one Printer and leave the exit code to
 * Finish, which judges it by how many records matched and how many could be used. Input is read as
 * a stream, so explanations may already be printed when a later read fails.
 */
#include "explain_command.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_grouper.h"
#include "batch/byte_input.h"
#include "batch/csv_row_reader.h"
#include "batch/input_report.h"
#include "batch/spell_rows.h"
#include "batch/worker_modes.h"
#include "plugin/json.h"
#include "plugin/trace_document.h"
#include "reference/reference_folder.h"
#include "run_end.h"
#include "tables_command.h"
#include "trace/trace_text.h"

namespace casemix::tool {
namespace {

struct ExplainOptions {
  std::string reference;
  std::string key_file;
  std::string input = "-";
  std::string mode;
  std::string format;
  std::string spell;
  // Kept apart from `spell` so that an empty value can be a filter of its own: it then asks for
  // spells whose id is empty, not for every spell.
  bool spell_given = false;
  std::string spell_column = batch::kDefaultSpellColumn;
  std::string level = "decisions";
  bool json = false;
  bool accept_damaged_tables = false;
};

constexpr char kCommand[] = "explain";

int Fail(const std::string& message) { return FailCommand(kCommand, message); }

// Unlike Fail, this gives no exit code: the command goes on after a warning.
void Warn(const std::string& message) { WarnCommand(kCommand, message); }

// The input's extension, lower-cased.
std::string Extension(const std::string& path) {
  // A dot before the last slash belongs to a folder name: "data.v1/rows" has its dot at 4 and its
  // slash at 7, so there is no extension, while "in/ROWS.CSV" gives ".csv".
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot);
  // The cast matters: std::tolower is undefined for negative values, which a plain char above 127
  // can be.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// Colour only on a terminal, and never when NO_COLOR is set to anything.
bool UseColour() {
  // An empty NO_COLOR counts as not set, and the terminal test then decides.
  const char* no_color = std::getenv("NO_COLOR");
  if (no_color != nullptr && no_color[0] != '\0') return false;
  return isatty(STDOUT_FILENO) != 0;
}

// Where the explanations go, in the form asked for.
class Printer {
 public:
  Printer(bool json, bool colour) : json_(json), style_{colour, 2} {}

  // A trace under its heading (text), or its document (JSON).
  void Print(const std::string& heading, const TraceEvents& events, const std::string& document) {
    // The heading is dropped here, so that standard output holds nothing but documents, one per
    // line.
    if (json_) {
      std::cout << document << '\n';
      return;
    }
    // The blank line goes between explanations, not before the first or after the last.
    if (printed_) std::cout << '\n';
    printed_ = true;
    if (style_.colour) {
      std::cout << "\033[1m" << heading << "\033[0m\n";
    } else {
      std::cout << heading << '\n';
    }
    std::cout << TraceText(events, style_);
  }

 private:
  bool json_;
  TraceTextStyle style_;
  bool printed_ = false;
};

// What a request document says of itself, for the heading and --spell.
struct RequestFacts {
  bool object = false;
  std::string group;
  std::optional<std::string> spell_id;
};

RequestFacts ReadRequestFacts(std::string_view text) {
  RequestFacts facts;
  rapidjson::Document document;
  // The iterative parser keeps its state on the heap, so deeply nested input cannot exhaust the
  // call stack.
  document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  // Text that cannot be parsed yields empty facts instead of an error. The request is still
  // answered and reported, unless --spell is given, which it cannot match.
  if (document.HasParseError() || !document.IsObject()) return facts;
  facts.object = true;
  const auto group = document.FindMember("Group");
  if (group != document.MemberEnd() && group->value.IsString()) {
    // Copied by length, because a JSON string may contain a zero character, at which a plain C
    // string would end.
    facts.group.assign(group->value.GetString(), group->value.GetStringLength());
  }
  const auto spell = document.FindMember("Spell");
  if (spell != document.MemberEnd() && spell->value.IsObject()) {
    const auto id = spell->value.FindMember("Id");
    if (id != spell->value.MemberEnd() && id->value.IsString()) {
      facts.spell_id = std::string(id->value.GetString(), id->value.GetStringLength());
    }
  }
  return facts;
}

// True when `text` is one whole JSON document and nothing but blanks after it.
bool IsOneDocument(std::string_view text) {
  rapidjson::Document document;
  // RapidJSON reports an error for anything but blanks after the root value, so two objects on one
  // line do not count as one document. Neither does the "{" that opens an indented one.
  document.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  return !document.HasParseError() && document.IsObject();
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Explains the JSON requests of `lines` (one document when `whole`, else one
// per line); the number of requests explained.
class RequestExplainer {
 public:
  RequestExplainer(const ExplainOptions& options, const ModeRegistry& registry, TraceLevel level,
                   Printer& printer)
      : options_(options), registry_(registry), level_(level), printer_(printer) {}

  // One request, which began on `line`.
  void Explain(const std::string& request, uint64_t line) {
    const RequestFacts facts = ReadRequestFacts(request);
    // Requests passed over here are not counted, so Finish can tell that the spell was not found.
    if (options_.spell_given && (!facts.spell_id || *facts.spell_id != options_.spell)) return;
    ++matched_;
    Trace trace(level_);
    // `response` is a view and not a copy, so it is used up before the next request hands buffer_
    // out again.
    const std::string_view response =
        batch::AnswerRequestTraced(registry_, request.c_str(), buffer_, trace);
    // An answer of exactly "{}" marks an unusable request. It is still printed with its trace, and
    // counts as matched but not as explained.
    if (response == "{}") {
      ++unusable_;
      Warn("the request on line " + std::to_string(line) +
           " cannot be used (not a JSON object with a \"Group\" text and a \"Spell\" object): "
           "it is answered {}");
    } else {
      ++explained_;
    }
    std::string heading = "Request on line " + std::to_string(line);
    if (!facts.group.empty()) heading += ", " + facts.group;
    if (facts.spell_id) heading += ", spell " + Quoted(*facts.spell_id);
    if (response == "{}") heading += ": not a usable request, answered {}";
    printer_.Print(heading, trace.events(), ExplainDocument(response, trace));
  }

  size_t matched() const { return matched_; }
  size_t explained() const { return explained_; }
  size_t unusable() const { return unusable_; }

 private:
  const ExplainOptions& options_;
  const ModeRegistry& registry_;
  TraceLevel level_;
  Printer& printer_;
  std::vector<char> buffer_;
  size_t matched_ = 0;
  size_t explained_ = 0;
  size_t unusable_ = 0;
};

int Finish(const ExplainOptions& options, size_t matched, size_t explained,
           const std::string& input) {
  // Output is buffered, so a full disk or closed pipe may show only at the flush; the stream is
  // tested after it.
  std::cout.flush();
  if (!std::cout) return Fail("cannot write standard output");
  // The tests run from the narrowest cause to the widest, so the message names the real one. One
  // usable record is enough for success: of three matched with two unusable, `explained` is 1.
  if (options.spell_given && matched == 0) {
    return Fail("no spell " + Quoted(options.spell) + " in " + input);
  }
  if (matched == 0) return Fail(input + " holds no records to explain");
  if (explained == 0) return Fail("no record of " + input + " could be used");
  return kExitSuccess;
}

int ExplainJson(const ExplainOptions& options, batch::ByteInput& input,
                const ModeRegistry& registry, TraceLevel level, Printer& printer) {
  // The limit has to be in place before the first line is read.
  input.SetMaxLine(kMaximumRequestLength);
  RequestExplainer explainer(options, registry, level, printer);
  std::string line;
  uint64_t number = 0;
  // A first line that is a whole document makes the input JSON Lines;
  // otherwise the whole input is one (indented) request document.
  std::string first;
  uint64_t first_number = 0;
  while (input.NextLine(line)) {
    ++number;
    // Lines ending in CR LF keep their CR after reading; removing it lets the blank test see an
    // empty line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    first = line;
    first_number = number;
    break;
  }
  // Checked before the form is decided, as a failed read would otherwise look like empty input.
  if (input.failed()) return Fail(input.error());
  // A first line such as {"Group":"APC"} is whole, so each line is a request; a lone "{" is not,
  // so all lines form one document.
  const bool lines = options.format == "jsonl" || (options.format != "json" && IsOneDocument(first));
  if (lines) {
    // Zero means that no line with content was found; Finish then reports that there are no
    // records.
    if (first_number != 0) explainer.Explain(first, first_number);
    while (input.NextLine(line)) {
      ++number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      explainer.Explain(line, number);
    }
  } else {
    std::string whole = first;
    while (input.NextLine(line)) {
      // Puts back the line feeds that reading took away. Text after the first line is kept as it
      // stands, since blanks and CR between JSON tokens do no harm.
      whole += '\n';
      whole += line;
    }
    if (!whole.empty()) explainer.Explain(whole, first_number);
  }
  // A read that fails midway ends in an error, even though earlier requests have been explained.
  if (input.failed()) return Fail(input.error());
  return Finish(options, explainer.matched(), explainer.explained(), input.name());
}

int ExplainCsv(const ExplainOptions& options, batch::ByteInput& input,
               const ModeRegistry& registry, TraceLevel level, Printer& printer) {
  IModeProcessor* mode = registry.Find(options.mode);
  // An unknown mode is refused before a row is read; the header check below needs the mode.
  if (mode == nullptr) return Fail("no mode " + Quoted(options.mode));
  input.SetLineEnds(batch::LineEnds::kDecideByContent);
  input.SetMaxLine(batch::kMaxLineBytes);
  batch::CsvRowReader reader(input);
  batch::RowContext context;
  batch::SetRowMode(*mode, options.mode, context);
  batch::CsvRow header;
  // No first row can mean a failed read or an empty input; failed() tells them apart.
  if (!reader.Next(header)) {
    if (input.failed()) return Fail(input.error());
    return Fail(input.name() + " is empty: there is no header row");
  }
  // Every later row is read by the columns found here, so a damaged header stops the run, whereas
  // a damaged row costs only its own spell.
  if (!header.damage.empty()) {
    return Fail("the header row (line " + std::to_string(header.line) + ") " + header.damage);
  }
  std::string error;
  if (!batch::CsvLayout::FromHeader(header.cells, options.spell_column, context.layout, error)) {
    return Fail("the header row (line " + std::to_string(header.line) + "): " + error);
  }
  std::vector<std::string> warnings;
  if (!batch::CheckHeader(context.layout, *mode, options.mode, warnings, error)) {
    return Fail("the header row (line " + std::to_string(header.line) + "): " + error);
  }
  for (const std::string& warning : warnings) Warn(warning);

  size_t matched = 0;
  size_t explained = 0;
  batch::BatchTally tally;
  batch::SpellCutter cutter;
  std::vector<batch::CsvRow> rows;
  std::optional<batch::PendingSpell> open;
  // Reads `rows` when it is called, so it has to run before they are cleared for the next spell.
  const auto explain = [&](const batch::PendingSpell& spell) {
    // The filter comes after the cutting: spells that are not asked for still pass through the
    // cutter, so a split spell is recognised among them.
    if (options.spell_given && spell.id != options.spell) return;
    ++matched;
    Trace trace(level);
    const batch::SpellOutcome outcome =
        batch::ExplainSpell(rows, spell, mode, context, trace, tally);
    // A spell that is not grouped still prints its trace, but does not count as explained; if no
    // other spell matches, the command fails.
    if (!spell.damaged && !spell.split && !spell.too_long) ++explained;
    const uint64_t line = rows[spell.first].line;
    std::string heading = options.mode + " spell " + Quoted(spell.id) + " on line " +
                          std::to_string(line);
    if (spell.damaged || spell.split || spell.too_long) heading += ": not grouped";
    printer.Print(heading, trace.events(), SpellTraceJson(trace, spell.id, line));
  };
  batch::CsvRow row;
  while (reader.Next(row)) {
    const size_t spell_index = context.layout.spell_index();
    // A row too short to reach the spell column has no cell, which is not the same as an empty
    // one.
    const std::string* cell = spell_index < row.cells.size() ? &row.cells[spell_index] : nullptr;
    const bool sound = batch::IsSound(row, context.layout);
    // This call comes before the open spell is explained because it may mark that spell too long,
    // which changes the explanation. For the rows S1, S1, S2 it is false at the third: S1 is
    // explained with two rows, and S2 begins.
    if (!cutter.Continues(open ? &*open : nullptr, cell, row.bytes)) {
      if (open) explain(*open);
      // Only the rows of one spell are held at a time, so each spell starts at index 0 and memory
      // does not grow with the length of the extract.
      rows.clear();
      open = cutter.Begin(0, cell, sound);
    }
    // The first row of a spell is counted here like those that follow; the cutter measures the
    // next row against these totals.
    ++open->rows;
    open->bytes += row.bytes;
    // One unsound row is enough to keep the whole spell from being grouped.
    if (!sound) open->damaged = true;
    rows.push_back(std::move(row));
    // The moved-from row is left in an unspecified state, so a fresh one is given to the reader.
    // `cell` pointed into the old row and must not be used past this point.
    row = batch::CsvRow();
  }
  // Tested before the last spell is explained, since after a failed read some of its rows may be
  // missing.
  if (input.failed()) return Fail(input.error());
  // The last spell has no following row to close it.
  if (open) explain(*open);
  return Finish(options, matched, explained, input.name());
}

int RunExplain(const ExplainOptions& options) {
  TraceLevel level = TraceLevel::kDecisions;
  // The result can be ignored: the parser admits only the two level names.
  ParseTraceLevel(options.level, level);
  std::string format = options.format;
  // The choice goes by --format, then --mode or a .csv name, then .jsonl or .ndjson. A name such
  // as "x.json" leaves it empty, to be settled by content once the input is open.
  if (format.empty()) {
    const std::string extension = Extension(options.input);
    if (!options.mode.empty() || extension == ".csv") {
      format = "csv";
    } else if (extension == ".jsonl" || extension == ".ndjson") {
      format = "jsonl";
    }
  }
  // Contradictory options are refused before the tables are prepared, which is the slower step.
  if (format == "csv" && options.mode.empty()) {
    return Fail("CSV input needs the mode of its records (--mode APC, ACC, ...)");
  }
  if ((format == "json" || format == "jsonl") && !options.mode.empty()) {
    return Fail("--mode is for CSV input; a JSON request names its own mode in \"Group\"");
  }

  reference::PreparedReference prepared;
  std::vector<std::string> problems;
  const reference::ReferenceOptions reference_options{options.key_file,
                                                      options.accept_damaged_tables};
  if (!reference::PrepareReferenceFolder(options.reference, reference_options, prepared,
                                         problems)) {
    for (const std::string& problem : problems) Fail(problem);
    // Tables that prepared but were refused for failing checks can still be used with the flag, so
    // it is suggested only then.
    if (prepared.ready()) {
      Fail("(casemix tables check " + options.reference +
           " explains the folder in full; --accept-damaged-tables explains with it anyway)");
    }
    return kExitFailure;
  }
  const std::vector<std::string> damage = reference::ReferenceProblems(prepared);
  if (!damage.empty()) {
    Warn("the reference folder is damaged (" + std::to_string(damage.size()) +
         (damage.size() == 1 ? " problem" : " problems") +
         "); explaining with it as --accept-damaged-tables asks");
  }
  // Refers to the database in `prepared`, which is declared earlier and so is destroyed later.
  batch::PreparedModeSet modes(prepared.database);

  batch::ByteInput input;
  std::string error;
  if (!input.Open(options.input, error)) return Fail(error);
  if (format.empty()) {
    // Looking at the start gives a CSV extract without --mode a helpful message: "Id,Age" begins
    // with "I" and is refused. Input of blanks alone passes, and ends as holding no records.
    const std::string_view start = input.Start();
    if (input.failed()) return Fail(input.error());
    const size_t first = start.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && start[first] != '{') {
      return Fail(input.name() + " is not JSON (it does not begin with \"{\"); for a CSV extract, "
                  "name the mode of its records (--mode APC, ACC, ...)");
    }
    format = "json-or-lines";
  }
  // JSON output is not coloured even on a terminal, as escape codes would break the documents.
  Printer printer(options.json, !options.json && UseColour());
  if (format == "csv") return ExplainCsv(options, input, modes.registry(), level, printer);
  return ExplainJson(options, input, modes.registry(), level, printer);
}

}  // namespace

void AddExplainCommand(CLI::App& app, int& exit_code) {
  // The parser writes into these fields after this function has returned; the callbacks below
  // share ownership and keep them alive.
  auto options = std::make_shared<ExplainOptions>();
  CLI::App* explain = app.add_subcommand(
      "explain",
      "Show why records group as they do: every grouping decision, each naming the table row "
      "that made it");
  explain->add_option("input", options->input,
                      "A request document, a .jsonl file of requests, a .csv extract, or - for "
                      "standard input (the default)");
  explain->add_option("--reference", options->reference, "Folder of the six enciphered tables")
      ->required();
  explain->add_option("--table-key-file", options->key_file,
                      "File whose first line is the table key (otherwise the environment "
                      "variable CASEMIX_TABLE_KEY, otherwise the built-in key)");
  explain->add_option("--mode", options->mode, "CSV: the grouping mode of every row (APC, ACC, ...)");
  explain->add_option("--format", options->format,
                      "json (one request document), jsonl or csv (default: csv when --mode is "
                      "given or for a .csv input, jsonl for .jsonl and .ndjson; otherwise one "
                      "document or JSON Lines by content)")
      ->check(CLI::IsMember({"json", "jsonl", "csv"}));
  explain->add_option("--spell", options->spell,
                      "Explain only this spell: the \"Id\" of a request's \"Spell\", or the "
                      "spell column's value of a CSV extract (default: every spell)")
      ->each([options](const std::string&) { options->spell_given = true; });
  explain->add_option("--spell-column", options->spell_column,
                      "CSV: the column whose value identifies the spell")
      ->capture_default_str();
  explain->add_option("--level", options->level,
                      "decisions (the default: what decided each step) or all (every condition "
                      "evaluated and every check)")
      ->check(CLI::IsMember({"decisions", "all"}));
  explain->add_flag("--json", options->json,
                    "Write each explanation as a JSON document (docs/explain.md), one per line");
  explain->add_flag("--accept-damaged-tables", options->accept_damaged_tables,
                    "Explain with a reference folder that prepares but fails the checks of "
                    "\"casemix tables check\"");
  SetRunCallback(*explain, kCommand, exit_code, [options] { return RunExplain(*options); });
}

}  // namespace casemix::tool
