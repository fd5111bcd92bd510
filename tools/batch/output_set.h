// The outputs of one run into one place (a CSV run's folder, or beside one
// JSON Lines file), committed so that a reader always finds one whole run:
//
//   1. The run takes the place's lock (output_lock.h); a second run into the
//      same place is refused, with the line the first wrote into the lock
//      file. It then puts right what an interrupted run left there
//      (RecoverPlace).
//   2. Each output is written as "NAME.<run>.partial", a name no other run
//      shares, and flushed to disk.
//   3. Commit: the manifest is written as "MANIFEST.<run>.partial" and
//      flushed; each output of an earlier run is kept, by a second link, as
//      "NAME.<run>.previous"; the new outputs are renamed into place and
//      outputs this run does not write (spells.csv after a run of another
//      mode) are removed; the folder is flushed; then the manifest is
//      renamed into place, the one step that makes the run the folder's run,
//      and the kept previous outputs are removed.
//
// So at any moment, a kill included, the manifest in place names the run
// whose outputs the folder holds whole, or holds again once RecoverPlace has
// run: a run interrupted before its manifest was in place is rolled back
// (its outputs removed, the previous ones restored), one interrupted after
// only loses its leftovers. RecoverPlace runs at the start of every run into
// the place, and on request from "casemix verify --repair".
//
// An OutputSet owns its lock and its output files; an uncommitted set's
// temporary files are removed when it is destroyed. Not thread-safe: one
// run, one set.
#ifndef CASEMIX_TOOLS_BATCH_OUTPUT_SET_H_
#define CASEMIX_TOOLS_BATCH_OUTPUT_SET_H_

#include <memory>
#include <string>
#include <vector>

#include "batch/output_file.h"
#include "batch/output_lock.h"

namespace casemix::batch {

inline constexpr char kPreviousSuffix[] = ".previous";

// Where a run's outputs go.
struct OutputPlace {
  std::string folder;              // the folder the files lie in
  std::vector<std::string> names;  // every output a run here may write
  std::string manifest;            // the manifest's name in the folder
  std::string lock;                // the lock file's name in the folder
  std::string shown;               // "the output folder "out"", for messages

  std::string Path(const std::string& name) const { return folder + "/" + name; }

  // A folder of outputs named `names`; the manifest is manifest.json.
  static OutputPlace Folder(const std::string& folder, std::vector<std::string> names);
  // One output file; the manifest is "FILE.manifest.json" beside it.
  static OutputPlace File(const std::string& path);
};

inline constexpr char kManifestFile[] = "manifest.json";
inline constexpr char kManifestSuffix[] = ".manifest.json";

// Puts right what interrupted runs left in `place` (see above): rolls back
// a run whose manifest never came into place, removes the leftovers of one
// whose manifest did, and removes stale temporary files. The caller holds
// the place's lock. Appends a line per thing done to `notes`. False with a
// message when a file could not be moved or removed.
bool RecoverPlace(const OutputPlace& place, std::vector<std::string>& notes, std::string& error);

// The "Run" of the manifest in place, or empty.
std::string ManifestRun(const OutputPlace& place);

class OutputSet {
 public:
  OutputSet() = default;
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;
  ~OutputSet();

  // Takes the place's lock, describing the run by `description`, and
  // recovers the place. False with a message when the place is in use by
  // another run (naming it) or cannot be locked or recovered.
  bool Open(const OutputPlace& place, const std::string& description, std::string& error);

  // The run's id, a name part no other run shares.
  const std::string& run() const { return run_; }
  const std::vector<std::string>& notes() const { return notes_; }
  const OutputPlace& place() const { return place_; }

  // Opens the output `name` (one of the place's names) under its temporary
  // name. Null with a message when it cannot be created.
  OutputFile* Add(const std::string& name, std::string& error);

  // Finishes every output (flushed to disk and closed). False with the
  // first failure.
  bool Finish(std::string& error);

  const std::vector<std::unique_ptr<OutputFile>>& files() const { return files_; }

  // Commits the finished outputs with `manifest` as the place's manifest.
  // False with a message when a step failed; the place then holds the
  // previous run again.
  bool Commit(const std::string& manifest, std::string& error);

 private:
  OutputPlace place_;
  OutputLock lock_;
  std::string run_;
  std::vector<std::string> notes_;
  std::vector<std::unique_ptr<OutputFile>> files_;
  bool committed_ = false;
};

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_OUTPUT_SET_H_
