// The rows the reference database holds: code lists, validation lists, rule
// definitions, trigger tables and procedure combinations.
//
// All of these are owned by a ReferenceDatabase. Pointers between them (a
// condition's list, a row's rules) and every pointer a mode keeps point into
// that database and stay valid until it is loaded again or destroyed.
// Read-only after loading, so safe to share between threads for reading.
// Evaluation of rules lives in the rule engine, above this layer.
#ifndef CASEMIX_REFDATA_REFERENCE_TYPES_H_
#define CASEMIX_REFDATA_REFERENCE_TYPES_H_

#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "records/field_type_table.h"
#include "records/item_slot.h"
#include "refdata/flat_text_map.h"

namespace casemix {

// A named code list: code -> signed value (-1 where the table gave none).
class ReferenceList {
 public:
  // The value stored with `code`, or null when `code` is not in the list.
  const int32_t* Find(std::string_view code) const { return values_.Find(code); }
  bool Contains(std::string_view code) const { return values_.Contains(code); }
  size_t size() const { return values_.size(); }

  // Loader use: a later value for the same code replaces the earlier one.
  void Set(std::string_view code, int32_t value) { values_.Set(code, value); }

 private:
  FlatTextMap<int32_t> values_;
};

// A named set of valid codes.
class ValidationList {
 public:
  bool Contains(std::string_view code) const { return codes_.Contains(code); }
  size_t size() const { return codes_.size(); }
  void Add(std::string_view code) { codes_.Insert(code); }

 private:
  FlatTextSet codes_;
};

// The ten kinds of condition. Values are those of the rule table.
enum class RuleKind : int32_t {
  kDataItemInList = 0,
  kNestedDataItemInList = 1,
  kDgvpInList = 2,         // accepted by the loader; cannot be evaluated
  kNestedDgvpInList = 3,   // accepted by the loader; cannot be evaluated
  kTrue = 4,
  kSumListValues = 5,
  kSumDistinctValues = 6,
  kRelDataItemInList = 7,
  kAllDataItemInList = 8,
  kNextDataItemInList = 9,
};

// The kind named by `text`, ignoring letter case (the same length is
// required); false when `text` names no kind.
bool ParseRuleKind(std::string_view text, RuleKind& kind);
// The rule table's name of `kind` ("DataItemInList", ...).
std::string_view RuleKindName(RuleKind kind);

struct RuleCondition {
  RuleKind kind = RuleKind::kTrue;
  std::string item;                     // after the loader's renames
  const ReferenceList* list = nullptr;  // none for "Default" or an empty cell
  int32_t start_pos = 1;                // first position, counting from 1
  int32_t end_pos = 1;                  // last position, inclusive
  int16_t threshold = 0;
  // The field type of `item`, looked up once when the row is loaded.
  FieldType item_type = FieldType::kUnknown;
  // The slot of `item`, looked up with its field type; kNoItemSlot when it
  // has none (the rules then find the item by its name).
  ItemSlot item_slot = kNoItemSlot;
};

// An ordered list of conditions; all must hold. Referred to, never copied.
struct Rule {
  std::string name;
  std::vector<RuleCondition> conditions;
};

struct TriggerRow {
  std::string hrg;         // never empty
  std::string error_code;  // often empty, otherwise e.g. "UZ13"
  const Rule* trigger_rule = nullptr;
};

// The trigger rows and gate groups a database loads come from its arena,
// one value's groups and their rows side by side; ones built elsewhere use
// the default heap.
using TriggerRows = std::pmr::vector<TriggerRow>;

// Consecutive rows of one trigger value that share a gate rule.
struct GateGroup {
  const Rule* gate_rule = nullptr;
  TriggerRows rows;
};

using GateGroups = std::pmr::vector<GateGroup>;

// Trigger value -> its gate groups, in file order.
using TriggerMap = FlatTextMap<GateGroups>;

struct CombinationRow {
  std::string replacement_code;
  const Rule* rule = nullptr;
};

using CombinationRows = std::vector<CombinationRow>;

}  // namespace casemix

#endif  // CASEMIX_REFDATA_REFERENCE_TYPES_H_
