// The report of a comparison of two reference sets over one extract: how
// many records were compared and how many kept their answers, what each set
// made of the records, what the input held besides usable records, and the
// largest migrations from one HRG to another; as text for a person and as
// JSON.
//
// Plain values; safe to read from any thread once built.
#ifndef CASEMIX_TOOLS_BATCH_COMPARISON_SUMMARY_H_
#define CASEMIX_TOOLS_BATCH_COMPARISON_SUMMARY_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "batch/batch_summary.h"
#include "batch/outcome_comparison.h"

namespace casemix::batch {

struct ComparisonSummaryOptions {
  SummaryOptions input;       // the input, its format and mode, the threads
  std::string old_reference;  // the folders as named
  std::string new_reference;
  // What is wrong with a damaged set compared with anyway.
  std::vector<std::string> old_reference_problems;
  std::vector<std::string> new_reference_problems;
};

// What one set made of the spells and episodes: "Spells", "SpellsGrouped",
// "SpellsWithoutHRG", "SpellsFailed" and the same of "Episodes", as the
// summary of "casemix group" names them.
std::vector<std::pair<const char*, uint64_t>> SetCounts(const BatchTally& tally);

// "97.5%": `part` of `whole` rounded down, so that a share below the whole is
// never shown as 100%; "100%" only for the whole, "-" for nothing.
std::string ShareText(uint64_t part, uint64_t whole);

class ComparisonSummary {
 public:
  ComparisonSummary() = default;
  // `old_tally` and `new_tally` are the counts "casemix group" would give
  // with each set; the input's own counts (records read, damaged rows, ...)
  // are the same in both and shown once.
  ComparisonSummary(ComparisonSummaryOptions options, BatchTally old_tally, BatchTally new_tally,
                    ComparisonTally comparison, double seconds)
      : options_(std::move(options)),
        old_(std::move(old_tally)),
        new_(std::move(new_tally)),
        comparison_(std::move(comparison)),
        seconds_(seconds) {}

  const BatchTally& old_tally() const { return old_; }
  const BatchTally& new_tally() const { return new_; }
  const ComparisonTally& comparison() const { return comparison_; }
  double seconds() const { return seconds_; }

  // The counts of the comparison and of the input, named as in the JSON
  // form, in its order.
  std::vector<std::pair<const char*, uint64_t>> Counts() const;

  // Lines for a person, each ended by a line feed.
  std::string Text() const;
  // One JSON object, indented, ended by a line feed.
  std::string Json() const;

 private:
  ComparisonSummaryOptions options_;
  BatchTally old_;
  BatchTally new_;
  ComparisonTally comparison_;
  double seconds_ = 0;
};

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_COMPARISON_SUMMARY_H_
