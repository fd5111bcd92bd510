#include "othermodes/em_processor.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "records/group_codes.h"
#include "records/item_names.h"

namespace casemix {
namespace {

constexpr std::string_view kChapter = "EM";
constexpr std::string_view kCombinationField = "Combination";


// Stand-ins for a side of the pairs that the attendance left out, so that a
// single investigation or treatment still forms a pair.
constexpr std::string_view kDefaultInvest = "24";
constexpr std::string_view kDefaultTreat = "99";

}  // namespace

std::string EMCombinationKey(std::string_view invest, std::string_view treat) {
  std::string key;
  key.reserve(invest.size() + treat.size() + 5);
  key.append("I ").append(invest).append("+T ").append(treat);
  return key;
}

namespace {

// EMCombinationKey without touching the heap for realistic codes.
class CombinationKeyBuffer {
 public:
  explicit CombinationKeyBuffer(std::string_view invest) : invest_(invest) {
    prefix_ = kInvestPrefix.size() + invest.size() + kTreatPrefix.size();
    if (prefix_ > sizeof(buffer_)) return;
    char* out = std::copy(kInvestPrefix.begin(), kInvestPrefix.end(), buffer_);
    out = std::copy(invest.begin(), invest.end(), out);
    std::copy(kTreatPrefix.begin(), kTreatPrefix.end(), out);
  }

  // The key of (investigation, `treat`); valid until the next call.
  std::string_view With(std::string_view treat) {
    if (prefix_ + treat.size() > sizeof(buffer_)) {
      long_key_ = EMCombinationKey(invest_, treat);
      return long_key_;
    }
    std::copy(treat.begin(), treat.end(), buffer_ + prefix_);
    return std::string_view(buffer_, prefix_ + treat.size());
  }

 private:
  static constexpr std::string_view kInvestPrefix = "I ";
  static constexpr std::string_view kTreatPrefix = "+T ";
  std::string_view invest_;
  size_t prefix_ = 0;
  char buffer_[64];
  std::string long_key_;
};

}  // namespace

bool EMPatientGroupStep::Prepare(const ReferenceDatabase& database,
                                 const RuleContext& rules) {
  Reset();
  const TriggerMap* map = database.FindTriggerMap(kChapter, items::kAePatGroup);
  if (map == nullptr) return false;
  rules_ = &rules;
  map_ = map;
  return true;
}

void EMPatientGroupStep::Reset() {
  rules_ = nullptr;
  map_ = nullptr;
}

bool EMPatientGroupStep::Run(EpisodeRecord& episode) const {
  if (map_ == nullptr || !episode.errors.empty()) return false;
  const std::string* hrg = episode.FindItem(items::kHrg);
  if (hrg == nullptr || hrg->empty()) return false;

  const std::string group = episode.GetItem(items::kAePatGroup);
  const GateGroups* groups = ReferenceDatabase::FindTriggerGroups(*map_, group);
  if (groups == nullptr) return false;
  std::optional<TriggerSelection> selected =
      rules_->SelectTrigger(episode, groups, /*dgvp=*/false);
  // A patient group never turns a found group into the error group.
  if (!selected || selected->row->hrg == codes::kErrorHrg) return false;
  episode.SetItem(items::kHrg, selected->row->hrg);
  return true;
}

void EMProcessor::Reset() {
  fields_.Clear();
  validator_.reset();
  rules_.SetLists(nullptr, nullptr);
  combination_map_ = nullptr;
  patient_group_.Reset();
}

bool EMProcessor::IsPrepared() const {
  return validator_ != nullptr && combination_map_ != nullptr &&
         patient_group_.IsPrepared();
}

bool EMProcessor::Prepare(const ReferenceDatabase& database) {
  // A failed preparation must leave nothing pointing into older tables.
  Reset();
  const TriggerMap* combinations =
      database.FindTriggerMap(kChapter, kCombinationField);
  if (combinations == nullptr) return false;
  if (!rules_.Prepare(database)) return false;
  if (!patient_group_.Prepare(database, rules_)) {
    rules_.SetLists(nullptr, nullptr);
    return false;
  }

  auto validator = std::make_unique<EpisodeValidator>(database);
  validator->Register(items::kInvest, "Invest", /*optional=*/true);
  validator->Register(items::kTreat, "Treat", /*optional=*/true);
  validator->Register(items::kAge, "Age", /*optional=*/false);
  validator->Register(items::kAePatGroup, "AEPatGroup", /*optional=*/true);

  combination_map_ = combinations;
  validator_ = std::move(validator);
  fields_.input_episode = {std::string(items::kAge), std::string(items::kAePatGroup),
                           std::string(items::kInvest), std::string(items::kTreat)};
  fields_.output_episode = {std::string(items::kHrg)};
  return true;
}

bool EMProcessor::RunInputStep(EpisodeRecord& episode) const {
  std::vector<std::string>& invest = episode.GetList(items::kInvest);
  std::vector<std::string>& treat = episode.GetList(items::kTreat);
  if (invest.empty() && treat.empty()) {
    episode.AddError(ErrorEntry::Positioned(items::kInvest, "", 0, kIsBlank, Section::kEpisode));
    episode.AddError(ErrorEntry::Positioned(items::kTreat, "", 0, kIsBlank, Section::kEpisode));
  } else if (invest.empty()) {
    invest.emplace_back(kDefaultInvest);
  } else if (treat.empty()) {
    treat.emplace_back(kDefaultTreat);
  }
  return validator_->Validate(episode);
}

void EMProcessor::RunCombinationStep(EpisodeRecord& episode) const {
  // Copies: rule evaluation may add items to the record while we walk.
  const std::vector<std::string> invest = episode.GetList(items::kInvest);
  const std::vector<std::string> treat = episode.GetList(items::kTreat);
  for (const std::string& i : invest) {
    // The key of each pair is built in place; "I " and the investigation
    // are written once per investigation.
    CombinationKeyBuffer key(i);
    for (const std::string& t : treat) {
      const GateGroups* groups =
          ReferenceDatabase::FindTriggerGroups(*combination_map_, key.With(t));
      if (groups == nullptr) continue;
      std::optional<TriggerSelection> selected =
          rules_.SelectTrigger(episode, groups, /*dgvp=*/false);
      if (!selected) continue;
      const std::string& row_hrg = selected->row->hrg;
      std::string& hrg = episode.GetItem(items::kHrg);
      // Strictly smaller only: among equal HRGs the first pair found stays.
      if (hrg.empty() || row_hrg < hrg) {
        hrg = row_hrg;
        episode.SetItem(items::kPinv, i);
        episode.SetItem(items::kPtre, t);
      }
    }
  }
}

bool EMProcessor::Process(SpellRecord& spell) {
  if (!IsPrepared()) {
    spell.AddError(ErrorEntry::Custom(items::kPlugin, kNotPreparedMessage));
    return false;
  }
  bool spell_success = true;
  for (EpisodeRecord& episode : spell.episodes) {
    if (RunInputStep(episode)) {
      // An "HRG" that came with the request is not a group we found: left in
      // place it would beat every larger row and be answered as the result.
      episode.SetItem(items::kHrg, "");
      RunCombinationStep(episode);
      patient_group_.Run(episode);
    }
    std::string& hrg = episode.GetItem(items::kHrg);
    if (!hrg.empty() && episode.errors.empty()) {
      episode.SetSuccess(true);
    } else {
      hrg = std::string(codes::kErrorHrg);
      spell_success = false;
    }
  }
  spell.SetSuccess(spell_success);
  return true;
}

}  // namespace casemix
