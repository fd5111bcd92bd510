/*
 * Runs a fixed chain of steps over the episodes of a spell and turns their findings into an HRG,
 * an alternative HRG and a success flag. Build fills one NACPrepared, and Group passes it
 * unchanged to ProcessEpisode for one episode after another. ProcessEpisode hands the steps
 * nothing but the EpisodeRecord, so they communicate through its named items and lists, and the
 * order of the calls is part of the logic. A failed check does not stop the chain: the outcome
 * block at the end overwrites the HRG instead.
 */
#include "othermodes/nac_processor.h"

#include <string>
#include <vector>

#include "records/group_codes.h"
#include "records/item_names.h"
#include "records/text_number.h"
#include "trace/trace_names.h"
#include "trace/trace_step.h"

namespace casemix {
// The validation entries carry the list names that Build registers, so the two have to change
// together. A trigger map entry names a chapter and then its trigger field. The table is built on
// the first call, and the returned reference stays valid afterwards.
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
  // The procedure list is the only item registered as optional; the five above use the default
  // options.
  validator.Register(items::kProcedure, "OPCS", ValidationOptions::Optional());

  RuleContext& rules = prepared.rules;
  ApproachSiteLists& lists = prepared.lists;
  // The lists and rules come first because the later Prepare calls take them by reference. The
  // unbundling step keeps their addresses, so `prepared` must stay where it is once this has run.
  // The chain stops at the first failure: when the unbundling fails, the palliative care step and
  // those after it are not prepared.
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
  // Working values that ProcessEpisode also writes, such as kEpiDur and kProcedureOld, are not
  // listed as output.
  fields.output_episode = {std::string(items::kHrg), std::string(items::kGroupingMethodFlag),
                           std::string(items::kDgvp), std::string(items::kAltHrg),
                           std::string(items::kUnbundledHrg)};
  return fields;
}

bool NACProcessor::RunInputStep(EpisodeRecord& episode, const NACPrepared& prepared) {
  // Called for the side effect only: GetList creates a list that is absent.
  episode.GetList(items::kDiagnosis);
  episode.GetList(items::kDiagnosisCc);
  // Codes are checked and looked up in upper case, however they were sent.
  for (std::string& code : episode.GetList(items::kProcedure)) {
    UpperCaseAscii(code);
  }
  return prepared.validator->Validate(episode);
}

bool NACProcessor::ProcessEpisode(EpisodeRecord& episode, const NACPrepared& prepared,
                                  TraceSink* trace) {
  namespace steps = trace_steps;
  bool input_ok = false;
  {
    const StepScope step(trace, episode, steps::kInputChecks);
    // Stays false until the last lines of this method, so a RuleError thrown by a step leaves the
    // episode marked as failed.
    episode.SetSuccess(false);
    // What the procedure chapter and the unbundling find is ours to write:
    // sent with the request, a "ProcHRG" would be answered as the group and
    // unbundled HRGs would be answered beside the ones found.
    episode.EraseItem(items::kProcHrg);
    episode.EraseList(items::kUnbundledHrg);
    input_ok = RunInputStep(episode, prepared);
  }
  {
    const StepScope step(trace, episode, steps::kArrivedCodes);
    // The list as it arrived, for rules that read the "Old" copy and for the
    // alternative HRG step, which puts it back.
    const std::vector<std::string>& codes = episode.GetList(items::kProcedure);
    // Copied after RunInputStep, so the codes are already in upper case, and before the
    // combination step can work on the list.
    episode.GetList(items::kProcedureOld) = codes;
    episode.SetItem(items::kEpiDur, "0");
  }

  // Wraps a step in its own trace scope, which closes when the step returns, and passes on the
  // step's result.
  const auto run = [&](std::string_view name, const auto& step) {
    const StepScope scope(trace, episode, name);
    return step.Run(episode);
  };
  run(steps::kCombination, prepared.combination);
  // The one step result that is kept: false fails the episode below even when no error entry was
  // added. The alternative HRG step has to stay last, because it puts the arrived codes back.
  const bool unbundling_ok = run(steps::kUnbundling, prepared.unbundling);
  run(steps::kPalliativeCare, prepared.palliative_care);
  run(steps::kProcedureChapter, prepared.procedure_chapter);
  run(steps::kHrgSelection, prepared.hrg_selection);
  run(steps::kAlternativeHrg, prepared.alternative_hrg);

  const StepScope step(trace, episode, steps::kEpisodeOutcome);
  bool episode_ok = true;
  if (!input_ok || !unbundling_ok) {
    episode.SetItem(items::kHrg, codes::kErrorHrg);
    episode.SetItem(items::kGroupingMethodFlag, codes::kErrorMethodFlag);
    episode_ok = false;
  }
  // Tests the item and not the flags, so an error HRG chosen by a step blanks the alternative HRG
  // too, not just one set right above.
  if (episode.ItemOrEmpty(items::kHrg) == codes::kErrorHrg) {
    episode.SetItem(items::kAltHrg, "");
  }
  // An episode forced to "UZ01Z" has failed even when the row that failed
  // it (an unbundled "UZ01Z" without UZ05/UZ06) left no error entry.
  if (!episode.errors.empty()) episode_ok = false;
  // Collects the causes, joined by "; ". Failed input checks that also left an error entry give
  // "the input checks failed; the episode has errors". The text stays empty exactly when the
  // episode is grouped.
  if (trace != nullptr) {
    std::string because;
    if (!input_ok) because = "the input checks failed";
    if (!unbundling_ok) {
      because += std::string(because.empty() ? "" : "; ") +
                 "an unbundled HRG is UZ01Z (or the step is not prepared)";
    }
    if (!episode.errors.empty()) {
      because += std::string(because.empty() ? "" : "; ") + "the episode has errors";
    }
    trace->Add(DecisionEvent(episode_ok ? trace_decisions::kGrouped : trace_decisions::kFailed,
                             episode_ok ? "true" : "false", because));
  }
  episode.SetSuccess(episode_ok);
  return episode_ok;
}

// The return value is true even when episodes fail; callers read the outcome from the spell's
// success.
bool NACProcessor::Group(SpellRecord& spell, const NACPrepared& prepared) const {
  TraceSink* const trace = ActiveTrace();
  spell.SetSuccess(false);
  if (spell.episodes.empty()) return true;
  bool spell_ok = true;
  for (size_t e = 0; e < spell.episodes.size(); ++e) {
    const RecordScope record(trace, spell.episodes[e], e + 1);
    // A failure does not end the loop: if the second of three episodes fails, the third is still
    // grouped and the spell ends as failed.
    if (!ProcessEpisode(spell.episodes[e], prepared, trace)) spell_ok = false;
  }
  spell.SetSuccess(spell_ok);
  return true;
}

}  // namespace casemix
