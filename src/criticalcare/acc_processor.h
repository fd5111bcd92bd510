// The "ACC" grouping mode: Adult Critical Care (ACC).
//
// Groups each critical care period by its unit function through the "ACC1"
// triggers, counts its days from the start and discharge dates and flags day
// counts that do not fit together. Owns its prepared state (validator, rule
// context); the trigger map it keeps points into the ReferenceDatabase given
// to Prepare, valid until the next load, and is dropped at the start of
// every Prepare. One request at a time: not thread-safe.
#ifndef CASEMIX_CRITICALCARE_ACC_PROCESSOR_H_
#define CASEMIX_CRITICALCARE_ACC_PROCESSOR_H_

#include <optional>

#include "mode/mode_processor.h"
#include "refdata/reference_types.h"
#include "rules/rule_context.h"
#include "validation/episode_validator.h"

namespace casemix {

// What a preparation builds.
struct ACCPrepared {
  std::optional<EpisodeValidator> validator;
  RuleContext rules;
  const TriggerMap* unit_function_triggers = nullptr;
};

class ACCProcessor : public PreparedModeProcessor<ACCPrepared> {
 public:
  explicit ACCProcessor(const ModeInfo& info) : PreparedModeProcessor(info) {}

  // What Build fetches.
  const ModeNeeds& Needs() const override;

 private:
  // Registers the validation of the eleven coded items, fetches "Approach"
  // and "Site" and the "ACC1"/"ACC_CCUF" triggers. False when either list or
  // the trigger map is missing. A missing validation list only leaves its
  // item unvalidated.
  bool Build(const ReferenceDatabase& database, ACCPrepared& prepared) const override;
  // Validates, groups and counts the days of every episode. Unprepared, the
  // row's "PLUGIN" error goes to the spell. Throws ReferenceDataError when an
  // episode has no "ACC_CCUF" because its validation list was missing, and
  // lets RuleError through.
  bool Group(SpellRecord& spell, const ACCPrepared& prepared) const override;
  ModeFieldLists FieldLists() const override;

  static void FillAccDays(EpisodeRecord& episode);
  static void GroupByUnitFunction(EpisodeRecord& episode, const ACCPrepared& prepared);
};

// Writes "Calc_CC_Days" (the period's length in days, "-1" when it cannot be
// worked out) and sets "Flag" to "F" when the length is unknown or the level
// and respiratory day counts exceed it or each other. Creates "CCL2D",
// "CCL3D", "ARSD" and "BRSD" with the empty text when absent.
void CountCriticalCareDays(EpisodeRecord& episode);

}  // namespace casemix

#endif  // CASEMIX_CRITICALCARE_ACC_PROCESSOR_H_
