// The "ACC" grouping mode: Adult Critical Care (ACC).
//
// Groups each critical care period by its unit function through the "ACC1"
// triggers, counts its days from the start and discharge dates and flags day
// counts that do not fit together. Owns its validator and rule context; the
// trigger map it keeps points into the ReferenceDatabase given to Prepare,
// valid until the next load, and is dropped at the start of every Prepare.
// One request at a time: not thread-safe.
#ifndef CASEMIX_CRITICALCARE_ACC_PROCESSOR_H_
#define CASEMIX_CRITICALCARE_ACC_PROCESSOR_H_

#include <memory>
#include <string_view>

#include "mode/mode_processor.h"
#include "refdata/reference_types.h"
#include "rules/rule_context.h"
#include "validation/episode_validator.h"

namespace casemix {

class ACCProcessor : public ModeProcessorBase {
 public:
  const char* GetName() const override { return "ACC"; }
  const char* GetDescription() const override { return "Adult Critical Care (ACC)"; }
  int32_t GetMaxEpisodes() const override { return 1; }
  bool GetHideSpellOutput() const override { return true; }

  // Registers the validation of the eleven coded items, fetches "Approach"
  // and "Site" and the "ACC1"/"ACC_CCUF" triggers. False when either list or
  // the trigger map is missing; the mode is then unprepared. A missing
  // validation list only leaves its item unvalidated.
  bool Prepare(const ReferenceDatabase& database) override;

  // Validates, groups and counts the days of every episode. Unprepared: adds
  // the spell error `kNotPreparedMessage` on "PLUGIN" and returns false.
  // Throws ReferenceDataError when an episode has no "ACC_CCUF" because its
  // validation list was missing, and lets RuleError through.
  bool Process(SpellRecord& spell) override;

  static constexpr std::string_view kNotPreparedMessage =
      "ACC Processor has not been initalised";

 private:
  void Reset();
  void FillAccDays(EpisodeRecord& episode) const;
  void GroupByUnitFunction(EpisodeRecord& episode) const;

  std::unique_ptr<EpisodeValidator> validator_;
  RuleContext rule_context_;
  const TriggerMap* unit_function_triggers_ = nullptr;
};

// Writes "Calc_CC_Days" (the period's length in days, "-1" when it cannot be
// worked out) and sets "Flag" to "F" when the length is unknown or the level
// and respiratory day counts exceed it or each other. Creates "CCL2D",
// "CCL3D", "ARSD" and "BRSD" with the empty text when absent.
void CountCriticalCareDays(EpisodeRecord& episode);

}  // namespace casemix

#endif  // CASEMIX_CRITICALCARE_ACC_PROCESSOR_H_
