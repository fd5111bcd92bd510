/*
 * Converts rule kinds to and from their table names, and gives back the item name a rule row had
 * before the loader renamed it.
 */
#include "refdata/reference_types.h"

#include <array>
#include <cstddef>

#include "records/item_names.h"

namespace casemix {
namespace {

// Indexed by the kind's value.
constexpr std::array<std::string_view, 10> kRuleKindNames = {
    "DataItemInList",    "NestedDataItemInList", "DGVPInList",
    "NestedDGVPInList",  "True",                 "SumListValues",
    "SumDistinctValues", "RelDataItemInList",    "AllDataItemInList",
    "NextDataItemInList",
};

constexpr char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

// The position in kRuleKindNames becomes the enum value, so both must keep the same order:
// "sumlistvalues" matches index 5. `kind` is untouched when nothing matches.
bool ParseRuleKind(std::string_view text, RuleKind& kind) {
  for (size_t i = 0; i < kRuleKindNames.size(); ++i) {
    if (EqualIgnoringAsciiCase(text, kRuleKindNames[i])) {
      kind = static_cast<RuleKind>(i);
      return true;
    }
  }
  return false;
}

// The flag is needed because a row may itself have named the replacement item; such a name is
// returned unchanged.
std::string_view RuleCondition::TableItem() const {
  if (!item_renamed) return item;
  if (item == items::kDiagnosisCc) return items::kDiagnosis;
  if (item == items::kEpiDurArray) return items::kEpiDur;
  return item;
}

std::string_view RuleKindName(RuleKind kind) {
  const auto index = static_cast<size_t>(kind);
  // A value beyond the table gives an empty view.
  return index < kRuleKindNames.size() ? kRuleKindNames[index] : std::string_view();
}

}  // namespace casemix
