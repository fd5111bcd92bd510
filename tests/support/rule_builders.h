// Small builders for the rule engine tests: records, lists and conditions
// written inline in a case table.
#ifndef CASEMIX_TESTS_SUPPORT_RULE_BUILDERS_H_
#define CASEMIX_TESTS_SUPPORT_RULE_BUILDERS_H_

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "records/episode_record.h"
#include "support/records.h"
#include "records/field_type_table.h"
#include "refdata/reference_types.h"

namespace casemix::test {

inline ReferenceList MakeList(
    std::initializer_list<std::pair<const char*, int32_t>> codes) {
  ReferenceList list;
  for (const auto& [code, value] : codes) list.Set(code, value);
  return list;
}

// A condition as the loader makes it, with the item's field type and slot
// looked up.
inline RuleCondition MakeCondition(RuleKind kind, std::string item,
                                   const ReferenceList* list,
                                   int32_t start_pos = 1, int32_t end_pos = 99,
                                   int16_t threshold = 0) {
  RuleCondition condition;
  condition.kind = kind;
  condition.item_type = LookupFieldType(item);
  condition.item_slot = FindItemSlot(item);
  condition.item = std::move(item);
  condition.list = list;
  condition.start_pos = start_pos;
  condition.end_pos = end_pos;
  condition.threshold = threshold;
  return condition;
}

}  // namespace casemix::test

#endif  // CASEMIX_TESTS_SUPPORT_RULE_BUILDERS_H_
