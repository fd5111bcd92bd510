#include "othermodes/nac_processor.h"

#include <string>
#include <vector>

#include "records/group_codes.h"
#include "records/item_names.h"
#include "records/text_number.h"

namespace casemix {
namespace {


}  // namespace

void NACProcessor::Reset() {
  fields_.Clear();
  validator_.reset();
  rules_.SetLists(nullptr, nullptr);
  lists_.SetLists(nullptr, nullptr);
  combination_ = CombinationStep();
  unbundling_.Reset();
  palliative_care_.Reset();
  procedure_chapter_ = ProcedureChapter();
  hrg_selection_.Reset();
  alternative_hrg_.Reset();
  database_ = nullptr;
}

bool NACProcessor::Prepare(const ReferenceDatabase& database) {
  // A failed preparation must leave nothing pointing into older tables.
  Reset();

  auto validator = std::make_unique<EpisodeValidator>(database);
  validator->Register(items::kAge, "Age");
  validator->Register(items::kSex, "SEX");
  validator->Register(items::kMainSpef, "MAINSPEF");
  validator->Register(items::kTretSpef, "TRETSPEF");
  validator->Register(items::kFirstAtt, "FIRSTATT");
  validator->Register(items::kProcedure, "OPCS", /*optional=*/true);

  const bool found = lists_.Prepare(database) && rules_.Prepare(database) &&
                     combination_.Prepare(database, rules_, lists_) &&
                     unbundling_.Prepare(database, rules_, lists_) &&
                     palliative_care_.Prepare(database, rules_) &&
                     procedure_chapter_.Prepare(database, rules_) &&
                     hrg_selection_.Prepare(database, rules_) &&
                     alternative_hrg_.Prepare(database, rules_);
  if (!found) {
    Reset();
    return false;
  }

  database_ = &database;
  validator_ = std::move(validator);
  fields_.input_episode = {std::string(items::kAge),      std::string(items::kSex),
                           std::string(items::kMainSpef), std::string(items::kTretSpef),
                           std::string(items::kFirstAtt),        std::string(items::kProcedure)};
  fields_.output_episode = {std::string(items::kHrg), std::string(items::kGroupingMethodFlag),
                            std::string(items::kDgvp), std::string(items::kAltHrg),
                            std::string(items::kUnbundledHrg)};
  return true;
}

bool NACProcessor::RunInputStep(EpisodeRecord& episode) const {
  episode.GetList(items::kDiagnosis);
  episode.GetList(items::kDiagnosisCc);
  // Codes are checked and looked up in upper case, however they were sent.
  for (std::string& code : episode.GetList(items::kProcedure)) {
    UpperCaseAscii(code);
  }
  return validator_->Validate(episode);
}

bool NACProcessor::ProcessEpisode(EpisodeRecord& episode) const {
  episode.SetSuccess(false);
  // What the procedure chapter and the unbundling find is ours to write:
  // sent with the request, a "ProcHRG" would be answered as the group and
  // unbundled HRGs would be answered beside the ones found.
  episode.EraseItem(items::kProcHrg);
  episode.EraseList(items::kUnbundledHrg);

  const bool input_ok = RunInputStep(episode);
  // The list as it arrived, for rules that read the "Old" copy and for the
  // alternative HRG step, which puts it back.
  const std::vector<std::string>& codes = episode.GetList(items::kProcedure);
  episode.GetList(items::kProcedureOld) = codes;
  episode.SetItem(items::kEpiDur, "0");

  combination_.Run(episode);
  const bool unbundling_ok = unbundling_.Run(episode);
  palliative_care_.Run(episode);
  procedure_chapter_.Run(episode);
  hrg_selection_.Run(episode);
  alternative_hrg_.Run(episode);

  bool episode_ok = true;
  if (!input_ok || !unbundling_ok) {
    episode.SetItem(items::kHrg, codes::kErrorHrg);
    episode.SetItem(items::kGroupingMethodFlag, codes::kErrorMethodFlag);
    episode_ok = false;
  }
  if (episode.ItemOrEmpty(items::kHrg) == codes::kErrorHrg) {
    episode.SetItem(items::kAltHrg, "");
  }
  // An episode forced to "UZ01Z" has failed even when the row that failed
  // it (an unbundled "UZ01Z" without UZ05/UZ06) left no error entry.
  if (!episode.errors.empty()) episode_ok = false;
  episode.SetSuccess(episode_ok);
  return episode_ok;
}

bool NACProcessor::Process(SpellRecord& spell) {
  spell.SetSuccess(false);
  if (!IsPrepared()) {
    spell.AddError(ErrorEntry::Custom(items::kPlugin, kNotPreparedMessage));
    return false;
  }
  if (spell.episodes.empty()) return true;
  bool spell_ok = true;
  for (EpisodeRecord& episode : spell.episodes) {
    if (!ProcessEpisode(episode)) spell_ok = false;
  }
  spell.SetSuccess(spell_ok);
  return true;
}

}  // namespace casemix
