#include "othermodes/renal_processor.h"

#include <optional>
#include <string>
#include <vector>

#include "records/group_codes.h"
#include "records/item_names.h"
#include "records/text_number.h"

namespace casemix {
namespace {

constexpr std::string_view kChapter = "Renal";

// The three markers share one validation list.
constexpr std::string_view kVirusMarkerList = "RenalBBV";


}  // namespace

void RenalProcessor::Reset() {
  fields_.Clear();
  validator_.reset();
  rules_.SetLists(nullptr, nullptr);
  modality_map_ = nullptr;
}

bool RenalProcessor::Prepare(const ReferenceDatabase& database) {
  // A failed preparation must leave nothing pointing into older tables.
  Reset();

  auto validator = std::make_unique<EpisodeValidator>(database);
  validator->Register(items::kAge, "Age", /*optional=*/false);
  validator->Register(items::kRenalMod, "RenalMod", /*optional=*/false);
  validator->Register(items::kRenalSite, "RenalSite", /*optional=*/false);
  validator->Register(items::kRenalAccess, "RenalAccess", /*optional=*/true);
  validator->Register(items::kHcv, kVirusMarkerList, /*optional=*/true);
  validator->Register(items::kHbv, kVirusMarkerList, /*optional=*/true);
  validator->Register(items::kHiv, kVirusMarkerList, /*optional=*/true);

  if (!rules_.Prepare(database)) return false;
  const TriggerMap* modality = database.FindTriggerMap(kChapter, items::kRenalMod);
  if (modality == nullptr) {
    rules_.SetLists(nullptr, nullptr);
    return false;
  }

  validator_ = std::move(validator);
  modality_map_ = modality;
  fields_.input_episode = {std::string(items::kRenalMod), std::string(items::kRenalSite),
                           std::string(items::kRenalAccess), std::string(items::kHbv),
                           std::string(items::kHcv), std::string(items::kHiv),
                           std::string(items::kAge)};
  fields_.output_episode = {std::string(items::kHrg)};
  return true;
}

bool RenalProcessor::RunInputStep(EpisodeRecord& episode) const {
  if (validator_ == nullptr) return false;
  // Absent and blank optional items both end up as present empty texts, so
  // the rules and "RenalBBV" see every item.
  episode.GetItem(items::kRenalAccess);
  for (std::string_view marker : {items::kHbv, items::kHcv, items::kHiv}) {
    UpperCaseAscii(episode.GetItem(marker));
  }
  return validator_->Validate(episode);
}

void RenalProcessor::GatherVirusMarkers(EpisodeRecord& episode) {
  std::vector<std::string>& markers = episode.GetList(items::kRenalBbv);
  // Always exactly the three markers: a "RenalBBV" sent with the request
  // must not add codes of its own for the rules to see.
  markers.clear();
  for (std::string_view marker : {items::kHcv, items::kHbv, items::kHiv}) {
    markers.push_back(episode.GetItem(marker));
  }
}

void RenalProcessor::RunModalityStep(EpisodeRecord& episode) const {
  const std::string modality = episode.GetItem(items::kRenalMod);
  const GateGroups* groups = ReferenceDatabase::FindTriggerGroups(*modality_map_, modality);
  if (groups == nullptr) return;
  std::optional<TriggerSelection> selected =
      rules_.SelectTrigger(episode, groups, /*dgvp=*/false);
  if (!selected) return;
  const TriggerRow& row = *selected->row;
  if (row.hrg.empty() || row.hrg[0] != 'U') {
    if (episode.success) episode.SetItem(items::kHrg, row.hrg);
  } else if (row.error_code == codes::kUz14) {
    episode.SetSuccess(false);
    episode.AddError(ErrorEntry::Coded(items::kRenalMod, modality, kUz14RenalError, Section::kEpisode));
  }
  // Any other "U" row is an error group without the renal error: it
  // neither groups the episode nor fails it.
}

bool RenalProcessor::Process(SpellRecord& spell) {
  spell.SetSuccess(false);
  if (modality_map_ == nullptr) {
    spell.AddError(ErrorEntry::Custom(items::kPlugin, kNotPreparedMessage));
    return false;
  }
  if (spell.episodes.empty()) return true;

  bool spell_success = true;
  for (EpisodeRecord& episode : spell.episodes) {
    // "HRG" is ours to write: one sent with the request would otherwise be
    // answered as the group of an episode that no trigger row grouped.
    episode.EraseItem(items::kHrg);
    episode.SetSuccess(RunInputStep(episode));
    GatherVirusMarkers(episode);
    RunModalityStep(episode);
    if (!episode.success) {
      episode.SetItem(items::kHrg, codes::kErrorHrg);
      spell_success = false;
    }
  }
  spell.SetSuccess(spell_success);
  return true;
}

}  // namespace casemix
