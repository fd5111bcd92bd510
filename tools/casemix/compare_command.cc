/*
 * Groups one input with two reference sets and reports what changes between them. The options are
 * bound to a shared CompareOptions when the command is registered, and RunCompare reads them once
 * the command line is parsed. It refuses contradictory options first, then prepares both sets,
 * fills one ComparisonOptions and runs the comparison. In that structure the `run` part describes
 * the input and the old set, while the fields beginning with `new_` describe the new set. EndRun
 * turns the result into the exit code.
 */
#include "compare_command.h"

#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_comparer.h"
#include "batch/signal_cleanup.h"
#include "batch/worker_modes.h"
#include "group_command.h"
#include "reference/key_source.h"
#include "reference/reference_folder.h"
#include "report/comparison_report.h"
#include "report/group_report.h"
#include "run_end.h"
#include "tables_command.h"

namespace casemix::tool {
namespace {

// Filled by the command-line parser, which writes straight into these fields. An empty string
// stands for an option that was not given, and RunCompare tests for it.
struct CompareOptions {
  std::string old_reference;
  std::string new_reference;
  std::string key_file;      // for both sets
  std::string old_key_file;  // for one set, instead
  std::string new_key_file;
  std::string input = batch::kStandardStream;
  std::string output;
  std::string format;
  std::string mode;
  std::string spell_column = batch::kDefaultSpellColumn;
  int threads = 0;
  bool quiet = false;
  bool accept_damaged_tables = false;  // for both sets
  bool explain = false;
  std::string summary;
  std::string report;
};

constexpr char kCommand[] = "compare";

// RunCompare returns the value as its exit code; Prepare calls it for the message alone and drops
// the value.
int Fail(const std::string& message) { return FailCommand(kCommand, message); }

// Prepares one of the two sets, refusing it exactly as "casemix group"
// refuses a folder; false after saying why. `damage` gets what is wrong with
// a damaged set compared with anyway.
bool Prepare(const char* which, const std::string& folder, const std::string& key_file,
             bool quiet, bool accept_damaged_tables, reference::PreparedReference& prepared,
             std::vector<std::string>& damage) {
  std::vector<std::string> problems;
  if (reference::PrepareReferenceFolder(folder, {key_file, accept_damaged_tables}, prepared,
                                        problems)) {
    // The list is filled even under --quiet, which silences only the warning: the problems still
    // travel with the comparison's options.
    damage = reference::ReferenceProblems(prepared);
    if (!quiet && !damage.empty()) {
      std::cerr << "casemix compare: warning: the " << which << " reference folder is damaged ("
                << damage.size() << (damage.size() == 1 ? " problem" : " problems")
                << "); comparing with it as --accept-damaged-tables asks (see the summary)\n";
    }
    return true;
  }
  // Each problem gets a message of its own, so one attempt shows everything that is wrong with the
  // folder.
  for (const std::string& problem : problems) Fail(problem);
  // A folder that does not exist gets no hint, since checking it would explain nothing more. The
  // flag is offered only when the tables did prepare, because it cannot help otherwise.
  if (prepared.check.folder_exists) {
    std::string hint = "(casemix tables check " + folder + " explains the folder in full";
    if (prepared.ready()) hint += "; --accept-damaged-tables compares with it anyway";
    Fail(hint + ")");
  }
  return false;
}

int RunCompare(const CompareOptions& options) {
  // Ended by a signal, the run removes its unfinished outputs and its lock.
  batch::InstallSignalCleanup();
  batch::ComparisonOptions compare;
  // A reference into `compare`, not a copy: what is set through `run` is what RunComparison
  // receives.
  batch::BatchOptions& run = compare.run;
  // The format has to be settled first, because the two checks on --mode depend on it.
  run.format = ChooseInputFormat(options.format, options.mode, options.input);
  if (run.format == batch::InputFormat::kCsv && options.mode.empty()) {
    return Fail("CSV input needs the mode of its records (--mode APC, ACC, ...)");
  }
  if (run.format == batch::InputFormat::kJsonLines && !options.mode.empty()) {
    return Fail("--mode is for CSV input; a JSON request names its own mode in \"Group\"");
  }
  // An empty folder name is refused here, before any time goes into preparing tables.
  if (options.output.empty()) {
    return Fail("the comparison needs an output folder (--output FOLDER)");
  }

  // The report is written last, so its path is examined now; a bad one would otherwise show only
  // after the whole input had been grouped.
  const std::string report_problem =
      options.report.empty() ? std::string()
                             : report::ReportPathProblem(options.report, options.input,
                                                         options.output, true, {options.summary});
  if (!report_problem.empty()) return Fail(report_problem);

  // Both sets are prepared, and both reported on, before either refuses.
  const std::string& old_key =
      options.old_key_file.empty() ? options.key_file : options.old_key_file;
  // A set's own key file wins over the shared one. With --table-key-file K and
  // --new-table-key-file N, the old set uses K and the new set N.
  const std::string& new_key =
      options.new_key_file.empty() ? options.key_file : options.new_key_file;
  // Both sets have to live until RunComparison returns: the mode factories below keep references
  // to their databases, and the workers group with them.
  reference::PreparedReference old_set;
  reference::PreparedReference new_set;
  // The old set's problems go into the run's own list and the new set's into a separate one, so
  // the two are not mixed.
  const bool old_ready = Prepare("old", options.old_reference, old_key, options.quiet,
                                 options.accept_damaged_tables, old_set, run.reference_problems);
  const bool new_ready = Prepare("new", options.new_reference, new_key, options.quiet,
                                 options.accept_damaged_tables, new_set,
                                 compare.new_reference_problems);
  if (!old_ready || !new_ready) return kExitFailure;

  run.input = options.input;
  run.output = options.output;
  run.mode = options.mode;
  run.spell_column = options.spell_column;
  run.threads = options.threads;
  // Progress is given a stream only when standard error is a terminal; a redirected log gets none.
  run.progress = !options.quiet && isatty(STDERR_FILENO) ? &std::cerr : nullptr;
  // Under --quiet the handler stays unset, so notes are not passed on to WarnCommand.
  if (!options.quiet) {
    run.on_note = [](const std::string& note) { WarnCommand(kCommand, note); };
  }
  run.reference_folder = options.old_reference;
  // The fingerprints are read from the databases, so this has to come after both sets are
  // prepared.
  run.reference = old_set.database.fingerprint();
  run.table_key = reference::TableKeySource(old_key);
  compare.old_reference = options.old_reference;
  compare.new_reference = options.new_reference;
  compare.new_fingerprint = new_set.database.fingerprint();
  compare.new_table_key = reference::TableKeySource(new_key);
  compare.explain = options.explain;
  // The order of the factories matters: the old set comes first, and swapping them would turn
  // every change round.
  const batch::ComparisonResult result =
      batch::RunComparison(compare, batch::PreparedModeSets(old_set.database),
                           batch::PreparedModeSets(new_set.database));
  // The report writer is passed as a callback and captures `options` and `result` by reference, so
  // it may be called only while this call lasts.
  return EndRun(kCommand, result, {options.quiet, options.summary, options.report},
                [&](std::string& error) {
                  return report::WriteComparisonReport(options.report, result, options.output,
                                                       error);
                });
}

}  // namespace

// Only registers the command; no table or record is read until the parser runs the callback.
void AddCompareCommand(CLI::App& app, int& exit_code) {
  // The parser keeps references to these fields after this function has returned. The callback
  // holds a copy of the shared pointer, which keeps them alive for as long as the command exists.
  auto options = std::make_shared<CompareOptions>();
  CLI::App* compare = app.add_subcommand(
      "compare",
      "Group a file of records with an old and a new reference set and write what changes "
      "(migration.csv, changed.csv)");
  compare->add_option("input", options->input,
                      "Records to compare: a .jsonl file of requests, a .csv file, or - for "
                      "standard input (the default)");
  compare->add_option("--old", options->old_reference, "Folder of the old set's six tables")
      ->required();
  compare->add_option("--new", options->new_reference, "Folder of the new set's six tables")
      ->required();
  compare
      ->add_option("-o,--output", options->output, "The folder for migration.csv and changed.csv")
      ->required();
  compare->add_option("--table-key-file", options->key_file,
                      "File whose first line is the key of both sets' tables (otherwise the "
                      "environment variable CASEMIX_TABLE_KEY, otherwise the built-in key)");
  // Nothing forbids giving this together with --table-key-file: the shared file then serves only
  // the other set.
  compare->add_option("--old-table-key-file", options->old_key_file,
                      "The key file of the old set alone, instead of --table-key-file");
  compare->add_option("--new-table-key-file", options->new_key_file,
                      "The key file of the new set alone, instead of --table-key-file");
  AddRecordOptions(*compare, options->format, options->mode, options->spell_column,
                   options->threads);
  compare->add_flag("-q,--quiet", options->quiet,
                    "No progress line, notes or summary on standard error");
  compare->add_flag("--accept-damaged-tables", options->accept_damaged_tables,
                    "Compare with reference folders that prepare but fail the checks of "
                    "\"casemix tables check\" (the summary says so)");
  compare->add_flag("--explain", options->explain,
                    "For each changed record, where the traces of its spell with the two sets "
                    "part: columns PartRecord, PartStep, OldEvent, NewEvent, OldRow and NewRow "
                    "after the others of changed.csv");
  compare->add_option("--summary", options->summary, "Also write the summary as JSON to this file");
  compare->add_option("--report", options->report,
                      "Also write a report of the comparison as one HTML file (the counts, each "
                      "mode's migration matrix, the largest movements, the changed records, the "
                      "manifest), which opens offline in any browser");
  // The lambda captures the pointer by value; capturing it by reference would leave it dangling
  // once this function returns. `exit_code` belongs to the caller and has to outlive the parse.
  SetRunCallback(*compare, kCommand, exit_code, [options] { return RunCompare(*options); });
}

}  // namespace casemix::tool
