// The rows the reference database holds: code lists, validation lists, rule
// definitions, trigger tables and procedure combinations.
//
// All of these are owned by a ReferenceDatabase. Pointers between them (a
// condition's list, a row's rules) and every pointer a mode keeps point into
// that database and stay valid until it is loaded again or destroyed.
//
// Every row a grouping trace can name keeps the line it begins on in the
// deciphered table, counting from 1 as "casemix tables decrypt" writes the
// table (the header line of the trigger and combination tables counts): a
// list's and a validation list's codes, a rule's conditions, the trigger and
// combination rows. A line of 0 means the row came from a source that does
// not count lines.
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

// One code of a list: its value and the line of the row that gave it.
struct ListEntry {
  int32_t value = -1;
  uint32_t line = 0;
};

// A named code list: code -> signed value (-1 where the table gave none).
class ReferenceList {
 public:
  // The value stored with `code`, or null when `code` is not in the list.
  const int32_t* Find(std::string_view code) const {
    const ListEntry* entry = entries_.Find(code);
    return entry ? &entry->value : nullptr;
  }
  // The entry of `code` (its value and line), or null.
  const ListEntry* FindEntry(std::string_view code) const { return entries_.Find(code); }
  bool Contains(std::string_view code) const { return entries_.Contains(code); }
  size_t size() const { return entries_.size(); }
  // The list's name in the Lists table.
  const std::string& name() const { return name_; }

  // Loader use: a later row for the same code replaces the earlier one's
  // value and line.
  void Set(std::string_view code, int32_t value, uint32_t line = 0) {
    entries_.Set(code, ListEntry{value, line});
  }
  void SetName(std::string_view name) { name_ = std::string(name); }

 private:
  FlatTextMap<ListEntry> entries_;
  std::string name_;
};

// A named set of valid codes, each with the line of its first row (a
// repeated row has no effect). The codes the checks look up stay a set of
// their own, as small as a set is; the lines, which only a trace reads, are
// kept beside it.
class ValidationList {
 public:
  bool Contains(std::string_view code) const { return codes_.Contains(code); }
  // The line of `code`'s row, or 0 when the list does not hold it (or its
  // source counted no lines).
  uint32_t Line(std::string_view code) const {
    const uint32_t* line = lines_.Find(code);
    return line ? *line : 0;
  }
  size_t size() const { return codes_.size(); }
  // The list's name in the ValidationLists table.
  const std::string& name() const { return name_; }
  void Add(std::string_view code, uint32_t line = 0) {
    codes_.Insert(code);
    if (line == 0) return;
    uint32_t& held = lines_.FindOrInsert(code);
    if (held == 0) held = line;
  }
  void SetName(std::string_view name) { name_ = std::string(name); }

 private:
  FlatTextSet codes_;
  FlatTextMap<uint32_t> lines_;
  std::string name_;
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
  // True when the loader renamed the table's item ("Diagnosis" of a "_CC"
  // list to "DiagnosisCC", "EpiDur" ending at 4 to "EpiDurArray").
  bool item_renamed = false;
  uint32_t line = 0;  // of its RuleDefs row

  // The item as the rule table writes it, before the loader's renames.
  std::string_view TableItem() const;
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
  uint32_t line = 0;  // of its TriggerAndRulesToHrg row
  // True for a row the table files under "Combination" that the loader
  // filed under "OPCS" (the chapters "Core" and "URad").
  bool combination_field = false;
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
  uint32_t line = 0;  // of its Combination row
};

using CombinationRows = std::vector<CombinationRow>;

}  // namespace casemix

#endif  // CASEMIX_REFDATA_REFERENCE_TYPES_H_
