#include "othermodes/nac_processor.h"

#include <string>
#include <vector>

#include "records/group_codes.h"
#include "records/item_names.h"
#include "records/text_number.h"

namespace casemix {
const ModeNeeds& NACProcessor::Needs() const {
  static const ModeNeeds kNeeds = {
      {NeedKind::kValidationList, "Age"},
      {NeedKind::kValidationList, "SEX"},
      {NeedKind::kValidationList, "MAINSPEF"},
      {NeedKind::kValidationList, "TRETSPEF"},
      {NeedKind::kValidationList, "FIRSTATT"},
      {NeedKind::kValidationList, "OPCS"},
      {NeedKind::kList, "Approach"},
      {NeedKind::kList, "Site"},
      {NeedKind::kTriggerMap, "Uassess", "OPCS"},
      {NeedKind::kTriggerMap, "UChem1", "OPCS"},
      {NeedKind::kTriggerMap, "UChem2", "OPCS"},
      {NeedKind::kTriggerMap, "UDrugs", "OPCS"},
      {NeedKind::kTriggerMap, "URad", "OPCS"},
      {NeedKind::kTriggerMap, "URadiot1", "OPCS"},
      {NeedKind::kTriggerMap, "URadiot2", "OPCS"},
      {NeedKind::kTriggerMap, "Urehab", "OPCS"},
      {NeedKind::kTriggerMap, "URenal", "OPCS"},
      {NeedKind::kTriggerMap, "USPC2", "TRETSPEF"},
      {NeedKind::kTriggerMap, "Core1", "OPCS"},
      {NeedKind::kList, "ProcHier"},
      {NeedKind::kTriggerMap, "Core5", "Default"},
      {NeedKind::kTriggerMap, "Core6", "MAINSPEF"},
  };
  return kNeeds;
}

bool NACProcessor::Build(const ReferenceDatabase& database, NACPrepared& prepared) const {
  EpisodeValidator& validator = prepared.validator.emplace(database);
  validator.Register(items::kAge, "Age");
  validator.Register(items::kSex, "SEX");
  validator.Register(items::kMainSpef, "MAINSPEF");
  validator.Register(items::kTretSpef, "TRETSPEF");
  validator.Register(items::kFirstAtt, "FIRSTATT");
  validator.Register(items::kProcedure, "OPCS", ValidationOptions::Optional());

  RuleContext& rules = prepared.rules;
  ApproachSiteLists& lists = prepared.lists;
  return lists.Prepare(database) && rules.Prepare(database) &&
         prepared.combination.Prepare(database, rules, lists) &&
         prepared.unbundling.Prepare(database, rules, lists) &&
         prepared.palliative_care.Prepare(database, rules) &&
         prepared.procedure_chapter.Prepare(database, rules) &&
         prepared.hrg_selection.Prepare(database, rules) &&
         prepared.alternative_hrg.Prepare(database, rules);
}

ModeFieldLists NACProcessor::FieldLists() const {
  ModeFieldLists fields;
  fields.input_episode = {std::string(items::kAge),      std::string(items::kSex),
                          std::string(items::kMainSpef), std::string(items::kTretSpef),
                          std::string(items::kFirstAtt), std::string(items::kProcedure)};
  fields.output_episode = {std::string(items::kHrg), std::string(items::kGroupingMethodFlag),
                           std::string(items::kDgvp), std::string(items::kAltHrg),
                           std::string(items::kUnbundledHrg)};
  return fields;
}

bool NACProcessor::RunInputStep(EpisodeRecord& episode, const NACPrepared& prepared) {
  episode.GetList(items::kDiagnosis);
  episode.GetList(items::kDiagnosisCc);
  // Codes are checked and looked up in upper case, however they were sent.
  for (std::string& code : episode.GetList(items::kProcedure)) {
    UpperCaseAscii(code);
  }
  return prepared.validator->Validate(episode);
}

bool NACProcessor::ProcessEpisode(EpisodeRecord& episode, const NACPrepared& prepared) {
  episode.SetSuccess(false);
  // What the procedure chapter and the unbundling find is ours to write:
  // sent with the request, a "ProcHRG" would be answered as the group and
  // unbundled HRGs would be answered beside the ones found.
  episode.EraseItem(items::kProcHrg);
  episode.EraseList(items::kUnbundledHrg);

  const bool input_ok = RunInputStep(episode, prepared);
  // The list as it arrived, for rules that read the "Old" copy and for the
  // alternative HRG step, which puts it back.
  const std::vector<std::string>& codes = episode.GetList(items::kProcedure);
  episode.GetList(items::kProcedureOld) = codes;
  episode.SetItem(items::kEpiDur, "0");

  prepared.combination.Run(episode);
  const bool unbundling_ok = prepared.unbundling.Run(episode);
  prepared.palliative_care.Run(episode);
  prepared.procedure_chapter.Run(episode);
  prepared.hrg_selection.Run(episode);
  prepared.alternative_hrg.Run(episode);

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

bool NACProcessor::Group(SpellRecord& spell, const NACPrepared& prepared) const {
  spell.SetSuccess(false);
  if (spell.episodes.empty()) return true;
  bool spell_ok = true;
  for (EpisodeRecord& episode : spell.episodes) {
    if (!ProcessEpisode(episode, prepared)) spell_ok = false;
  }
  spell.SetSuccess(spell_ok);
  return true;
}

}  // namespace casemix
