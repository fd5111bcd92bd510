// A folder of tiny tables that meets every need of every mode with one row
// per need, for tests that then damage one thing.
#ifndef CASEMIX_TESTS_SUPPORT_COMPLETE_TABLES_H_
#define CASEMIX_TESTS_SUPPORT_COMPLETE_TABLES_H_

#include <array>
#include <string>

#include "refdata/table_layout.h"
#include "support/mode_needs.h"
#include "support/table_writer.h"

namespace casemix::test {

// The rows of each table, by TableId (no header lines).
inline std::array<Rows, kTableCount> RowsMeetingEveryNeed() {
  std::array<Rows, kTableCount> tables;
  auto rows = [&tables](TableId table) -> Rows& { return tables[static_cast<size_t>(table)]; };
  rows(TableId::kRuleDefs) = {{"Always", "True", "", "", "", "", "Default"}};
  for (const NamedNeed& named : AllModeNeeds()) {
    const ModeNeed& need = named.need;
    const std::string name(need.name);
    switch (need.kind) {
      case NeedKind::kValidationList:
        rows(TableId::kValidationLists).push_back({name, "X1"});
        break;
      case NeedKind::kList:
        rows(TableId::kLists).push_back({name, "X1", "1"});
        break;
      case NeedKind::kTriggerMap:
      case NeedKind::kFixedTrigger:
        rows(TableId::kTriggerAndRulesToHrg)
            .push_back({name, std::string(need.field),
                        need.value.empty() ? "X1" : std::string(need.value), "Always", "AB12C", "",
                        "Always", ""});
        break;
    }
  }
  rows(TableId::kCombination) = {{"H221", "Always", "H22A"}};
  rows(TableId::kCode) = {{"HRG6", "Error", "UZ01", "Invalid Primary Diagnosis"}};
  return tables;
}

// Writes `tables` into `folder`, enciphered with `key`.
inline void WriteTables(const TableFolder& folder, const std::array<Rows, kTableCount>& tables,
                        std::string_view key = DefaultTableKey()) {
  for (size_t i = 0; i < kTableCount; ++i) folder.Write(static_cast<TableId>(i), tables[i], key);
}

}  // namespace casemix::test

#endif  // CASEMIX_TESTS_SUPPORT_COMPLETE_TABLES_H_
