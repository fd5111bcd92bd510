// What the commands that run over a file of records share: saying a failure
// or a warning with the command's name, the records' options, the callback
// that turns an exception into a failure, and the end of a run (its
// warnings, summary, --summary and --report files, and its exit status).
#ifndef CASEMIX_TOOLS_CASEMIX_RUN_END_H_
#define CASEMIX_TOOLS_CASEMIX_RUN_END_H_

#include <CLI/CLI.hpp>

#include <functional>
#include <iostream>
#include <string>

#include "file_bytes.h"
#include "tables_command.h"

namespace casemix::tool {

// Exit status of a run that completed and wrote its outputs, which cannot
// be stood behind as asked for (no record could be used, spells were split).
inline constexpr int kExitUntrusted = 2;

// Writes "casemix COMMAND: MESSAGE" on standard error; returns kExitFailure.
int FailCommand(const char* command, const std::string& message);

// Writes "casemix COMMAND: warning: MESSAGE" on standard error.
void WarnCommand(const char* command, const std::string& message);

// Where to read the records and how: the options "casemix group" and
// "casemix compare" share, --format, --mode, --spell-column and --threads,
// added to `command` in that order.
void AddRecordOptions(CLI::App& command, std::string& format, std::string& mode,
                      std::string& spell_column, int& threads);

// Makes `run` the callback of `command`: its status goes to `exit_code`; an
// exception it throws is a failure said with the command's name.
void SetRunCallback(CLI::App& command, const char* name, int& exit_code, std::function<int()> run);

// The files a run also writes when asked: --summary and --report.
struct RunFiles {
  bool quiet = false;
  std::string summary;
  std::string report;
};

// The end of a run whose `result` has `completed`, `error`, `untrusted`,
// `warnings` and `summary`: fails when it did not complete; otherwise says
// why it cannot be stood behind, then (unless quiet) its warnings and its
// summary, writes the summary's JSON and the report (`write_report(error)`,
// false after setting `error`) when asked, and returns kExitSuccess, or
// kExitUntrusted for an untrusted run.
template <typename Result, typename WriteReport>
int EndRun(const char* command, const Result& result, const RunFiles& files,
           WriteReport write_report) {
  if (!result.completed) return FailCommand(command, result.error);
  if (!result.untrusted.empty()) FailCommand(command, result.untrusted);
  if (!files.quiet) {
    for (const std::string& warning : result.warnings) WarnCommand(command, warning);
    std::cerr << result.summary.Text();
  }
  if (!files.summary.empty()) {
    std::string error;
    if (!WriteAllBytes(files.summary, result.summary.Json(), error)) {
      return FailCommand(command, error);
    }
  }
  if (!files.report.empty()) {
    std::string error;
    if (!write_report(error)) return FailCommand(command, error);
  }
  return result.untrusted.empty() ? kExitSuccess : kExitUntrusted;
}

}  // namespace casemix::tool

#endif  // CASEMIX_TOOLS_CASEMIX_RUN_END_H_
