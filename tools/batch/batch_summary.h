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

// A spell or episode answered with "Success" true is grouped only when it has
// its HRG: an episode its own, a spell its spell-level "HRG" where the answer
// writes one, otherwise every successful episode's. Answered with "Success"
// true but without an HRG (critical care days whose codes no hierarchy or
// trigger row covers, for instance) it is counted apart, never as grouped.
struct BatchTally {
  uint64_t records_read = 0;     // input lines (JSON Lines) or data rows (CSV)
  uint64_t records_written = 0;  // response lines or episodes.csv rows
  uint64_t spells = 0;           // usable requests, or runs of rows
  uint64_t spells_grouped = 0;   // "Success": true, with the HRG
  uint64_t spells_without_hrg = 0;  // "Success": true, without the HRG
  uint64_t episodes = 0;
  uint64_t episodes_grouped = 0;
  uint64_t episodes_without_hrg = 0;
  uint64_t unusable_requests = 0;  // answered with "{}"
  uint64_t damaged_rows = 0;       // CSV rows of the wrong width or broken quoting
  uint64_t long_lines = 0;         // lines longer than the line limit
  uint64_t blank_lines = 0;        // CSV: blank lines between rows, skipped
  uint64_t split_spells = 0;       // CSV: runs of a spell seen earlier, failed
  // Spells of more episodes than their one-episode mode takes: the mode
  // groups each episode alike and says nothing of the count.
  uint64_t spells_over_mode_limit = 0;
  // JSON Lines: values a request gave in the wrong JSON type, which the
  // request path passes over: "Age: a number where a text is expected" ->
  // count.
  std::unordered_map<std::string, uint64_t> wrong_types;
  // HRG -> count: the spell's HRG where the mode writes one at spell level,
  // otherwise each episode's.
  std::unordered_map<std::string, uint64_t> hrgs;
  // "Field: Message" -> count, over the spell's and every episode's errors.
  std::unordered_map<std::string, uint64_t> errors;

  // Counts one answered or unusable spell.
  void Add(const SpellOutcome& outcome);
  // Counts a spell answered with `success` whose spell-level HRG is
  // `spell_hrg` (null: none written), with `with_hrg` and `without_hrg` of
  // its successful episodes having and lacking theirs. For the two ways of
  // reading answers, which must count alike.
  void AddSpellOutcome(bool success, const std::string* spell_hrg, uint64_t with_hrg,
                       uint64_t without_hrg);
  void Merge(const BatchTally& other);
  void Clear();
};

// "Field: Message", the key errors are counted under.
std::string ErrorKey(const ShownError& error);

// "12 (10 grouped, 1 answered without an HRG, 1 failed)": a count of
// spells or episodes as the summary shows it.
std::string Grouped(uint64_t total, uint64_t grouped, uint64_t without_hrg);

// The summary's lines on what the input held besides usable records
// (unusable requests, damaged rows, long and blank lines, split spells,
// spells longer than their mode takes, values of the wrong JSON type, the
// `top` most frequent of these), each ended by a line feed; empty when
// there is none.
std::string InputCountLines(const BatchTally& tally, size_t top);

// "Time: 1.250 s, 800 records per second, 4 threads": the summary's last
// line, ended by a line feed, for `records` read in `seconds` by `threads`.
std::string TimeLine(double seconds, uint64_t records, int threads);

struct SummaryOptions {
  std::string input;   // as shown: a path, or "standard input"
  std::string format;  // "jsonl" or "csv"
  std::string mode;    // CSV only
  std::string path;    // the input as named: a path, or "-" (for JSON)
  int threads = 1;
  size_t top = 10;     // how many HRGs and errors to list
  // What is wrong with a damaged reference folder grouped with anyway.
  std::vector<std::string> reference_problems;
};

class BatchSummary {
 public:
  BatchSummary() = default;
  BatchSummary(SummaryOptions options, BatchTally tally, double seconds)
      : options_(std::move(options)), tally_(std::move(tally)), seconds_(seconds) {}

  const BatchTally& tally() const { return tally_; }
  double seconds() const { return seconds_; }

  // The counts, named as in the JSON form, in its order.
  std::vector<std::pair<const char*, uint64_t>> Counts() const;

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
