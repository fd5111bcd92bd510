/*
 * Turns the "group" command line into one batch run. Parsing fills a shared GroupOptions; the
 * callback then hands it to RunGroup, which settles the input format, refuses options that do not
 * fit it, prepares the reference tables, copies the settings into batch::BatchOptions and gives
 * the result of RunBatch to EndRun, whose value is the exit code. The option checks stand before
 * the preparation, so a mistaken command line is refused without touching the tables.
 */
#include "group_command.h"

#include <unistd.h>

#include <cctype>
#include <iostream>
#include <memory>

#include "batch/batch_grouper.h"
#include "batch/signal_cleanup.h"
#include "batch/worker_modes.h"
#include "file_bytes.h"
#include "reference/key_source.h"
#include "reference/reference_folder.h"
#include "report/group_report.h"
#include "run_end.h"
#include "tables_command.h"

namespace casemix::tool {
namespace {

// CLI11 writes into these members while it parses, after AddGroupCommand has returned, so the
// object must stay at one address until the callback has run. An empty string means the option was
// not given; RunGroup tests mode, output, report and explain that way.
struct GroupOptions {
  std::string reference;
  std::string key_file;
  std::string input = kStandardStream;
  std::string output;
  std::string format;
  std::string mode;
  std::string spell_column = batch::kDefaultSpellColumn;
  int threads = 0;
  bool quiet = false;
  bool accept_damaged_tables = false;
  std::string summary;
  std::string report;
  std::string explain;
  std::string explain_level = "decisions";
  std::vector<std::string> extra_spell_items;
  std::vector<std::string> extra_episode_items;
};

// Names the command in failures, notes and the end of the run. The subcommand in AddGroupCommand
// and the damaged-folder warning spell "group" out themselves, so a rename has to touch those too.
constexpr char kCommand[] = "group";

int Fail(const std::string& message) { return FailCommand(kCommand, message); }

// The last line of a refusal: where to read more, and how to group anyway
// when only the checks failed.
std::string ExplainHint(const GroupOptions& options, const reference::PreparedReference& prepared) {
  std::string hint = "(casemix tables check " + options.reference + " explains the folder in full";
  if (prepared.ready()) hint += "; --accept-damaged-tables groups with it anyway";
  return hint + ")";
}

int RunGroup(const GroupOptions& options) {
  // Ended by a signal, the run removes its unfinished outputs and its lock.
  batch::InstallSignalCleanup();
  batch::BatchOptions run;
  // The format tests below rest on this choice. Standard input with neither --format nor --mode
  // gives kDecideByContent, which passes them all, because each one asks for a definite format.
  run.format = ChooseInputFormat(options.format, options.mode, options.input);
  // Reached by --format csv or by the extension: "EM.CSV" alone gives kCsv, yet the mode is not
  // read from the file name.
  if (run.format == batch::InputFormat::kCsv && options.mode.empty()) {
    return Fail("CSV input needs the mode of its records (--mode APC, ACC, ...)");
  }
  if (run.format == batch::InputFormat::kJsonLines &&
      (!options.extra_spell_items.empty() || !options.extra_episode_items.empty())) {
    return Fail("--extra-spell-items and --extra-episode-items are for CSV input; a JSON request "
                "names its own in \"ExtraSpellItems\" and \"ExtraEpisodeItems\"");
  }
  // A mode without --format already makes the input CSV, so this fires only when --format jsonl
  // and --mode are given together.
  if (run.format == batch::InputFormat::kJsonLines && !options.mode.empty()) {
    return Fail("--mode is for CSV input; a JSON request names its own mode in \"Group\"");
  }
  if (run.format == batch::InputFormat::kCsv && options.output.empty()) {
    return Fail("CSV input needs an output folder (--output FOLDER)");
  }

  // An empty string means the path is acceptable. This call is also given the summary path, and
  // the one for --explain both the summary and the report path, so report and explain are put side
  // by side once, in the second call.
  const std::string report_problem =
      options.report.empty() ? std::string()
                             : report::ReportPathProblem(options.report, options.input, options.output,
                                                         run.format == batch::InputFormat::kCsv,
                                                         {options.summary});
  if (!report_problem.empty()) return Fail(report_problem);
  if (!options.explain.empty()) {
    const std::string problem = report::ReportPathProblem(
        options.explain, options.input, options.output, run.format == batch::InputFormat::kCsv,
        {options.summary, options.report}, "--explain", true);
    if (!problem.empty()) return Fail(problem);
    run.explain = options.explain;
    // The level needs no test here: the option's IsMember check lets only "decisions" or "all"
    // through, and the default is one of them. Without --explain the level is not read.
    ParseTraceLevel(options.explain_level, run.explain_level);
  }

  reference::PreparedReference prepared;
  std::vector<std::string> problems;
  const reference::ReferenceOptions reference_options{options.key_file,
                                                      options.accept_damaged_tables};
  if (!reference::PrepareReferenceFolder(options.reference, reference_options, prepared,
                                         problems)) {
    // Fail is called here for its message alone; the exit code comes from the return below. A
    // folder that does not exist gets no hint, since there is nothing in it to explain.
    for (const std::string& problem : problems) Fail(problem);
    return prepared.check.folder_exists ? Fail(ExplainHint(options, prepared)) : kExitFailure;
  }
  // Can hold entries even though preparation succeeded, when damaged tables were accepted. The
  // list goes into the run in any case; --quiet drops only the warning about it.
  run.reference_problems = reference::ReferenceProblems(prepared);
  if (!options.quiet && !run.reference_problems.empty()) {
    std::cerr << "casemix group: warning: the reference folder is damaged ("
              << run.reference_problems.size()
              << (run.reference_problems.size() == 1 ? " problem" : " problems")
              << "); grouping with it as --accept-damaged-tables asks (see the summary)\n";
  }

  run.input = options.input;
  // From here on standard output is spelled "-", so the batch and the report writer both get a
  // non-empty output.
  run.output = options.output.empty() ? std::string(kStandardStream) : options.output;
  run.mode = options.mode;
  run.spell_column = options.spell_column;
  run.threads = options.threads;
  run.extra_spell_items = options.extra_spell_items;
  run.extra_episode_items = options.extra_episode_items;
  // A null stream means no progress line. It is also left out when standard error is redirected,
  // which keeps it out of log files.
  run.progress = !options.quiet && isatty(STDERR_FILENO) ? &std::cerr : nullptr;
  run.reference_folder = options.reference;
  run.reference = prepared.database.fingerprint();
  run.table_key = reference::TableKeySource(options.key_file);
  if (!options.quiet) {
    run.on_note = [](const std::string& note) { WarnCommand(kCommand, note); };
  }
  // `prepared` is a local of this function, so its database outlives both the batch and the report
  // written after it.
  const batch::BatchResult result = batch::RunBatch(run, batch::PreparedModeSets(prepared.database));
  // The report writer captures locals by reference, so EndRun has to call it before returning and
  // must not keep it.
  return EndRun(kCommand, result, {options.quiet, options.summary, options.report},
                [&](std::string& error) {
                  return report::WriteGroupReport(options.report, result, run.output, error);
                });
}

// The input's extension, lower-cased ("EM.CSV": ".csv").
std::string Extension(const std::string& path) {
  // Only a dot in the last path component counts: in "runs.d/input" the dot (4) lies before the
  // slash (6), so there is no extension, while "a.b.csv" gives ".csv".
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot);
  // std::tolower is undefined for negative values other than EOF, which a plain char can hold for
  // non-ASCII bytes, hence the cast to unsigned char first.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace

batch::InputFormat ChooseInputFormat(const std::string& format, const std::string& mode,
                                     const std::string& input) {
  if (format == "csv") return batch::InputFormat::kCsv;
  if (format == "jsonl") return batch::InputFormat::kJsonLines;
  // The mode outranks the extension: "x.jsonl" with --mode APC is read as CSV unless --format
  // jsonl says otherwise.
  if (!mode.empty()) return batch::InputFormat::kCsv;
  const std::string extension = Extension(input);
  if (extension == ".csv") return batch::InputFormat::kCsv;
  if (extension == ".jsonl" || extension == ".ndjson" || extension == ".json") {
    return batch::InputFormat::kJsonLines;
  }
  return batch::InputFormat::kDecideByContent;
}

void AddGroupCommand(CLI::App& app, int& exit_code) {
  // The callback at the end holds a copy of this pointer, which keeps the options alive once this
  // function returns; the add_option calls bind to the members themselves.
  auto options = std::make_shared<GroupOptions>();
  CLI::App* group = app.add_subcommand(
      "group", "Group a file of records (JSON Lines requests, or CSV rows of one mode) in parallel");
  group->add_option("input", options->input,
                    "Records to group: a .jsonl file of requests, a .csv file, or - for standard "
                    "input (the default)");
  group->add_option("--reference", options->reference, "Folder of the six enciphered tables")
      ->required();
  group->add_option("--table-key-file", options->key_file,
                    "File whose first line is the table key (otherwise the environment variable "
                    "CASEMIX_TABLE_KEY, otherwise the built-in key)");
  group->add_option("-o,--output", options->output,
                    "JSON Lines: the response file, or - for standard output (the default). CSV: "
                    "the folder for episodes.csv, spells.csv and errors.csv");
  AddRecordOptions(*group, options->format, options->mode, options->spell_column, options->threads);
  // CLI11 lets a vector option take several arguments by default, so "--extra-episode-items A,B
  // in.csv" would swallow the input file as an item. With extra arguments off it takes one, split
  // at the commas into A and B.
  group->add_option("--extra-episode-items", options->extra_episode_items,
                    "CSV: items written in episodes.csv after the mode's output items, as a "
                    "request's ExtraEpisodeItems (NAME,...)")
      ->delimiter(',')->allow_extra_args(false);
  group->add_option("--extra-spell-items", options->extra_spell_items,
                    "CSV: items written in spells.csv after the mode's output items, as a "
                    "request's ExtraSpellItems (NAME,...)")
      ->delimiter(',')->allow_extra_args(false);
  group->add_flag("-q,--quiet", options->quiet, "No progress line, notes or summary on standard error");
  group->add_flag("--accept-damaged-tables", options->accept_damaged_tables,
                  "Group with a reference folder that prepares but fails the checks of "
                  "\"casemix tables check\" (the summary says so)");
  group->add_option("--summary", options->summary, "Also write the summary as JSON to this file");
  group->add_option("--explain", options->explain,
                    "Also write one trace of every grouping decision per spell to this file, as "
                    "JSON Lines in input order (docs/explain.md), or - for standard output");
  group->add_option("--explain-level", options->explain_level,
                    "decisions (the default: what decided each step) or all (every condition "
                    "evaluated and every check)")
      ->check(CLI::IsMember({"decisions", "all"}));
  group->add_option("--report", options->report,
                    "Also write a report of the run as one HTML file (the manifest, the counts, "
                    "the HRG distribution, the errors), which opens offline in any browser");
  SetRunCallback(*group, kCommand, exit_code, [options] { return RunGroup(*options); });
}

}  // namespace casemix::tool
