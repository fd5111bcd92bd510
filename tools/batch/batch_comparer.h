// Comparing two reference sets over one extract: every spell grouped with
// both sets in one pass of the record pipeline (each worker holds a mode set
// over each set's database), the answers compared record by record.
//
// The outputs are a folder with:
// - migration.csv, the migration matrix (outcome_comparison.h): per mode and
//   pair of old and new HRG, the episodes and (for modes with a spell-level
//   HRG) spells, with their shares of the mode's;
// - changed.csv, in input order, a row for each record whose HRG, "Success"
//   or errors differ, the spell's own outcome before its episodes', with the
//   carried columns of the row, and with `explain` where the traces of the
//   record's spell part (trace_parting.h: PartingHeader).
// The input is read exactly as "casemix group" reads it (JSON Lines or CSV,
// damaged rows kept and not grouped, split and too long spells failed), and
// each set's counts are those "casemix group" would give with it.
//
// RunComparison keeps nothing after it returns; runs on different inputs
// and outputs may proceed concurrently.
#ifndef CASEMIX_TOOLS_BATCH_BATCH_COMPARER_H_
#define CASEMIX_TOOLS_BATCH_BATCH_COMPARER_H_

#include <string>
#include <vector>

#include "batch/batch_grouper.h"
#include "batch/comparison_summary.h"
#include "batch/record_pipeline.h"
#include "batch/worker_modes.h"

namespace casemix::batch {

// The output files, kMigrationFile and kChangedFile, are committed with the
// run's manifest, which names both sets (run_manifest.h), into the output
// folder as CsvOutputPlace describes it.
// The spell column of changed.csv for JSON Lines input, which has none of
// its own: the spell's "Id" as answered.
inline constexpr char kJsonSpellColumn[] = "SpellId";

struct ComparisonOptions {
  // The input and how to read it; `output` is the output folder. Extra
  // items are not used. The reference folder, fingerprint and key source
  // are the old set's.
  BatchOptions run;
  // The reference folders as named, for the summary.
  std::string old_reference;
  std::string new_reference;
  // The new set's fingerprint and key source, for the manifest, and what is
  // wrong with it when it is damaged and compared with anyway (the old
  // set's are in `run`).
  SetFingerprint new_fingerprint;
  std::string new_table_key = "built-in";
  std::vector<std::string> new_reference_problems;
  // For each changed record, where the spell's traces with the two sets
  // part (trace_parting.h), in columns after the others of changed.csv.
  // Only changed spells are traced, each once with each set, at level
  // "all".
  bool explain = false;
};

struct ComparisonResult {
  // True when every record was read, grouped with both sets, compared and
  // the outputs written.
  bool completed = false;
  std::string error;  // why not, when not
  // Set when the run completed but its outputs cannot be stood behind as
  // asked for (no record could be used; spells were split), as for
  // "casemix group".
  std::string untrusted;
  InputFormat format = InputFormat::kJsonLines;  // as read
  std::vector<std::string> notes;                // remarks on the input worth showing
  // Remarks on the counts: those of both sets once, those of one set
  // beginning "with the old set: " or "with the new set: ".
  std::vector<std::string> warnings;
  ComparisonSummary summary;
  std::string manifest;  // the manifest written
};

// The warnings of a comparison: `run_warnings` (those of the input and of
// the old set's counts, `old_tally`) with the new set's: a warning of one
// set only begins "with the old set: " or "with the new set: ". `layout` is
// the CSV layout (null for JSON Lines), `mode` the CSV mode.
std::vector<std::string> ComparisonWarnings(const std::vector<std::string>& run_warnings,
                                            const BatchTally& old_tally,
                                            const BatchTally& new_tally, const CsvLayout* layout,
                                            const std::string& mode);

ComparisonResult RunComparison(const ComparisonOptions& options,
                               const WorkerModesFactory& old_modes,
                               const WorkerModesFactory& new_modes);

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_BATCH_COMPARER_H_
