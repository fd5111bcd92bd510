// The counts of a batch run and the report made of them: records read and
// written, spells and episodes grouped and failed, the most frequent HRGs and
// error messages, the time taken; as text for a person and as JSON.
//
// A BatchTally is filled by one worker for one block of records and merged,
// in input order, into the run's tally by the single output stage. Plain
// values; not thread-safe (each tally has one writer at a time).
#ifndef CASEMIX_TOOLS_BATCH_BATCH_SUMMARY_H_
#define CASEMIX_TOOLS_BATCH_BATCH_SUMMARY_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "batch/spell_outcome.h"

namespace casemix::batch {

struct BatchTally {
  uint64_t records_read = 0;     // input lines (JSON Lines) or data rows (CSV)
  uint64_t records_written = 0;  // response lines or episodes.csv rows
  uint64_t spells = 0;           // usable requests, or runs of rows
  uint64_t spells_grouped = 0;   // "Success": true
  uint64_t episodes = 0;
  uint64_t episodes_grouped = 0;
  uint64_t unusable_requests = 0;  // answered with "{}"
  uint64_t damaged_rows = 0;       // CSV rows of the wrong width or broken quoting
  // HRG -> count: the spell's HRG where the mode writes one at spell level,
  // otherwise each episode's.
  std::unordered_map<std::string, uint64_t> hrgs;
  // "Field: Message" -> count, over the spell's and every episode's errors.
  std::unordered_map<std::string, uint64_t> errors;

  // Counts one answered or unusable spell.
  void Add(const SpellOutcome& outcome);
  void Merge(const BatchTally& other);
  void Clear();
};

// "Field: Message", the key errors are counted under.
std::string ErrorKey(const ShownError& error);

struct SummaryOptions {
  std::string input;   // as shown: a path, or "standard input"
  std::string format;  // "jsonl" or "csv"
  std::string mode;    // CSV only
  int threads = 1;
  size_t top = 10;     // how many HRGs and errors to list
};

class BatchSummary {
 public:
  BatchSummary() = default;
  BatchSummary(SummaryOptions options, BatchTally tally, double seconds)
      : options_(std::move(options)), tally_(std::move(tally)), seconds_(seconds) {}

  const BatchTally& tally() const { return tally_; }
  double seconds() const { return seconds_; }

  // The most frequent entries, most frequent first, ties in byte order.
  std::vector<std::pair<std::string, uint64_t>> TopHrgs() const;
  std::vector<std::pair<std::string, uint64_t>> TopErrors() const;

  // Lines for a person, each ended by a line feed.
  std::string Text() const;
  // One JSON object, indented, ended by a line feed.
  std::string Json() const;

 private:
  SummaryOptions options_;
  BatchTally tally_;
  double seconds_ = 0;
};

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_BATCH_SUMMARY_H_
