#include "refdata/reference_database.h"

// Placeholder until the table loaders land.
namespace casemix {

std::string_view TableFileName(TableId table) {
  static constexpr std::string_view kNames[kTableCount] = {
      "ValidationLists.csv.enc", "Lists.csv.enc", "RuleDefs.csv.enc",
      "TriggerAndRulesToHrg.csv.enc", "Combination.csv.enc", "Code.csv.enc"};
  return kNames[static_cast<size_t>(table)];
}

bool ReferenceDatabase::Load(std::string_view, std::string_view) { return false; }
void ReferenceDatabase::LoadTable(TableId, RowSource&) {}
const ReferenceList* ReferenceDatabase::FindList(std::string_view name) const { return FindText(lists_, name); }
const ValidationList* ReferenceDatabase::FindValidationList(std::string_view name) const { return FindText(validation_lists_, name); }
const Rule* ReferenceDatabase::FindRule(std::string_view name) const { return FindText(rules_, name); }
const TriggerMap* ReferenceDatabase::FindTriggerMap(std::string_view chapter, std::string_view field) const {
  const TextMap<TriggerMap>* fields = FindText(triggers_, chapter);
  return fields ? FindText(*fields, field) : nullptr;
}
const GateGroups* ReferenceDatabase::FindTriggerGroups(const TriggerMap& map, std::string_view value) { return FindText(map, value); }
const CombinationRows* ReferenceDatabase::FindCombinations(std::string_view procedure) const { return FindText(combinations_, procedure); }

}  // namespace casemix
