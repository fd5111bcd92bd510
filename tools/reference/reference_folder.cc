/*
 * Loads a folder of tables, compares them with the folder's fingerprint, prepares the modes and
 * decides whether the result may be used. Each stage runs only on the success of the one before,
 * and a skipped stage leaves its fields empty, which ready() reads as not ready. ReferenceProblems
 * turns the same state into lines, from which PrepareReferenceFolder builds its refusal.
 */
#include "reference/reference_folder.h"

#include <filesystem>
#include <system_error>

#include "batch/fingerprint_check.h"
#include "reference/key_source.h"

namespace casemix::reference {
namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

FingerprintComparison CompareFingerprint(const ReferenceCheck& check,
                                         const ReferenceDatabase& database) {
  FingerprintComparison comparison;
  // After a partial load `compared` stays false, which tells "not compared" from "compared without
  // differences".
  if (!check.folder_exists || !check.all_opened || !check.load_error.empty()) return comparison;
  comparison.compared = true;
  comparison.set_id = database.fingerprint().set_id;
  std::error_code code;
  // No separator is inserted, so one of the two parts has to supply it. The error code makes a
  // failed lookup count as absent instead of throwing.
  comparison.present = std::filesystem::exists(check.folder + batch::kFingerprintFile, code);
  batch::CheckFolderFingerprint(check.folder, database.fingerprint(), comparison.problems);
  return comparison;
}

bool PreparedReference::ready() const {
  // Empty `modes` must be refused here, because the loop below would pass over it and report
  // ready.
  if (!check.all_opened || !check.load_error.empty() || modes.empty()) return false;
  if (!fingerprint.problems.empty()) return false;
  for (const ModePreparation& mode : modes) {
    if (!mode.prepared) return false;
  }
  return true;
}

std::vector<std::string> ReferenceProblems(const PreparedReference& prepared) {
  const ReferenceCheck& check = prepared.check;
  std::vector<std::string> lines = TableProblemLines(check);
  // The hint joins the first line because PrepareReferenceFolder puts that line into its headline.
  if (check.key_probably_wrong && !lines.empty()) {
    lines.front() += " (" + std::string(kKeySources) + ")";
  }
  if (check.folder_exists && (!check.all_opened || !check.load_error.empty())) {
    // No mode is prepared then, and what the modes miss from a partial load
    // says nothing more.
    lines.emplace_back("(no mode is prepared unless all six tables load)");
    return lines;
  }
  for (const std::vector<std::string>& part :
       {prepared.fingerprint.problems, NeedProblemLines(check),
        UnpreparedModeLines(check, prepared.modes)}) {
    lines.insert(lines.end(), part.begin(), part.end());
  }
  return lines;
}

bool PrepareReferenceFolder(const std::string& folder, const ReferenceOptions& options,
                            PreparedReference& prepared, std::vector<std::string>& problems) {
  // Start afresh, so that a reused object carries nothing over from an earlier folder when this
  // call fails early.
  prepared = PreparedReference();
  problems.clear();
  std::string key;
  std::string error;
  if (!ResolveTableKey(options.key_file, key, error)) {
    problems.push_back(error);
    return false;
  }
  if (folder.empty()) {
    problems.push_back("no reference folder given");
    return false;
  }
  prepared.check = LoadAndCheckReference(folder, key, prepared.database);
  prepared.fingerprint = CompareFingerprint(prepared.check, prepared.database);
  // Differences from the fingerprint leave `modes` empty, so accepting damaged tables cannot let
  // such a folder through.
  if (prepared.fingerprint.compared && prepared.fingerprint.problems.empty()) {
    ModeSet modes;
    modes.Prepare(prepared.database);
    prepared.modes = modes.preparations();
  }
  if (prepared.sound() || (prepared.ready() && options.accept_damaged_tables)) return true;

  std::vector<std::string> lines = ReferenceProblems(prepared);
  // The headline below takes the first line, so there has to be one.
  if (lines.empty()) lines.push_back("the tables could not be loaded");
  const std::string why = prepared.ready() ? " fails its checks: " : " cannot be prepared: ";
  problems.push_back("the reference folder " + Quoted(folder) + why + lines.front());
  // The first line is already in the headline; three lines therefore give three problems, not
  // four.
  problems.insert(problems.end(), lines.begin() + 1, lines.end());
  return false;
}

}  // namespace casemix::reference
