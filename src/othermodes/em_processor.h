// The "EM" grouping mode: Emergency Medicine (EM).
//
// An attendance is grouped from every pair of its investigation and treatment
// codes, looked up as "I <invest>+T <treat>" in the chapter "EM"; among the
// pairs whose trigger rules hold the byte-wise smallest HRG wins, and the
// attendance's patient group may then replace it.
//
// EMProcessor owns its EpisodeValidator, its RuleContext and its patient
// group step, and keeps pointers to two trigger maps of the reference
// database given to Prepare, valid until that database is loaded again (the
// processor must then be prepared again). One request at a time: not
// thread-safe.
#ifndef CASEMIX_OTHERMODES_EM_PROCESSOR_H_
#define CASEMIX_OTHERMODES_EM_PROCESSOR_H_

#include <memory>
#include <string>
#include <string_view>

#include "mode/mode_processor.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"
#include "validation/episode_validator.h"

namespace casemix {

// The trigger value of one investigation-treatment pair: "I 01+T 02" for
// ("01", "02").
std::string EMCombinationKey(std::string_view invest, std::string_view treat);

// The patient group step: a second trigger on "AEPatGroup" that may replace
// the HRG the combinations gave. References the caller's RuleContext, which
// must outlive the step, and the "EM"/"AEPatGroup" trigger map until the next
// load of the reference database.
class EMPatientGroupStep {
 public:
  // Keeps `rules` and the trigger map; false (holding nothing) when the map
  // is missing.
  bool Prepare(const ReferenceDatabase& database, const RuleContext& rules);
  void Reset();
  bool IsPrepared() const { return map_ != nullptr; }

  // Only for an episode without errors whose "HRG" is not empty: selects a
  // row for the value of "AEPatGroup" (created empty when absent) and copies
  // its HRG into "HRG" unless it is "UZ01Z". True when "HRG" was replaced.
  // Throws RuleError from rule evaluation.
  bool Run(EpisodeRecord& episode) const;

 private:
  const RuleContext* rules_ = nullptr;
  const TriggerMap* map_ = nullptr;
};

class EMProcessor : public ModeProcessorBase {
 public:
  EMProcessor() = default;
  // The patient group step points at rules_, so the object stays in place.
  EMProcessor(const EMProcessor&) = delete;
  EMProcessor& operator=(const EMProcessor&) = delete;

  const char* GetName() const override { return "EM"; }
  const char* GetDescription() const override { return "Emergency Medicine (EM)"; }
  int32_t GetMaxEpisodes() const override { return 1; }
  bool GetHideSpellOutput() const override { return true; }

  // False when the chapter "EM" lacks the trigger field "Combination" or
  // "AEPatGroup", or the lists "Approach"/"Site" are missing; the mode then
  // holds nothing from this or an earlier preparation. A validation list
  // that is missing only leaves its item unchecked.
  bool Prepare(const ReferenceDatabase& database) override;

  // Groups every episode; "HRG" is the group found or "UZ01Z", never a value
  // that came with the request. True once
  // prepared; unprepared, it adds a "PLUGIN" error to the spell and returns
  // false without touching the episodes. Throws RuleError.
  bool Process(SpellRecord& spell) override;

  // The "PLUGIN" message of a request that reaches the mode unprepared.
  static constexpr std::string_view kNotPreparedMessage =
      "EM Processor has not been initalised";

 private:
  bool IsPrepared() const;
  void Reset();

  // Defaults for a missing side of the pairs, the two "is blank" errors, then
  // the validator; the validator's result.
  bool RunInputStep(EpisodeRecord& episode) const;
  // Sets "HRG", "PINV" and "PTRE" from the pair with the smallest HRG.
  void RunCombinationStep(EpisodeRecord& episode) const;

  std::unique_ptr<EpisodeValidator> validator_;
  RuleContext rules_;
  const TriggerMap* combination_map_ = nullptr;
  EMPatientGroupStep patient_group_;
};

}  // namespace casemix

#endif  // CASEMIX_OTHERMODES_EM_PROCESSOR_H_
