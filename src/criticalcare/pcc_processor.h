// The "PCC" grouping mode: Paediatric Critical Care (PCC).
//
// Each episode is one day of a paediatric critical care period. The mode
// checks the day's dates and codes, adjusts the activity codes by rules that
// look across the days of the spell (the seven-day limit of code "13", the
// 90-day runs of "52" and "53"), and assigns the day's HRG in two stages
// ("PCC1"/"CCAC", then "PCC2"/"HRG6"). Owns its validator and rule context;
// the hierarchy list and trigger maps point into the ReferenceDatabase given
// to Prepare, valid until the next load, and are dropped at the start of
// every Prepare. One request at a time: not thread-safe.
#ifndef CASEMIX_CRITICALCARE_PCC_PROCESSOR_H_
#define CASEMIX_CRITICALCARE_PCC_PROCESSOR_H_

#include <memory>
#include <string_view>

#include "mode/mode_processor.h"
#include "refdata/reference_types.h"
#include "rules/rule_context.h"
#include "validation/episode_validator.h"

namespace casemix {

class PCCProcessor : public ModeProcessorBase {
 public:
  const char* GetName() const override { return "PCC"; }
  const char* GetDescription() const override { return "Paediatric Critical Care (PCC)"; }
  int32_t GetMaxEpisodes() const override { return 99; }
  bool GetHideSpellOutput() const override { return true; }

  // Registers the validation, fetches "Approach", "Site", "PCCHier" and the
  // "PCC1"/"CCAC" and "PCC2"/"HRG6" triggers. False when any is missing; the
  // mode is then unprepared.
  bool Prepare(const ReferenceDatabase& database) override;

  // Checks and groups the days in order. Unprepared: adds the spell error
  // `kNotPreparedMessage` on "PLUGIN" and returns false. Lets RuleError
  // through.
  bool Process(SpellRecord& spell) override;

  static constexpr std::string_view kNotPreparedMessage =
      "PCC Processor has not been initalised";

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

  void Reset();
  bool CheckInput(EpisodeRecord& episode) const;
  void GroupDay(EpisodeRecord& episode, RunCounters& counters) const;
  // False when the day has no dominant code (nothing is changed then).
  bool AssignHrg(EpisodeRecord& episode) const;
  void ExtendRun(EpisodeRecord& episode, std::string_view code,
                 std::string_view replacement, int32_t& run) const;

  std::unique_ptr<EpisodeValidator> validator_;
  RuleContext rule_context_;
  const ReferenceList* hierarchy_ = nullptr;
  const TriggerMap* first_stage_ = nullptr;
  const TriggerMap* second_stage_ = nullptr;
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
