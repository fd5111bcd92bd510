// The global exception chapter: evaluates the fixed trigger of Core5
// ("Default", value "0") for the candidate "ExceptHRG"; a chapter-U row
// adds the global exception message to the record's errors.
//
// References the fixed trigger's gate groups (valid until the next load of
// the reference database) and the caller's RuleContext (valid while its
// owner keeps it). Read-only after Prepare; Run writes only the record given.
#ifndef CASEMIX_APC_EXCEPTION_CHAPTER_H_
#define CASEMIX_APC_EXCEPTION_CHAPTER_H_

#include <string_view>

#include "records/episode_record.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"

namespace casemix {

class ExceptionChapter {
 public:
  // The field and the message of the global exception error. Hosts compare
  // the message byte for byte, so its spelling ("chaper") stays as it is.
  static constexpr std::string_view kErrorField = "EPISODE";
  static constexpr std::string_view kErrorMessage =
      "Global exception grouped to chaper U";

  // Drops any earlier preparation, then fetches the gate groups of Core5 /
  // "Default" under "0"; false (and unprepared) when any part is missing.
  bool Prepare(const ReferenceDatabase& database, const RuleContext& rules);

  // False when unprepared. Otherwise true; when a row passes, writes
  // "ExceptHRG" (chapter U included) and, for a chapter-U row, adds the
  // global exception message. Rule errors propagate.
  bool Run(EpisodeRecord& record) const;

 private:
  const GateGroups* fixed_groups_ = nullptr;
  const RuleContext* rules_ = nullptr;
};

}  // namespace casemix

#endif  // CASEMIX_APC_EXCEPTION_CHAPTER_H_
