// The "NRD" grouping mode: National Renal Dataset (NRD).
//
// A renal dialysis record is checked, its three blood-borne virus markers are
// gathered into the list item "RenalBBV" for the rules, and its HRG comes from
// the renal modality through the chapter "Renal"; a selected row that carries
// the error code "UZ14" reports the renal error instead.
//
// RenalProcessor owns its prepared state (validator, rule context) and keeps a
// pointer to the "Renal"/"RenalMod" trigger map of the reference database
// given to Prepare, valid until that database is loaded again (the processor
// must then be prepared again). One request at a time: not thread-safe.
#ifndef CASEMIX_OTHERMODES_RENAL_PROCESSOR_H_
#define CASEMIX_OTHERMODES_RENAL_PROCESSOR_H_

#include <optional>

#include "mode/mode_processor.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"
#include "validation/episode_validator.h"

namespace casemix {

// What a preparation builds: the checks of the record's items, the rule
// context and the modality triggers ("Renal"/"RenalMod").
struct RenalPrepared {
  std::optional<EpisodeValidator> validator;
  RuleContext rules;
  const TriggerMap* modality_map = nullptr;
};

class RenalProcessor : public PreparedModeProcessor<RenalPrepared> {
 public:
  explicit RenalProcessor(const ModeInfo& info) : PreparedModeProcessor(info) {}

  // What Build fetches.
  const ModeNeeds& Needs() const override;

 private:
  // False when the lists "Approach"/"Site" or the trigger field "RenalMod" of
  // the chapter "Renal" are missing. A validation list that is missing only
  // leaves its item unchecked.
  bool Build(const ReferenceDatabase& database, RenalPrepared& prepared) const override;
  // Groups every episode; the spell's success is true only when every
  // episode succeeded (false for a spell without episodes). "HRG" is the
  // selected row's group, "UZ01Z", or absent when no row grouped a valid
  // episode (an "HRG" sent with the request is dropped). Unprepared, the
  // row's "PLUGIN" error goes to the spell and no episode is touched.
  // Throws RuleError.
  bool Group(SpellRecord& spell, const RenalPrepared& prepared) const override;
  ModeFieldLists FieldLists() const override;

  // Blank optional items are created empty and the markers upper-cased, then
  // the validator runs; its result.
  static bool RunInputStep(EpisodeRecord& episode, const RenalPrepared& prepared);
  // "RenalBBV" := the markers "HCV", "HBV", "HIV", in that order.
  static void GatherVirusMarkers(EpisodeRecord& episode);
  // The modality trigger: sets "HRG" on a successful episode, or reports the
  // renal error and clears the episode's success.
  static void RunModalityStep(EpisodeRecord& episode, const RenalPrepared& prepared);
};

}  // namespace casemix

#endif  // CASEMIX_OTHERMODES_RENAL_PROCESSOR_H_
