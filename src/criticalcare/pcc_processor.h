// The "PCC" grouping mode: Paediatric Critical Care (PCC).
//
// Each episode is one day of a paediatric critical care period. The mode
// checks the day's dates and codes, adjusts the activity codes by rules that
// look across the days of the spell (the seven-day limit of code "13", the
// 90-day runs of "52" and "53"), and assigns the day's HRG in two stages
// ("PCC1"/"CCAC", then "PCC2"/"HRG6"). Owns its prepared state (validator,
// rule context); the hierarchy list and trigger maps point into the
// ReferenceDatabase given to Prepare, valid until the next load, and are
// dropped at the start of every Prepare. One request at a time: not
// thread-safe.
#ifndef CASEMIX_CRITICALCARE_PCC_PROCESSOR_H_
#define CASEMIX_CRITICALCARE_PCC_PROCESSOR_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "mode/mode_processor.h"
#include "refdata/reference_types.h"
#include "rules/rule_context.h"
#include "validation/episode_validator.h"

namespace casemix {

// What a preparation builds.
struct PCCPrepared {
  std::optional<EpisodeValidator> validator;
  RuleContext rules;
  const ReferenceList* hierarchy = nullptr;
  const TriggerMap* first_stage = nullptr;
  const TriggerMap* second_stage = nullptr;
};

class PCCProcessor : public PreparedModeProcessor<PCCPrepared> {
 public:
  explicit PCCProcessor(const ModeInfo& info) : PreparedModeProcessor(info) {}

  // What Build fetches.
  const ModeNeeds& Needs() const override;

  // Days that may keep an activity code "13"; later days have it blanked.
  static constexpr int32_t kDaysKeeping13 = 7;
  // Consecutive "XB06Z" days of one code after which that code is replaced.
  static constexpr int32_t kLongRunDays = 90;

 private:
  // What a spell carries from one day to the next.
  struct RunCounters {
    int32_t days_with_13 = 0;
    int32_t run_52 = 0;
    int32_t run_53 = 0;
  };

  // Registers the validation, fetches "Approach", "Site", "PCCHier" and the
  // "PCC1"/"CCAC" and "PCC2"/"HRG6" triggers. False when any is missing.
  bool Build(const ReferenceDatabase& database, PCCPrepared& prepared) const override;
  // Checks and groups the days in order. Unprepared, the row's "PLUGIN"
  // error goes to the spell. Lets RuleError through.
  bool Group(SpellRecord& spell, const PCCPrepared& prepared) const override;
  ModeFieldLists FieldLists() const override;

  static bool CheckInput(EpisodeRecord& episode, const PCCPrepared& prepared);
  static void GroupDay(EpisodeRecord& episode, RunCounters& counters, const PCCPrepared& prepared);
  // False when the day has no dominant code (nothing is changed then).
  static bool AssignHrg(EpisodeRecord& episode, const PCCPrepared& prepared);
  static void ExtendRun(EpisodeRecord& episode, std::string_view code, std::string_view replacement,
                        int32_t& run, const PCCPrepared& prepared);
};

// The activity-code rules of one day: a "13" is kept while fewer than seven
// earlier days kept one and blanked after (its place stays); a day left
// without a non-empty code gets "99". Creates "CCAC" when absent and counts
// the day in `days_with_13` when it kept a "13".
void AdjustPaediatricActivityCodes(EpisodeRecord& episode,
                                   int32_t& days_with_13);

// Discharge method "4" on a day that is not the discharge date becomes "9".
void AdjustPaediatricDischargeMethod(EpisodeRecord& episode);

}  // namespace casemix

#endif  // CASEMIX_CRITICALCARE_PCC_PROCESSOR_H_
