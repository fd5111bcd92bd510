/*
 * Groups each episode of a spell by crossing its investigation codes with its treatment codes and
 * keeping the smallest HRG that a passing trigger row gives. Build gathers the trigger maps, rule
 * context and validator; Group then takes each episode through the input checks, the pair walk,
 * the patient group step and the outcome, in that order. The steps communicate through the episode
 * record: "HRG" carries the candidate from one to the next, and the error list decides whether it
 * may stand. One failed episode makes the spell unsuccessful, but the episodes after it are still
 * grouped.
 */
#include "othermodes/em_processor.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "records/group_codes.h"
#include "records/item_names.h"
#include "trace/trace_names.h"
#include "trace/trace_step.h"

namespace casemix {
namespace {

constexpr std::string_view kChapter = "EM";
constexpr std::string_view kCombinationField = "Combination";

// Stand-ins for a side of the pairs that the attendance left out, so that a
// single investigation or treatment still forms a pair.
constexpr std::string_view kDefaultInvest = "24";
constexpr std::string_view kDefaultTreat = "99";

}  // namespace

// Writes the whole key again instead of extending `buffer_`, because the constructor leaves that
// buffer unfilled when the prefix alone is too long. The prefix takes 2 + investigation + 3 bytes,
// so a two-character investigation uses 7 of the 64 and a treatment of up to 57 still fits in
// place. `invest_` is only a view, so the caller's string must outlive the key.
std::string_view EMCombinationKey::LongKey(std::string_view treat) {
  long_key_.clear();
  long_key_.reserve(prefix_ + treat.size());
  long_key_.append(kInvestPrefix).append(invest_).append(kTreatPrefix).append(treat);
  return long_key_;
}

bool EMPatientGroupStep::Prepare(const ReferenceDatabase& database,
                                 const RuleContext& rules) {
  map_ = database.FindTriggerMap(kChapter, items::kAePatGroup);
  // Set only together with `map_`, so the null check on `map_` in Run covers both pointers.
  rules_ = map_ == nullptr ? nullptr : &rules;
  return map_ != nullptr;
}

bool EMPatientGroupStep::Run(EpisodeRecord& episode) const {
  if (map_ == nullptr || !episode.errors.empty()) return false;
  const std::string* hrg = episode.FindItem(items::kHrg);
  if (hrg == nullptr || hrg->empty()) return false;

  // A copy, because the rules evaluated below may add items to the record while this value is
  // still in use.
  const std::string group = episode.GetItem(items::kAePatGroup);
  const GateGroups* groups = ReferenceDatabase::FindTriggerGroups(*map_, group);
  std::optional<TriggerSelection> selected = rules_->SelectTrigger(
      episode, groups, /*dgvp=*/false, {kChapter, items::kAePatGroup, group});
  // A patient group never turns a found group into the error group.
  if (!selected || selected->row->hrg == codes::kErrorHrg) {
    if (selected) {
      if (TraceSink* trace = ActiveTrace()) {
        trace->Add(DecisionEvent(trace_decisions::kNotReplaced, *hrg,
                                 "a patient group never turns a group into UZ01Z"));
      }
    }
    return false;
  }
  // Traced before the write: `hrg` points into the record and could no longer give the old group
  // afterwards.
  if (TraceSink* trace = ActiveTrace()) {
    trace->Add(DecisionEvent(trace_decisions::kReplaced, selected->row->hrg,
                             "the patient group's row replaces " + *hrg));
  }
  episode.SetItem(items::kHrg, selected->row->hrg);
  return true;
}

const ModeNeeds& EMProcessor::Needs() const {
  // Built on the first call and shared by all EMProcessor objects. The trigger maps and validation
  // lists named here have to stay in step with the lookups and registrations in Build.
  static const ModeNeeds kNeeds = {
      {NeedKind::kTriggerMap, kChapter, kCombinationField},
      {NeedKind::kList, "Approach"},
      {NeedKind::kList, "Site"},
      {NeedKind::kTriggerMap, kChapter, items::kAePatGroup},
      {NeedKind::kValidationList, "Invest"},
      {NeedKind::kValidationList, "Treat"},
      {NeedKind::kValidationList, "Age"},
      {NeedKind::kValidationList, "AEPatGroup"},
  };
  return kNeeds;
}

// A false return can leave `prepared` partly filled and without a validator. RunInputStep
// dereferences the validator unchecked, so grouping must not run on the result of a failed build.
bool EMProcessor::Build(const ReferenceDatabase& database, EMPrepared& prepared) const {
  prepared.combination_map = database.FindTriggerMap(kChapter, kCombinationField);
  if (prepared.combination_map == nullptr) return false;
  if (!prepared.rules.Prepare(database)) return false;
  // The step stores the address of `prepared.rules`, so `prepared` has to stay where it is: a copy
  // or move would leave the step pointing at the old object's rules.
  if (!prepared.patient_group.Prepare(database, prepared.rules)) return false;

  // emplace destroys a validator kept from an earlier build, so its registrations do not pile up.
  EpisodeValidator& validator = prepared.validator.emplace(database);
  validator.Register(items::kInvest, "Invest", ValidationOptions::Optional());
  validator.Register(items::kTreat, "Treat", ValidationOptions::Optional());
  validator.Register(items::kAge, "Age");
  validator.Register(items::kAePatGroup, "AEPatGroup", ValidationOptions::Optional());
  return true;
}

ModeFieldLists EMProcessor::FieldLists() const {
  ModeFieldLists fields;
  fields.input_episode = {std::string(items::kAge), std::string(items::kAePatGroup),
                          std::string(items::kInvest), std::string(items::kTreat)};
  fields.output_episode = {std::string(items::kHrg)};
  return fields;
}

// Fills a one-sided gap before validating, so a default code passes through the same checks as a
// code that was sent. With no investigation and the treatment "02", Invest becomes {"24"} and the
// pair looked up later is "I 24+T 02".
bool EMProcessor::RunInputStep(EpisodeRecord& episode, const EMPrepared& prepared) {
  std::vector<std::string>& invest = episode.GetList(items::kInvest);
  std::vector<std::string>& treat = episode.GetList(items::kTreat);
  TraceSink* const trace = ActiveTrace();
  // With both sides missing no default is used; otherwise an empty attendance would be looked up
  // as the pair 24 and 99.
  if (invest.empty() && treat.empty()) {
    if (trace != nullptr) {
      constexpr std::string_view kNeeded = "an investigation or a treatment is needed";
      trace->Add(PlainCheckEvent(items::kInvest, 0, "", "blank", kNeeded));
      trace->Add(PlainCheckEvent(items::kTreat, 0, "", "blank", kNeeded));
    }
    episode.AddError(ErrorEntry::Positioned(items::kInvest, "", 0, kIsBlank, Section::kEpisode));
    episode.AddError(ErrorEntry::Positioned(items::kTreat, "", 0, kIsBlank, Section::kEpisode));
  } else if (invest.empty()) {
    invest.emplace_back(kDefaultInvest);
    if (trace != nullptr) {
      trace->Add(DecisionEvent(trace_decisions::kDefaulted, kDefaultInvest,
                               "Invest stands in for the missing investigation"));
    }
  } else if (treat.empty()) {
    treat.emplace_back(kDefaultTreat);
    if (trace != nullptr) {
      trace->Add(DecisionEvent(trace_decisions::kDefaulted, kDefaultTreat,
                               "Treat stands in for the missing treatment"));
    }
  }
  // Also runs after the two blank errors, so the other items are still checked.
  return prepared.validator->Validate(episode);
}

// Expects "HRG" to be empty on entry, as Group makes sure. Pairs are walked investigation by
// investigation, which settles ties: if they give VB08Z, VB05Z and VB05Z in turn, the second
// replaces the first and the third changes nothing, so the second pair is the one recorded.
void EMProcessor::RunCombinationStep(EpisodeRecord& episode, const EMPrepared& prepared) {
  // Copies: rule evaluation may add items to the record while we walk.
  const std::vector<std::string> invest = episode.GetList(items::kInvest);
  const std::vector<std::string> treat = episode.GetList(items::kTreat);
  for (const std::string& i : invest) {
    // The key of each pair is built in place; "I " and the investigation
    // are written once per investigation.
    EMCombinationKey key(i);
    for (const std::string& t : treat) {
      const std::string_view pair = key.With(t);
      const GateGroups* groups =
          ReferenceDatabase::FindTriggerGroups(*prepared.combination_map, pair);
      std::optional<TriggerSelection> selected = prepared.rules.SelectTrigger(
          episode, groups, /*dgvp=*/false, {kChapter, kCombinationField, pair});
      if (!selected) continue;
      const std::string& row_hrg = selected->row->hrg;
      // Fetched after the rules of this pair have run, since they may add items to the record.
      std::string& hrg = episode.GetItem(items::kHrg);
      // Strictly smaller only: among equal HRGs the first pair found stays.
      if (hrg.empty() || row_hrg < hrg) {
        if (TraceSink* trace = ActiveTrace()) {
          trace->Add(DecisionEvent(trace_decisions::kPairKept, row_hrg,
                                   hrg.empty() ? "the first pair with a row"
                                               : "smaller than " + hrg + ", byte by byte"));
        }
        hrg = row_hrg;
        // Written together with the HRG, so both name the pair that gave it. A later replacement
        // by the patient group step leaves them as they are.
        episode.SetItem(items::kPinv, i);
        episode.SetItem(items::kPtre, t);
      } else if (TraceSink* trace = ActiveTrace()) {
        trace->Add(DecisionEvent(trace_decisions::kNotReplaced, hrg,
                                 row_hrg + " is not smaller, byte by byte"));
      }
    }
  }
}

// The return value does not tell whether grouping worked; failures show in the success flags and
// the error HRG. A spell without episodes counts as successful.
bool EMProcessor::Group(SpellRecord& spell, const EMPrepared& prepared) const {
  namespace steps = trace_steps;
  TraceSink* const trace = ActiveTrace();
  bool spell_success = true;
  for (size_t e = 0; e < spell.episodes.size(); ++e) {
    EpisodeRecord& episode = spell.episodes[e];
    const RecordScope record(trace, episode, e + 1);
    bool input_ok = false;
    {
      // The inner block ends this step's scope before the next step opens its own.
      const StepScope step(trace, episode, steps::kInputChecks);
      input_ok = RunInputStep(episode, prepared);
    }
    if (input_ok) {
      {
        const StepScope step(trace, episode, steps::kPairs);
        // An "HRG" that came with the request is not a group we found: left
        // in place it would beat every larger row and be answered as the
        // result.
        episode.SetItem(items::kHrg, "");
        RunCombinationStep(episode, prepared);
      }
      const StepScope step(trace, episode, steps::kPatientGroup);
      // The result is not needed, because the outcome below reads "HRG" from the record whether or
      // not it was replaced.
      prepared.patient_group.Run(episode);
    }
    const StepScope step(trace, episode, steps::kEpisodeOutcome);
    std::string& hrg = episode.GetItem(items::kHrg);
    // After failed input checks "HRG" was not cleared and may still hold a value from the request,
    // so a non-empty HRG alone is not proof of a group.
    if (!hrg.empty() && episode.errors.empty()) {
      if (trace != nullptr) {
        trace->Add(DecisionEvent(trace_decisions::kGrouped, "true",
                                 "a pair gave an HRG and the episode has no errors"));
      }
      episode.SetSuccess(true);
    } else {
      if (trace != nullptr) {
        trace->Add(DecisionEvent(trace_decisions::kFailed, "false",
                                 !episode.errors.empty() ? "the episode has errors"
                                                         : "no pair gave an HRG"));
      }
      hrg = std::string(codes::kErrorHrg);
      spell_success = false;
    }
  }
  spell.SetSuccess(spell_success);
  return true;
}

}  // namespace casemix
