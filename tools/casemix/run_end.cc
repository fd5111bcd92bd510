/*
 * Gives the commands one way to say failures, declare the record options and turn an exception
 * into an exit status. CLI11 keeps references to the caller's variables, and the callback writes
 * its status through another, so all of them must outlive the parsing.
 */
#include "run_end.h"

#include <exception>
#include <utility>

namespace casemix::tool {

int FailCommand(const char* command, const std::string& message) {
  std::cerr << "casemix " << command << ": " << message << "\n";
  return kExitFailure;
}

void WarnCommand(const char* command, const std::string& message) {
  std::cerr << "casemix " << command << ": warning: " << message << "\n";
}

void AddRecordOptions(CLI::App& command, std::string& format, std::string& mode,
                      std::string& spell_column, int& threads) {
  command
      .add_option("--format", format,
                  "jsonl or csv (default: csv when --mode is given or for a .csv input, jsonl "
                  "for .jsonl, .ndjson and .json; otherwise jsonl when the input begins with "
                  "\"{\", else csv)")
      ->check(CLI::IsMember({"jsonl", "csv"}));
  command.add_option("--mode", mode, "CSV: the grouping mode of every row (APC, ACC, ...)");
  // The default shown in the help is read from `spell_column` here, so the caller must set it
  // before this call.
  command
      .add_option("--spell-column", spell_column,
                  "CSV: the column whose value identifies the spell; consecutive rows with the "
                  "same value form one spell")
      ->capture_default_str();
  command.add_option("--threads", threads, "Worker threads (default, or 0: every core)")
      ->check(CLI::NonNegativeNumber);
}

void SetRunCallback(CLI::App& command, const char* name, int& exit_code,
                    std::function<int()> run) {
  // `name` is kept as a pointer, not copied, so its text must still exist when the callback runs.
  command.callback([name, &exit_code, run = std::move(run)] {
    try {
      exit_code = run();
    } catch (const std::exception& error) {
      exit_code = FailCommand(name, error.what());
    } catch (...) {
      // Catches what is thrown without deriving from std::exception, which carries no message to
      // show.
      exit_code = FailCommand(name, "unexpected failure");
    }
  });
}

}  // namespace casemix::tool
