/*
 * Compares the outputs of a run with its manifest and turns the result into a listing on standard
 * output and an exit status. The callback calls RunVerify, which settles the place from the path,
 * recovers it first under the output lock when --repair is given, and then checks it. What the
 * check finds is listed file by file before the verdict, and reasons for failing go to standard
 * error through Fail.
 */
#include "verify_command.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_grouper.h"
#include "batch/output_lock.h"
#include "batch/output_set.h"
#include "batch/run_manifest.h"
#include "tables_command.h"

namespace casemix::tool {
namespace {

namespace fs = std::filesystem;

struct VerifyOptions {
  std::string path;
  bool repair = false;
};

int Fail(const std::string& message) {
  std::cerr << "casemix verify: " << message << "\n";
  return kExitFailure;
}

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than `end`.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A folder is a CSV run's or a comparison's; a file is a JSON Lines output,
// or its manifest.
batch::OutputPlace PlaceOf(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // With an error code the test does not throw: a path that is missing or cannot be examined
  // counts as a file. Trailing slashes are already gone, so "out//" is read as "out", while "/"
  // stays.
  std::error_code code;
  if (fs::is_directory(path, code)) return batch::CsvOutputPlace(path);
  // Cutting the suffix makes the manifest's name lead to the same place as the output file's name.
  if (EndsWith(path, batch::kManifestSuffix)) {
    path.resize(path.size() - std::string(batch::kManifestSuffix).size());
  }
  return batch::OutputPlace::File(path);
}

// Separates parts with a comma and a space: "a.csv" and "b.csv" give "a.csv, b.csv", and no parts
// give an empty text.
std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

int RunVerify(const VerifyOptions& options) {
  const batch::OutputPlace place = PlaceOf(options.path);
  if (options.repair) {
    // The lock object covers the recovery only; it is destroyed at the end of this block, before
    // the check below.
    batch::OutputLock lock;
    std::string held_by;
    std::string error;
    // Two refusals are told apart by `error`: when set, taking the lock itself failed; when empty,
    // another run holds it and `held_by` says which.
    if (!lock.Acquire(place.Path(place.lock), "casemix verify --repair", held_by, error)) {
      if (!error.empty()) return Fail(error);
      return Fail(place.shown + " is in use by another run (" + held_by +
                  "): verify it once that run has ended");
    }
    std::vector<std::string> notes;
    // Recovery comes before the check so that the check sees the restored outputs. If it fails,
    // the notes gathered so far are not printed.
    if (!batch::RecoverPlace(place, notes, error)) return Fail(error);
    for (const std::string& note : notes) std::cout << "Repaired: " << note << "\n";
  }

  const batch::PlaceCheck check = batch::CheckPlace(place);
  const std::string manifest = place.Path(place.manifest);
  if (!check.manifest_found) {
    return Fail("no manifest \"" + manifest + "\": " + place.shown +
                " holds no whole run of casemix group (it never had one, or a run was "
                "interrupted before its first commit)");
  }
  if (!check.manifest_problem.empty()) {
    return Fail("the manifest \"" + manifest + "\" cannot be used: " + check.manifest_problem);
  }
  std::cout << "Manifest \"" << manifest << "\": run " << check.run;
  if (!check.ended.empty()) std::cout << ", ended " << check.ended;
  // Two set ids mean a comparison, with `set_id` the old one. This is tested first because
  // `set_id` alone would otherwise be printed as the single set.
  if (!check.new_set_id.empty()) {
    std::cout << ", reference sets " << check.set_id << " (old) and " << check.new_set_id
              << " (new)";
  } else if (!check.set_id.empty()) {
    std::cout << ", reference set " << check.set_id;
  }
  std::cout << "\n";
  std::vector<std::string> changed;
  std::vector<std::string> missing;
  // Every output is listed, but only the changed and missing ones are collected, for the reason
  // given on failure.
  for (const batch::PlaceCheck::Output& output : check.outputs) {
    switch (output.state) {
      case batch::PlaceCheck::State::kSame:
        std::cout << "  " << output.file << ": as the run wrote it\n";
        break;
      case batch::PlaceCheck::State::kChanged:
        std::cout << "  " << output.file << ": CHANGED (" << output.detail << ")\n";
        changed.push_back(output.file);
        break;
      case batch::PlaceCheck::State::kMissing:
        std::cout << "  " << output.file << ": MISSING\n";
        missing.push_back(output.file);
        break;
    }
  }
  for (const std::string& stranger : check.strangers) {
    std::cout << "  " << stranger << ": NOT OF THIS RUN (the manifest does not name it)\n";
  }
  for (const std::string& leftover : check.leftovers) {
    std::cout << "  " << leftover << ": left by an interrupted run\n";
  }
  // Pushes the listing out before anything goes to standard error, so that it comes first where
  // both streams share a terminal.
  std::cout.flush();
  if (check.whole()) {
    // Leftovers beside whole outputs earn a note, not a failure: the status is still kExitSuccess.
    if (!check.leftovers.empty()) {
      std::cerr << "casemix verify: note: an interrupted run left files beside the outputs; the "
                   "next run into this place removes them, or casemix verify --repair\n";
    }
    return kExitSuccess;
  }
  // Gathers one entry for each kind of difference. With a.csv and b.csv changed and c.csv missing,
  // the message holds "(changed: a.csv, b.csv, missing: c.csv)".
  std::vector<std::string> why;
  if (!changed.empty()) why.push_back("changed: " + Joined(changed));
  if (!missing.empty()) why.push_back("missing: " + Joined(missing));
  if (!check.strangers.empty()) why.push_back("not of the run: " + Joined(check.strangers));
  std::string message = place.shown + " does not hold run " + check.run + " as it was written (" +
                        Joined(why) + ")";
  if (!check.leftovers.empty()) {
    message += "; an interrupted run left files beside them: casemix verify --repair (or the next "
               "run into this place) restores the outputs before it";
  }
  return Fail(message);
}

}  // namespace

// The options are shared with the callback because CLI11 writes into them while parsing, after
// this function has returned; the captured pointer keeps them alive. `exit_code` is held by
// reference and must live as long.
void AddVerifyCommand(CLI::App& app, int& exit_code) {
  auto options = std::make_shared<VerifyOptions>();
  CLI::App* verify = app.add_subcommand(
      "verify", "Check the outputs of a casemix group run against the manifest it wrote");
  verify->add_option("path", options->path,
                     "The output folder of a CSV run, or the output file of a JSON Lines run "
                     "(or its .manifest.json)")
      ->required();
  verify->add_flag("--repair", options->repair,
                   "First restore what an interrupted run left, as the next run would");
  verify->callback([options, &exit_code] {
    try {
      exit_code = RunVerify(*options);
    } catch (const std::exception& error) {
      exit_code = Fail(error.what());
    } catch (...) {
      exit_code = Fail("unexpected failure");
    }
  });
}

}  // namespace casemix::tool
