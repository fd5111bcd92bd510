// Assigns the category item "PBC" from the primary diagnosis through
// PBC1 / "ICD": "PBC" followed by the passing row's HRG, or the default
// category "PBC02U1". One instance reads an episode's first "Diagnosis"
// code, the other the spell's "PDiag".
//
// References the trigger map (valid until the next load of the reference
// database) and the caller's RuleContext (valid while its owner keeps it).
// Read-only after Prepare; Run writes only the record it is given.
#ifndef CASEMIX_APC_PBC_STEP_H_
#define CASEMIX_APC_PBC_STEP_H_

#include <string_view>

#include "records/episode_record.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"

namespace casemix {

class PbcStep {
 public:
  // Where the primary diagnosis is read.
  enum class Level {
    kEpisode,  // the first code of list "Diagnosis" (created when missing)
    kSpell,    // the single item "PDiag" (created empty when missing)
  };

  static constexpr std::string_view kPrefix = "PBC";
  static constexpr std::string_view kDefaultCategory = "PBC02U1";

  explicit PbcStep(Level level) : level_(level) {}

  // Drops any earlier preparation, then fetches PBC1 / "ICD"; false (and
  // unprepared) when the chapter or the field is missing.
  bool Prepare(const ReferenceDatabase& database, const RuleContext& rules);

  // Writes "PBC" only when the record has none yet. True when a primary
  // diagnosis was looked up (the category, or the default when no row
  // passed); false, with the default written, when there is no primary
  // diagnosis or the step is unprepared. Rule errors propagate.
  bool Run(EpisodeRecord& record) const;

 private:
  Level level_;
  const TriggerMap* icd_ = nullptr;
  const RuleContext* rules_ = nullptr;
};

}  // namespace casemix

#endif  // CASEMIX_APC_PBC_STEP_H_
