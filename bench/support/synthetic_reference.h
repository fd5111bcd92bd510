// A full-size synthetic reference set, built deterministically from a seed:
// the small sample set (which makes every mode prepare) joined with bulk rows
// of the shape and size of a national set.
//
// The bulk uses its own code space (CodeSpace), so its trigger values never
// meet the sample's and the file order of the sample's rows is kept. Nothing
// here is clinical data. Plain values, no shared state: safe to use from
// several threads on separate objects.
#ifndef CASEMIX_BENCH_SUPPORT_SYNTHETIC_REFERENCE_H_
#define CASEMIX_BENCH_SUPPORT_SYNTHETIC_REFERENCE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "refdata/reference_database.h"

namespace casemix::bench {

inline constexpr uint64_t kDefaultSeed = 2122;

// A small, fast, portable generator: the same seed gives the same data on
// every platform (the standard distributions do not promise that).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n); n > 0.
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }
  // Uniform in [low, high].
  int Between(int low, int high) {
    return low + static_cast<int>(Below(static_cast<size_t>(high - low + 1)));
  }
  // True with probability percent / 100.
  bool Percent(int percent) { return Below(100) < static_cast<size_t>(percent); }
  template <typename T>
  const T& Pick(const std::vector<T>& values) { return values[Below(values.size())]; }

 private:
  uint64_t state_;
};

// The codes of the bulk rows, shared by the reference set and the workload
// so that requests hit real trigger rows.
struct CodeSpace {
  std::vector<std::string> diagnoses;   // about 12,000 ("A123")
  std::vector<std::string> procedures;  // about 11,000 ("B456"), approach and site excluded
  std::vector<std::string> approaches;  // "Y..." codes of the "Approach" list
  std::vector<std::string> sites;       // "Z..." codes of the "Site" list
  // Pairs (first, second) whose sequence the combination table replaces.
  std::vector<std::pair<std::string, std::string>> combinations;
};

CodeSpace MakeCodeSpace(uint64_t seed);

// The chapter (first letter) of the HRGs that the bulk trigger rows of
// `code`, a code of the CodeSpace, give. Chapter 'U' codes are the bulk
// set's poorly coded ones: an admitted record whose primary diagnosis or
// chosen procedure is one of them takes no group ("UZ01Z").
char BulkHrgChapter(const std::string& code);

// The valid values of each validation list of the sample set, by list name:
// the workload draws its coded inputs from them.
using SampleValues = std::map<std::string, std::vector<std::string>>;

// The six tables as plain text, in load order, the header line included for
// the two tables that skip one.
struct PlainTables {
  std::array<std::string, kTableCount> text;
  std::array<size_t, kTableCount> rows{};

  size_t TotalBytes() const;
  size_t TotalRows() const;
};

// Reads the sample reference set: one folder per table (ValidationLists,
// Lists, ...) of "*.csv" parts, joined in byte order of their names.
// Throws std::runtime_error when a folder is missing.
std::array<std::string, kTableCount> ReadSampleTables(const std::string& sample_folder);

// The valid values by list name, from the sample's "ValidationLists" text.
SampleValues ReadSampleValues(const std::string& validation_lists_text);

// What the sample set's trigger rows make of each trigger value, by chapter
// and trigger field: the values with a row that gives a real group, and the
// values whose every row gives an error group (an HRG beginning "UZ"), in
// the order of their first row. The workload draws the inputs the modes
// look up in the trigger table from the first, and damage from the second.
struct SampleTriggers {
  struct Field {
    std::vector<std::string> grouping;
    std::vector<std::string> error_only;
  };
  std::map<std::pair<std::string, std::string>, Field> fields;

  // The values of (chapter, field); an empty Field when the sample has none.
  const Field& Of(const std::string& chapter, const std::string& field) const;
};

// From the sample's "TriggerAndRulesToHrg" text (no header line).
SampleTriggers ReadSampleTriggers(const std::string& trigger_text);

// Whether `hrg` is one of the error groups ("UZ01Z" and the other "UZ" codes).
bool IsErrorGroup(std::string_view hrg);

// The sample tables followed by the bulk rows made from `seed`.
PlainTables BuildReferenceTables(const std::array<std::string, kTableCount>& sample,
                                 uint64_t seed);

// Enciphers every table with `key` into `folder` (which must exist and end
// with '/'); returns the bytes written.
size_t WriteEncipheredTables(const PlainTables& tables, const std::string& folder,
                             const std::string& key);

// A fresh temporary folder ending in '/'.
std::string MakeTemporaryFolder(const std::string& stem);

}  // namespace casemix::bench

#endif  // CASEMIX_BENCH_SUPPORT_SYNTHETIC_REFERENCE_H_
