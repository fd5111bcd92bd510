// Helpers for the validator tests: records written inline and errors
// compared member by member.
#ifndef CASEMIX_TESTS_SUPPORT_VALIDATION_ERRORS_H_
#define CASEMIX_TESTS_SUPPORT_VALIDATION_ERRORS_H_

#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "records/episode_record.h"
#include "support/records.h"
#include "records/error_entry.h"

namespace casemix::test {

// An ErrorEntry as a comparable value.
struct Error {
  // ErrorsOf fills these members by position. The first three are all strings, so swapping two of
  // them would still compile and silently mix up the comparison.
  std::string field;
  std::string text;
  std::string index;
  int32_t code;
  Section section;

  bool operator==(const Error& other) const {
    // The ties hold references, so no string is copied. A new member must be added to both, or
    // differences in it go unnoticed.
    return std::tie(field, text, index, code, section) ==
           std::tie(other.field, other.text, other.index, other.code,
                    other.section);
  }
};

// GoogleTest finds this operator through Error's namespace and uses it to print values when a
// comparison fails.
inline std::ostream& operator<<(std::ostream& out, const Error& error) {
  return out << "{field \"" << error.field << "\", text \"" << error.text
             << "\", index \"" << error.index << "\", code " << error.code
             << ", section " << SectionName(error.section) << "}";
}

inline std::vector<Error> ErrorsOf(const EpisodeRecord& record) {
  std::vector<Error> errors;
  // The record's order is kept, so comparing whole vectors also checks the sequence of errors.
  for (const ErrorEntry& entry : record.errors) {
    errors.push_back(
        {entry.field, entry.text, entry.index, entry.code, entry.section});
  }
  return errors;
}

}  // namespace casemix::test

#endif  // CASEMIX_TESTS_SUPPORT_VALIDATION_ERRORS_H_
