// The "NCC" grouping mode: Neonatal Critical Care (NCC).
//
// Each episode is one day of a neonatal critical care period, grouped on its
// own: the weight becomes a weight band, the dates and codes are checked,
// activity codes that follow from gestation, age, weight and discharge are
// added, and the dominant code is triggered through "NCC1"/"CCAC", whose
// "UZ11" and "UZ21" rows are errors of the day. Owns its validator and rule
// context; the hierarchy list and trigger map point into the
// ReferenceDatabase given to Prepare, valid until the next load, and are
// dropped at the start of every Prepare. One request at a time: not
// thread-safe.
#ifndef CASEMIX_CRITICALCARE_NCC_PROCESSOR_H_
#define CASEMIX_CRITICALCARE_NCC_PROCESSOR_H_

#include <memory>
#include <string_view>

#include "mode/mode_processor.h"
#include "refdata/reference_types.h"
#include "rules/rule_context.h"
#include "validation/episode_validator.h"

namespace casemix {

class NCCProcessor : public ModeProcessorBase {
 public:
  const char* GetName() const override { return "NCC"; }
  const char* GetDescription() const override { return "Neonatal Critical Care (NCC)"; }
  int32_t GetMaxEpisodes() const override { return 99; }
  bool GetHideSpellOutput() const override { return true; }

  // Registers the validation, fetches "Approach", "Site", "NCCHier" and the
  // "NCC1"/"CCAC" triggers. False when any is missing; the mode is then
  // unprepared.
  bool Prepare(const ReferenceDatabase& database) override;

  // Checks and groups every day. The spell succeeds when the spell itself
  // has no errors; errors of days do not count. Unprepared: adds the spell
  // error `kNotPreparedMessage` on "PLUGIN" and returns false. Lets RuleError
  // through.
  bool Process(SpellRecord& spell) override;

  static constexpr std::string_view kNotPreparedMessage =
      "NCC Processor has not been initalised";

 private:
  void Reset();
  void GroupDay(EpisodeRecord& episode) const;

  std::unique_ptr<EpisodeValidator> validator_;
  RuleContext rule_context_;
  const ReferenceList* hierarchy_ = nullptr;
  const TriggerMap* triggers_ = nullptr;
};

// Inserts "PerWtBand" from "PerWt" when "PerWt" is present; an existing
// "PerWtBand" keeps its value. Nothing is created without "PerWt".
void DeriveWeightBand(EpisodeRecord& episode);

// Appends to "CCAC" (created when absent), in this order: "99" when the
// list is empty, "09" for a premature or low-weight baby (gestation below
// 34 weeks, 34 weeks under 8 days old, 35 weeks under 3 days old, or under
// 3 days old in band "0001_2000"), "01" for a discharge by method "4" on the
// day's date or unit function "13" with activity "03". Creates "NCC_CCUF",
// "Age_days", "GestLen", "CCDate", "DISDATE" and "DISMETH" when absent.
void AddNeonatalActivityCodes(EpisodeRecord& episode);

}  // namespace casemix

#endif  // CASEMIX_CRITICALCARE_NCC_PROCESSOR_H_
