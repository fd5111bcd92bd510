// The manifest of a batch run: what produced its outputs (the program and
// plug-in versions, the reference set's fingerprint, the input with its size
// and SHA-256, the mode, the options, the threads), what the run counted,
// when it ran, and the size and SHA-256 of each output it wrote. It is
// written last, atomically (output_set.h), so it names exactly the files of
// its run, and CheckPlace tells a whole run from a changed, missing or mixed
// one.
//
// The JSON form (two-space indentation), with the members in this order:
//   "Run", "Program" {"Name", "Version"}, "Plugin" {"Name", "Version",
//   "Interface"}, "Started", "Ended" (UTC, ISO 8601, milliseconds),
//   "Input" {"Name", "Size", "SHA256"}, "Format", "Mode" (CSV only),
//   "Options" {"SpellColumn" (CSV only), "ExtraSpellItems" and
//   "ExtraEpisodeItems" (CSV, when asked for), "Threads" (as asked; 0: every
//   core), "TableKey" (where the key came from; never the key)}, "Threads",
//   "Reference" {"Folder", "SetId", "Tables"} (fingerprint_document.h),
//   "Summary" {the counts of the summary}, "Outputs" [{"File", "Size",
//   "SHA256"}]. A comparison of two sets ("casemix compare") names both in
//   place of "Reference": "OldReference" and "NewReference", each of the
//   same form.
//
// Plain values and stateless functions; CheckPlace reads files and may run
// beside other readers.
#ifndef CASEMIX_TOOLS_BATCH_RUN_MANIFEST_H_
#define CASEMIX_TOOLS_BATCH_RUN_MANIFEST_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "batch/output_set.h"
#include "refdata/set_fingerprint.h"

namespace casemix::batch {

// The program's version, as its build names it.
const char* ProgramVersion();
// "1.0": the plug-in's version, major and minor.
std::string PluginVersion();

// UTC, ISO 8601 with milliseconds: "2024-05-01T10:00:00.123Z".
std::string UtcTimestamp(std::chrono::system_clock::time_point time);

struct ManifestFile {
  std::string name;
  uint64_t size = 0;
  std::string sha256;
};

struct RunFacts {
  std::string run;
  std::string started;
  std::string ended;
  ManifestFile input;  // name as given ("standard input" for -)
  std::string format;  // "csv" or "jsonl"
  std::string mode;    // CSV only
  std::string spell_column;  // CSV only
  std::vector<std::string> extra_spell_items;    // CSV, when asked for
  std::vector<std::string> extra_episode_items;
  int threads_asked = 0;
  int threads = 0;
  std::string table_key;  // where the key came from
  std::string reference_folder;
  SetFingerprint reference;
  // A comparison: `reference` is the old set, and this the new one.
  bool comparison = false;
  std::string new_reference_folder;
  SetFingerprint new_reference;
  std::vector<std::pair<std::string, uint64_t>> counts;
  std::vector<ManifestFile> outputs;
};

std::string ManifestJson(const RunFacts& facts);

// What a place's outputs are, measured against its manifest.
struct PlaceCheck {
  enum class State { kSame, kChanged, kMissing };
  struct Output {
    std::string file;
    State state = State::kSame;
    std::string detail;  // for a changed one: what differs
  };
  bool manifest_found = false;
  std::string manifest_problem;  // a manifest that cannot be read
  std::string run;
  std::string ended;      // when the run ended, as the manifest says
  std::string set_id;     // the reference set it grouped with (a comparison's old set)
  std::string new_set_id;  // a comparison's new set
  std::vector<Output> outputs;
  // Outputs of the place that the manifest does not name (another run's).
  std::vector<std::string> strangers;
  // Files an interrupted run left ("NAME.<run>.partial", "....previous").
  std::vector<std::string> leftovers;

  // The manifest was read and every output it names is there unchanged,
  // and no other output is.
  bool whole() const;
};

PlaceCheck CheckPlace(const OutputPlace& place);

// The SHA-256 and size of a file, read in large blocks. False with a
// message when it cannot be read.
bool HashFile(const std::string& path, ManifestFile& out, std::string& error);

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_RUN_MANIFEST_H_
