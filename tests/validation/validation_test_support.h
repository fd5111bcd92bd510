// Helpers for the validator tests: records written inline and errors
// compared member by member.
#ifndef CASEMIX_TESTS_VALIDATION_VALIDATION_TEST_SUPPORT_H_
#define CASEMIX_TESTS_VALIDATION_VALIDATION_TEST_SUPPORT_H_

#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "records/episode_record.h"
#include "records/error_entry.h"

namespace casemix::validation_test {

using Items = std::vector<std::pair<std::string, std::string>>;
using Lists = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Adds to whatever the record already holds: nothing is cleared first, so names missing from both
// arguments keep their earlier values.
inline void Fill(EpisodeRecord& record, const Items& items, const Lists& lists) {
  for (const auto& [name, value] : items) record.SetItem(name, value);
  // Assignment replaces the whole list, so when a name occurs twice in `lists` the later elements
  // win.
  for (const auto& [name, elements] : lists) record.GetList(name) = elements;
}

// An ErrorEntry as a comparable value.
struct Error {
  std::string field;
  std::string text;
  std::string index;
  int32_t code;
  Section section;

  // Errors match only when all five members do; a member added to the struct must be added here
  // too, or differences in it go unnoticed.
  bool operator==(const Error& other) const {
    return std::tie(field, text, index, code, section) ==
           std::tie(other.field, other.text, other.index, other.code,
                    other.section);
  }
};

inline std::ostream& operator<<(std::ostream& out, const Error& error) {
  // The quotes keep an empty string visible, as in `index ""`.
  return out << "{field \"" << error.field << "\", text \"" << error.text
             << "\", index \"" << error.index << "\", code " << error.code
             << ", section " << SectionName(error.section) << "}";
}

// Keeps the order and duplicates of `record.errors`, so comparing two results also compares
// sequence and count.
inline std::vector<Error> ErrorsOf(const EpisodeRecord& record) {
  std::vector<Error> errors;
  for (const ErrorEntry& entry : record.errors) {
    // Filled by position: swapping two of the strings would still compile.
    errors.push_back(
        {entry.field, entry.text, entry.index, entry.code, entry.section});
  }
  return errors;
}

}  // namespace casemix::validation_test

#endif  // CASEMIX_TESTS_VALIDATION_VALIDATION_TEST_SUPPORT_H_
