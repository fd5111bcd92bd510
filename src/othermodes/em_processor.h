// The "EM" grouping mode: Emergency Medicine (EM).
//
// An attendance is grouped from every pair of its investigation and treatment
// codes, looked up as "I <invest>+T <treat>" in the chapter "EM"; among the
// pairs whose trigger rules hold the byte-wise smallest HRG wins, and the
// attendance's patient group may then replace it.
//
// EMProcessor owns its prepared state (validator, rule context, patient group
// step) and keeps pointers to two trigger maps of the reference database
// given to Prepare, valid until that database is loaded again (the processor
// must then be prepared again). One request at a time: not thread-safe.
#ifndef CASEMIX_OTHERMODES_EM_PROCESSOR_H_
#define CASEMIX_OTHERMODES_EM_PROCESSOR_H_

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "mode/mode_processor.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"
#include "validation/episode_validator.h"

namespace casemix {

// The trigger value of one investigation-treatment pair: "I 01+T 02" for
// ("01", "02"). Built in place, without touching the heap for realistic
// codes: "I " and the investigation are written once, each treatment after
// them.
class EMCombinationKey {
 public:
  explicit EMCombinationKey(std::string_view invest) : invest_(invest) {
    prefix_ = kInvestPrefix.size() + invest.size() + kTreatPrefix.size();
    if (prefix_ > sizeof(buffer_)) return;
    char* out = std::copy(kInvestPrefix.begin(), kInvestPrefix.end(), buffer_);
    out = std::copy(invest.begin(), invest.end(), out);
    std::copy(kTreatPrefix.begin(), kTreatPrefix.end(), out);
  }

  // The key of (investigation, `treat`); valid until the next call.
  std::string_view With(std::string_view treat) {
    if (prefix_ + treat.size() > sizeof(buffer_)) return LongKey(treat);
    std::copy(treat.begin(), treat.end(), buffer_ + prefix_);
    return std::string_view(buffer_, prefix_ + treat.size());
  }

 private:
  static constexpr std::string_view kInvestPrefix = "I ";
  static constexpr std::string_view kTreatPrefix = "+T ";

  // A key longer than the room kept in place, built in `long_key_`.
  std::string_view LongKey(std::string_view treat);

  std::string_view invest_;
  size_t prefix_ = 0;
  char buffer_[64];
  std::string long_key_;
};

// The patient group step: a second trigger on "AEPatGroup" that may replace
// the HRG the combinations gave. References the caller's RuleContext, which
// must outlive the step, and the "EM"/"AEPatGroup" trigger map until the next
// load of the reference database.
class EMPatientGroupStep {
 public:
  // Keeps `rules` and the trigger map; false (holding nothing) when the map
  // is missing.
  bool Prepare(const ReferenceDatabase& database, const RuleContext& rules);

  // Only for an episode without errors whose "HRG" is not empty: selects a
  // row for the value of "AEPatGroup" (created empty when absent) and copies
  // its HRG into "HRG" unless it is "UZ01Z". True when "HRG" was replaced.
  // Throws RuleError from rule evaluation.
  bool Run(EpisodeRecord& episode) const;

 private:
  const RuleContext* rules_ = nullptr;
  const TriggerMap* map_ = nullptr;
};

// What a preparation builds. The patient group step points at `rules`.
struct EMPrepared {
  std::optional<EpisodeValidator> validator;
  RuleContext rules;
  const TriggerMap* combination_map = nullptr;
  EMPatientGroupStep patient_group;
};

class EMProcessor : public PreparedModeProcessor<EMPrepared> {
 public:
  explicit EMProcessor(const ModeInfo& info) : PreparedModeProcessor(info) {}

  // What Build fetches.
  const ModeNeeds& Needs() const override;

 private:
  // False when the chapter "EM" lacks the trigger field "Combination" or
  // "AEPatGroup", or the lists "Approach"/"Site" are missing. A validation
  // list that is missing only leaves its item unchecked.
  bool Build(const ReferenceDatabase& database, EMPrepared& prepared) const override;
  // Groups every episode; "HRG" is the group found or "UZ01Z", never a value
  // that came with the request. Unprepared, the row's "PLUGIN" error goes to
  // the spell and no episode is touched. Throws RuleError.
  bool Group(SpellRecord& spell, const EMPrepared& prepared) const override;
  ModeFieldLists FieldLists() const override;

  // Defaults for a missing side of the pairs, the two "is blank" errors, then
  // the validator; the validator's result.
  static bool RunInputStep(EpisodeRecord& episode, const EMPrepared& prepared);
  // Sets "HRG", "PINV" and "PTRE" from the pair with the smallest HRG.
  static void RunCombinationStep(EpisodeRecord& episode, const EMPrepared& prepared);
};

}  // namespace casemix

#endif  // CASEMIX_OTHERMODES_EM_PROCESSOR_H_
