// The "NCC" grouping mode: Neonatal Critical Care (NCC).
//
// Each episode is one day of a neonatal critical care period, grouped on its
// own: the weight becomes a weight band, the dates and codes are checked,
// activity codes that follow from gestation, age, weight and discharge are
// added, and the dominant code is triggered through "NCC1"/"CCAC", whose
// "UZ11" and "UZ21" rows are errors of the day. Owns its prepared state
// (validator, rule context); the hierarchy list and trigger map point into
// the ReferenceDatabase given to Prepare, valid until the next load, and are
// dropped at the start of every Prepare. One request at a time: not
// thread-safe.
#ifndef CASEMIX_CRITICALCARE_NCC_PROCESSOR_H_
#define CASEMIX_CRITICALCARE_NCC_PROCESSOR_H_

#include <optional>

#include "mode/mode_processor.h"
#include "refdata/reference_types.h"
#include "rules/rule_context.h"
#include "validation/episode_validator.h"

namespace casemix {

// What a preparation builds.
struct NCCPrepared {
  std::optional<EpisodeValidator> validator;
  RuleContext rules;
  const ReferenceList* hierarchy = nullptr;
  const TriggerMap* triggers = nullptr;
};

class NCCProcessor : public PreparedModeProcessor<NCCPrepared> {
 public:
  explicit NCCProcessor(const ModeInfo& info) : PreparedModeProcessor(info) {}

  // What Build fetches.
  const ModeNeeds& Needs() const override;

 private:
  // Registers the validation, fetches "Approach", "Site", "NCCHier" and the
  // "NCC1"/"CCAC" triggers. False when any is missing.
  bool Build(const ReferenceDatabase& database, NCCPrepared& prepared) const override;
  // Checks and groups every day. The spell succeeds when the spell itself
  // has no errors; errors of days do not count. Unprepared, the row's
  // "PLUGIN" error goes to the spell. Lets RuleError through.
  bool Group(SpellRecord& spell, const NCCPrepared& prepared) const override;
  ModeFieldLists FieldLists() const override;

  static void GroupDay(EpisodeRecord& episode, const NCCPrepared& prepared);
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
