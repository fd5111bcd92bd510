// The "NRD" grouping mode: National Renal Dataset (NRD).
//
// A renal dialysis record is checked, its three blood-borne virus markers are
// gathered into the list item "RenalBBV" for the rules, and its HRG comes from
// the renal modality through the chapter "Renal"; a selected row that carries
// the error code "UZ14" reports the renal error instead.
//
// RenalProcessor owns its EpisodeValidator and RuleContext and keeps a pointer
// to the "Renal"/"RenalMod" trigger map of the reference database given to
// Prepare, valid until that database is loaded again (the processor must then
// be prepared again). One request at a time: not thread-safe.
#ifndef CASEMIX_OTHERMODES_RENAL_PROCESSOR_H_
#define CASEMIX_OTHERMODES_RENAL_PROCESSOR_H_

#include <memory>
#include <string_view>

#include "mode/mode_processor.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"
#include "validation/episode_validator.h"

namespace casemix {

class RenalProcessor : public ModeProcessorBase {
 public:
  const char* GetName() const override { return "NRD"; }
  const char* GetDescription() const override { return "National Renal Dataset (NRD)"; }
  int32_t GetMaxEpisodes() const override { return 1; }
  bool GetHideSpellOutput() const override { return true; }

  // False when the lists "Approach"/"Site" or the trigger field "RenalMod" of
  // the chapter "Renal" are missing; the mode then counts as unprepared and
  // holds nothing from an earlier preparation. A validation list that is
  // missing only leaves its item unchecked.
  bool Prepare(const ReferenceDatabase& database) override;

  // Groups every episode; the spell's success is true only when every
  // episode succeeded (false for a spell without episodes). "HRG" is the
  // selected row's group, "UZ01Z", or absent when no row grouped a valid
  // episode (an "HRG" sent with the request is dropped). Unprepared, it
  // adds a "PLUGIN" error to the spell and returns false without touching
  // the episodes. Throws RuleError.
  bool Process(SpellRecord& spell) override;

  // The "PLUGIN" message of a request that reaches the mode unprepared; hosts
  // see this text as it stands.
  static constexpr std::string_view kNotPreparedMessage =
      "Renal Processor has not been initalised";

 private:
  void Reset();

  // Blank optional items are created empty and the markers upper-cased, then
  // the validator runs; its result (false without a validator).
  bool RunInputStep(EpisodeRecord& episode) const;
  // "RenalBBV" := the markers "HCV", "HBV", "HIV", in that order.
  static void GatherVirusMarkers(EpisodeRecord& episode);
  // The modality trigger: sets "HRG" on a successful episode, or reports the
  // renal error and clears the episode's success.
  void RunModalityStep(EpisodeRecord& episode) const;

  std::unique_ptr<EpisodeValidator> validator_;
  RuleContext rules_;
  const TriggerMap* modality_map_ = nullptr;
};

}  // namespace casemix

#endif  // CASEMIX_OTHERMODES_RENAL_PROCESSOR_H_
