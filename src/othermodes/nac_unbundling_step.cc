#include "othermodes/nac_unbundling_step.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "records/item_names.h"

namespace casemix {

bool NACUnbundlingStep::Prepare(const ReferenceDatabase& database,
                                const RuleContext& rules,
                                const ApproachSiteLists& lists) {
  Reset();
  std::vector<UnbundlingChapter> chapters;
  for (std::string_view name : kChapters) {
    UnbundlingChapter chapter;
    if (!FindProcedureChapter(database, name, chapter)) return false;
    chapters.push_back(chapter);
  }
  size_t listings = 0;
  for (const UnbundlingChapter& chapter : chapters) listings += chapter.map->size();
  listed_codes_.Reserve(listings);
  for (const UnbundlingChapter& chapter : chapters) {
    for (const auto& entry : *chapter.map) listed_codes_.Insert(entry.key);
  }
  chapters_ = std::move(chapters);
  rules_ = &rules;
  lists_ = &lists;
  return true;
}

void NACUnbundlingStep::Reset() {
  chapters_.clear();
  listed_codes_.Clear();
  rules_ = nullptr;
  lists_ = nullptr;
}

bool NACUnbundlingStep::Run(EpisodeRecord& record) const {
  if (!prepared() || rules_ == nullptr || lists_ == nullptr) return false;
  bool result = true;
  // Matches blank codes but never change the list's length, so the walk by
  // index stays valid and later positions keep their meaning.
  const std::vector<std::string>& codes = record.GetList(items::kProcedure);
  record.SetItem(items::kGateTriggerField, items::kProcedure);
  for (size_t pos = 0; pos < codes.size(); ++pos) {
    if (codes[pos].empty()) continue;
    const auto position = static_cast<int32_t>(pos);
    SetGateItems(record, items::kProcedure, position);
    // One chapter decides for the code: at most one unbundled HRG each.
    // A code no chapter lists matches nowhere.
    if (!listed_codes_.Contains(codes[pos])) continue;
    if (UnbundleProcedure(record, *rules_, *lists_, chapters_, position,
                          ProcedureErrors::kReport) ==
        UnbundlingOutcome::kFailed) {
      result = false;
    }
  }
  return result;
}

}  // namespace casemix
