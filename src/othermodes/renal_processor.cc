/*
 * Takes each episode through four traced stages: input checks, marker gathering, trigger lookup
 * and outcome. They share episode.success: the input checks set it, RunModalityStep reads it and
 * may clear it, and the outcome block writes the error HRG when it is false. A failed check
 * therefore does not skip the lookup. The order matters, because GatherVirusMarkers copies the
 * markers that RunInputStep has put in upper case, and the rules run after that.
 */
#include "othermodes/renal_processor.h"

#include <optional>
#include <string>
#include <vector>

#include "records/group_codes.h"
#include "records/item_names.h"
#include "records/text_number.h"
#include "trace/trace_names.h"
#include "trace/trace_step.h"

namespace casemix {
namespace {

// Shared by Needs, Build and RunModalityStep, so the chapter declared, fetched and named in the
// selection is the same one.
constexpr std::string_view kChapter = "Renal";

// The three markers share one validation list.
constexpr std::string_view kVirusMarkerList = "RenalBBV";

}  // namespace

// Build does not name "Approach" or "Site" itself; they are declared for the rule context that it
// prepares.
const ModeNeeds& RenalProcessor::Needs() const {
  static const ModeNeeds kNeeds = {
      {NeedKind::kValidationList, "Age"},
      {NeedKind::kValidationList, "RenalMod"},
      {NeedKind::kValidationList, "RenalSite"},
      {NeedKind::kValidationList, "RenalAccess"},
      {NeedKind::kValidationList, kVirusMarkerList},
      {NeedKind::kList, "Approach"},
      {NeedKind::kList, "Site"},
      {NeedKind::kTriggerMap, kChapter, items::kRenalMod},
  };
  return kNeeds;
}

bool RenalProcessor::Build(const ReferenceDatabase& database, RenalPrepared& prepared) const {
  EpisodeValidator& validator = prepared.validator.emplace(database);
  validator.Register(items::kAge, "Age");
  validator.Register(items::kRenalMod, "RenalMod");
  validator.Register(items::kRenalSite, "RenalSite");
  validator.Register(items::kRenalAccess, "RenalAccess", ValidationOptions::Optional());
  validator.Register(items::kHcv, kVirusMarkerList, ValidationOptions::Optional());
  validator.Register(items::kHbv, kVirusMarkerList, ValidationOptions::Optional());
  validator.Register(items::kHiv, kVirusMarkerList, ValidationOptions::Optional());

  // Validation lists do not decide the result; only the rule context and the modality map can make
  // the preparation fail.
  if (!prepared.rules.Prepare(database)) return false;
  prepared.modality_map = database.FindTriggerMap(kChapter, items::kRenalMod);
  // This null check is what lets RunModalityStep dereference modality_map without testing it.
  return prepared.modality_map != nullptr;
}

ModeFieldLists RenalProcessor::FieldLists() const {
  ModeFieldLists fields;
  // The same seven items that Build registers with the validator. The gathered marker list is left
  // out because it is derived here and not taken from the request.
  fields.input_episode = {std::string(items::kRenalMod), std::string(items::kRenalSite),
                          std::string(items::kRenalAccess), std::string(items::kHbv),
                          std::string(items::kHcv), std::string(items::kHiv),
                          std::string(items::kAge)};
  fields.output_episode = {std::string(items::kHrg)};
  return fields;
}

bool RenalProcessor::RunInputStep(EpisodeRecord& episode, const RenalPrepared& prepared) {
  // Absent and blank optional items both end up as present empty texts, so
  // the rules and "RenalBBV" see every item.
  episode.GetItem(items::kRenalAccess);
  for (std::string_view marker : {items::kHbv, items::kHcv, items::kHiv}) {
    // Changes the item in place, and before Validate, so the check and the later copy see the same
    // text. The modality is not upper-cased here.
    UpperCaseAscii(episode.GetItem(marker));
  }
  return prepared.validator->Validate(episode);
}

// Blank markers keep their place as empty entries: with only HBV filled as "X", the list becomes
// "", "X", "".
void RenalProcessor::GatherVirusMarkers(EpisodeRecord& episode) {
  std::vector<std::string>& markers = episode.GetList(items::kRenalBbv);
  // Always exactly the three markers: a "RenalBBV" sent with the request
  // must not add codes of its own for the rules to see.
  markers.clear();
  for (std::string_view marker : {items::kHcv, items::kHbv, items::kHiv}) {
    markers.push_back(episode.GetItem(marker));
  }
}

void RenalProcessor::RunModalityStep(EpisodeRecord& episode, const RenalPrepared& prepared) {
  // A copy, so the text used for the selection and the error entry does not depend on the record
  // staying unchanged meanwhile.
  const std::string modality = episode.GetItem(items::kRenalMod);
  const GateGroups* groups = ReferenceDatabase::FindTriggerGroups(*prepared.modality_map, modality);
  std::optional<TriggerSelection> selected = prepared.rules.SelectTrigger(
      episode, groups, /*dgvp=*/false, {kChapter, items::kRenalMod, modality});
  // Without a selected row the success flag is left alone, so a valid episode ends as successful
  // with no HRG.
  if (!selected) return;
  const TriggerRow& row = *selected->row;
  TraceSink* const trace = ActiveTrace();
  // The empty test comes first so that hrg[0] is read only when there is a character. A row with
  // an empty HRG takes this branch like an ordinary group, while one with "UZ01Z" goes on to the
  // error code test.
  if (row.hrg.empty() || row.hrg[0] != 'U') {
    if (episode.success) episode.SetItem(items::kHrg, row.hrg);
    if (trace != nullptr && !episode.success) {
      trace->Add(DecisionEvent(trace_decisions::kNotReplaced, row.hrg,
                               "the input checks failed: the row's HRG is not taken"));
    }
  } else if (row.error_code == codes::kUz14) {
    // Clearing the flag is enough to get the error HRG: the outcome block in Group writes it.
    episode.SetSuccess(false);
    episode.AddError(ErrorEntry::Coded(items::kRenalMod, modality, kUz14RenalError, Section::kEpisode));
  } else if (trace != nullptr) {
    trace->Add(DecisionEvent(trace_decisions::kNotReplaced, row.hrg,
                             "a chapter-U row without the renal error groups nothing"));
  }
  // Any other "U" row is an error group without the renal error: it
  // neither groups the episode nor fails it.
}

bool RenalProcessor::Group(SpellRecord& spell, const RenalPrepared& prepared) const {
  // Set before any work, so a spell whose grouping throws, or that has no episodes, is left as not
  // successful.
  spell.SetSuccess(false);
  if (spell.episodes.empty()) return true;

  namespace steps = trace_steps;
  TraceSink* const trace = ActiveTrace();
  bool spell_success = true;
  for (size_t e = 0; e < spell.episodes.size(); ++e) {
    EpisodeRecord& episode = spell.episodes[e];
    const RecordScope record(trace, episode, e + 1);
    {
      const StepScope step(trace, episode, steps::kInputChecks);
      // "HRG" is ours to write: one sent with the request would otherwise be
      // answered as the group of an episode that no trigger row grouped.
      episode.EraseItem(items::kHrg);
      // Replaces whatever success value the episode came with, and has to run before
      // RunModalityStep, which takes a row's HRG only while this is true.
      episode.SetSuccess(RunInputStep(episode, prepared));
    }
    {
      const StepScope step(trace, episode, steps::kVirusMarkers);
      GatherVirusMarkers(episode);
    }
    {
      const StepScope step(trace, episode, steps::kModality);
      RunModalityStep(episode, prepared);
    }
    // Has no block of its own, so it lasts to the end of the loop body and closes just before the
    // record scope.
    const StepScope step(trace, episode, steps::kEpisodeOutcome);
    // Read after the modality step, so it covers both failed input checks and the renal error.
    if (!episode.success) {
      if (trace != nullptr) {
        trace->Add(DecisionEvent(trace_decisions::kFailed, "false",
                                 !episode.errors.empty() ? "the episode has errors"
                                                         : "the input checks failed"));
      }
      episode.SetItem(items::kHrg, codes::kErrorHrg);
      spell_success = false;
    } else if (trace != nullptr) {
      // An episode that no row grouped still counts as a success; only the trace text tells the
      // two cases apart.
      trace->Add(DecisionEvent(trace_decisions::kGrouped, "true",
                               episode.FindItem(items::kHrg) != nullptr
                                   ? "the episode passed its checks"
                                   : "the episode passed its checks; no row gave an HRG"));
    }
  }
  spell.SetSuccess(spell_success);
  return true;
}

}  // namespace casemix
