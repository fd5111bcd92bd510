// The single-condition tests of the ten rule kinds, dispatched from one table.
//
// Evaluation runs for every trigger row of every element a grouping step
// walks, so the tests allocate nothing (small inline buffers), make one list
// lookup per element examined and never copy the record's texts.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "records/item_names.h"
#include "records/text_number.h"
#include "rules/rule_context.h"

namespace casemix {
namespace {

using Elements = std::vector<std::string>;

// The elements a position range covers: positions count from 1, StartPos
// and EndPos are inclusive; a range that begins after the last element, or
// ends before it begins, covers nothing.
struct Span {
  size_t begin = 0;
  size_t end = 0;
};

Span RangeOf(const RuleCondition& condition, size_t size) {
  Span span;
  span.begin = condition.start_pos <= 1
                   ? 0
                   : static_cast<size_t>(condition.start_pos) - 1;
  span.end = condition.end_pos <= 0
                 ? 0
                 : std::min(static_cast<size_t>(condition.end_pos), size);
  if (span.begin > span.end) span.begin = span.end;
  return span;
}

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted.append(text.data(), text.size());
  quoted += '"';
  return quoted;
}

// "rule kind 2 (DGVPInList)"; a value outside the table has no name.
std::string KindLabel(RuleKind kind) {
  std::string label = "rule kind " + std::to_string(static_cast<int32_t>(kind));
  const std::string_view name = RuleKindName(kind);
  if (!name.empty()) {
    label += " (";
    label.append(name.data(), name.size());
    label += ')';
  }
  return label;
}

[[noreturn]] void ThrowNoTest(const RuleCondition& condition, bool known) {
  throw RuleError("Cannot evaluate the condition on item " +
                  Quoted(condition.item) + ": " + KindLabel(condition.kind) +
                  (known ? " has no test" : " is not a known kind"));
}

// The condition's item in either namespace, never created: by its slot when
// the loader resolved one, else by its name.
const Elements* ListOf(const EpisodeRecord& record, const RuleCondition& condition) {
  return IsKnownSlot(condition.item_slot) ? record.FindList(condition.item_slot)
                                          : record.FindList(condition.item);
}

const std::string* ValueOf(const EpisodeRecord& record, const RuleCondition& condition) {
  return IsKnownSlot(condition.item_slot) ? record.FindItem(condition.item_slot)
                                          : record.FindItem(condition.item);
}

// Notes the list entry of `code` as the one that decided.
void NoteEntry(ConditionFacts& facts, const RuleCondition& condition, std::string_view code) {
  facts.entry = condition.list->FindEntry(code);
  facts.entry_code = std::string(code);
}

// Notes `element` at `position` as what decided.
void NoteElement(ConditionFacts& facts, std::string_view element, size_t position) {
  facts.has_read = true;
  facts.read = std::string(element);
  facts.position = static_cast<int64_t>(position);
}

// DataItemInList's test on one list item. With `dgvp_code` given, the first element
// that is a code of the list and equals it is passed over, once.
template <bool kTraced>
bool AnyElementInList(const Elements& elements, const RuleCondition& condition,
                      const std::string* dgvp_code, ConditionFacts* facts) {
  const ReferenceList& list = *condition.list;
  const Span span = RangeOf(condition, elements.size());
  bool dgvp_passed = dgvp_code == nullptr;
  for (size_t i = span.begin; i < span.end; ++i) {
    const std::string& element = elements[i];
    if (!list.Contains(element)) continue;
    if (!dgvp_passed && element == *dgvp_code) {
      dgvp_passed = true;
      if constexpr (kTraced) {
        facts->note = "passed over the dominant procedure " + element + " at " +
                      std::to_string(i);
      }
      continue;
    }
    if constexpr (kTraced) {
      NoteElement(*facts, element, i);
      NoteEntry(*facts, condition, element);
    }
    return true;
  }
  return false;
}

// The dominant procedure code that DataItemInList and AllDataItemInList pass
// over, read through the creating access, or null when the DGVP flag does not
// apply to this item.
const std::string* DgvpCodeFor(EpisodeRecord& record,
                               const RuleCondition& condition, bool dgvp) {
  if (!dgvp || condition.item != items::kProcedure) return nullptr;
  return &record.GetItem(items::kDgvp);
}

template <bool kTraced>
bool DataItemInList(const RuleContext&, EpisodeRecord& record,
                    const RuleCondition& condition, bool dgvp, ConditionFacts* facts) {
  switch (condition.item_type) {
    case FieldType::kString: {
      const std::string* value = ValueOf(record, condition);
      const bool held = value != nullptr && condition.list->Contains(*value);
      if constexpr (kTraced) {
        facts->found = value != nullptr;
        if (value != nullptr) {
          facts->has_read = true;
          facts->read = *value;
        }
        if (held) NoteEntry(*facts, condition, *value);
      }
      return held;
    }
    case FieldType::kStringArray: {
      const Elements* elements = ListOf(record, condition);
      if (elements == nullptr) {
        if constexpr (kTraced) facts->found = false;
        return false;
      }
      return AnyElementInList<kTraced>(*elements, condition,
                                       DgvpCodeFor(record, condition, dgvp), facts);
    }
    case FieldType::kUnknown:
      break;
  }
  if constexpr (kTraced) {
    facts->found = false;
    facts->note = "the item is neither a single item nor a list item";
  }
  return false;
}

template <bool kTraced>
bool AllDataItemInList(const RuleContext& context, EpisodeRecord& record,
                       const RuleCondition& condition, bool dgvp, ConditionFacts* facts) {
  if (condition.item_type != FieldType::kStringArray) {
    return DataItemInList<kTraced>(context, record, condition, dgvp, facts);
  }
  const Elements* elements = ListOf(record, condition);
  if (elements == nullptr) {
    if constexpr (kTraced) facts->found = false;
    return false;
  }
  const std::string* dgvp_code = DgvpCodeFor(record, condition, dgvp);
  if (AnyElementInList<kTraced>(*elements, condition, dgvp_code, facts)) return true;

  // The name of the "Old" copy, built without touching the heap for any
  // realistic item name.
  constexpr std::string_view kOldSuffix = "Old";
  char buffer[64];
  std::string long_name;
  std::string_view old_name;
  if (condition.item.size() + kOldSuffix.size() <= sizeof(buffer)) {
    std::copy(condition.item.begin(), condition.item.end(), buffer);
    std::copy(kOldSuffix.begin(), kOldSuffix.end(),
              buffer + condition.item.size());
    old_name = std::string_view(buffer, condition.item.size() + kOldSuffix.size());
  } else {
    long_name = condition.item;
    long_name.append(kOldSuffix.data(), kOldSuffix.size());
    old_name = long_name;
  }
  const Elements* old_elements = record.FindList(old_name);
  if (old_elements == nullptr) return false;
  if constexpr (kTraced) facts->item = std::string(old_name);
  const bool held = AnyElementInList<kTraced>(*old_elements, condition, dgvp_code, facts);
  if constexpr (kTraced) {
    if (!held) facts->item.clear();
  }
  return held;
}

template <bool kTraced>
bool NestedDataItemInList(const RuleContext& context, EpisodeRecord& record,
                          const RuleCondition& condition, bool dgvp, ConditionFacts* facts) {
  const Elements* elements = ListOf(record, condition);
  if (elements == nullptr) {
    if constexpr (kTraced) facts->found = false;
    return false;
  }
  const std::string* dgvp_code =
      dgvp ? &record.GetItem(items::kDgvp) : nullptr;
  bool dgvp_passed = !dgvp;

  const ReferenceList& list = *condition.list;
  const int32_t threshold = condition.threshold;
  // The levels never outgrow the threshold (the test holds as soon as they
  // reach it), so the inline capacity covers every realistic nest.
  boost::container::small_vector<int32_t, 16> levels;
  const auto has_level = [&levels](int32_t level) {
    return std::find(levels.begin(), levels.end(), level) != levels.end();
  };
  int32_t state = 1;
  // The positions that brought the levels in, in step with `levels`.
  std::vector<int64_t> level_positions;

  const Span span = RangeOf(condition, elements->size());
  for (size_t i = span.begin; i < span.end; ++i) {
    const std::string& element = (*elements)[i];
    const int32_t* value = nullptr;
    bool value_known = false;

    if (state >= 2) {
      if (!context.IsSupplementary(element)) {
        // Under the DGVP flag, levels gathered in one nest still count in
        // the next.
        if (!dgvp) {
          levels.clear();
          if constexpr (kTraced) level_positions.clear();
        }
        state = 1;
      } else {
        value = list.Find(element);
        value_known = true;
        if (value != nullptr && *value <= threshold) {
          if (has_level(*value)) {
            levels.clear();
            if constexpr (kTraced) level_positions.clear();
            state = 1;
          } else {
            levels.push_back(*value);
            if constexpr (kTraced) level_positions.push_back(static_cast<int64_t>(i));
            ++state;
          }
        }
      }
    }

    if (state == 1) {
      if (!dgvp_passed && element == *dgvp_code) {
        dgvp_passed = true;
        if constexpr (kTraced) {
          facts->note = "passed over the dominant procedure " + element + " at " +
                        std::to_string(i);
        }
        continue;  // passed over entirely: neither a head nor a check
      }
      if (!value_known) value = list.Find(element);
      if (value != nullptr && *value == 1) {
        if (!has_level(1)) {
          levels.push_back(1);
          if constexpr (kTraced) level_positions.push_back(static_cast<int64_t>(i));
        }
        state = 2;
      }
    }

    if (static_cast<int32_t>(levels.size()) >= threshold) {
      if constexpr (kTraced) {
        facts->positions = level_positions;
        facts->note = "a nest of " + std::to_string(levels.size()) + " levels";
        if (!level_positions.empty()) {
          const size_t head = static_cast<size_t>(level_positions.front());
          NoteElement(*facts, (*elements)[head], head);
          NoteEntry(*facts, condition, (*elements)[head]);
        }
      }
      return true;
    }
  }
  if constexpr (kTraced) {
    facts->note = "no nest of " + std::to_string(threshold) + " levels";
  }
  return false;
}

int64_t SumOf(const ReferenceList& list, std::string_view code) {
  const int32_t* value = list.Find(code);
  return value == nullptr ? 0 : *value;
}

template <bool kTraced>
bool SumListValues(const RuleContext&, EpisodeRecord& record,
                   const RuleCondition& condition, bool, ConditionFacts* facts) {
  const Elements* elements = ListOf(record, condition);
  if (elements == nullptr) {
    if constexpr (kTraced) facts->found = false;
    return false;
  }
  const Span span = RangeOf(condition, elements->size());
  int64_t sum = 0;
  for (size_t i = span.begin; i < span.end; ++i) {
    sum += SumOf(*condition.list, (*elements)[i]);
    if constexpr (kTraced) {
      if (condition.list->Contains((*elements)[i])) {
        facts->positions.push_back(static_cast<int64_t>(i));
      }
    }
  }
  if constexpr (kTraced) facts->note = "sum " + std::to_string(sum);
  return sum >= condition.threshold;
}

template <bool kTraced>
bool SumDistinctValues(const RuleContext&, EpisodeRecord& record,
                       const RuleCondition& condition, bool, ConditionFacts* facts) {
  const Elements* elements = ListOf(record, condition);
  if (elements == nullptr) {
    if constexpr (kTraced) facts->found = false;
    return false;
  }
  const Span span = RangeOf(condition, elements->size());
  boost::container::small_vector<std::string_view, 32> distinct(
      elements->begin() + static_cast<std::ptrdiff_t>(span.begin),
      elements->begin() + static_cast<std::ptrdiff_t>(span.end));
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  int64_t sum = 0;
  for (std::string_view code : distinct) sum += SumOf(*condition.list, code);
  if constexpr (kTraced) {
    facts->note = "sum " + std::to_string(sum) + " over " + std::to_string(distinct.size()) +
                  " distinct codes";
  }
  return sum >= condition.threshold;
}

// What RelDataItemInList and NextDataItemInList check first: the tested list
// item, present and named by "GateTriggerField", and the position read from
// "GateTriggerPos".
// Null when the condition does not hold; throws RuleError when the position
// cannot be read.
template <bool kTraced>
const Elements* GateElements(EpisodeRecord& record,
                             const RuleCondition& condition,
                             int64_t& position, ConditionFacts* facts) {
  if (condition.item_type != FieldType::kStringArray) {
    if constexpr (kTraced) {
      facts->found = false;
      facts->note = "the item is no list item";
    }
    return nullptr;
  }
  const Elements* elements = ListOf(record, condition);
  if (elements == nullptr) {
    if constexpr (kTraced) facts->found = false;
    return nullptr;
  }
  if (record.GetItem(kGateTriggerFieldSlot) != condition.item) {
    if constexpr (kTraced) {
      facts->note = "the step walks " + record.GetItem(kGateTriggerFieldSlot) + ", not " +
                    condition.item;
    }
    return nullptr;
  }
  const std::string& text = record.GetItem(kGateTriggerPosSlot);
  const std::optional<int32_t> read = LeadingInt32(text);
  if (!read) {
    throw RuleError("Cannot evaluate the condition on item " +
                    Quoted(condition.item) + ": " + KindLabel(condition.kind) +
                    " needs a position, and " +
                    std::string(items::kGateTriggerPos) + " is " + Quoted(text));
  }
  position = *read;
  if constexpr (kTraced) facts->note = "after position " + std::to_string(*read);
  return elements;
}

template <bool kTraced>
bool RelDataItemInList(const RuleContext& context, EpisodeRecord& record,
                       const RuleCondition& condition, bool, ConditionFacts* facts) {
  int64_t position = 0;
  const Elements* elements = GateElements<kTraced>(record, condition, position, facts);
  if (elements == nullptr) return false;
  const size_t first =
      position < 0 ? 0 : static_cast<size_t>(position) + 1;
  for (size_t i = first; i < elements->size(); ++i) {
    const std::string& element = (*elements)[i];
    if (!context.IsSupplementary(element)) {
      if constexpr (kTraced) NoteElement(*facts, element, i);
      return false;
    }
    if (condition.list->Contains(element)) {
      if constexpr (kTraced) {
        NoteElement(*facts, element, i);
        NoteEntry(*facts, condition, element);
      }
      return true;
    }
  }
  return false;
}

template <bool kTraced>
bool NextDataItemInList(const RuleContext&, EpisodeRecord& record,
                        const RuleCondition& condition, bool, ConditionFacts* facts) {
  int64_t position = 0;
  const Elements* elements = GateElements<kTraced>(record, condition, position, facts);
  if (elements == nullptr) return false;
  const int64_t next = position + 1;
  if (next < 0 || next >= static_cast<int64_t>(elements->size())) return false;
  const std::string& element = (*elements)[static_cast<size_t>(next)];
  const bool held = condition.list->Contains(element);
  if constexpr (kTraced) {
    NoteElement(*facts, element, static_cast<size_t>(next));
    if (held) NoteEntry(*facts, condition, element);
  }
  return held;
}

template <bool kTraced>
bool AlwaysTrue(const RuleContext&, EpisodeRecord&, const RuleCondition&,
                bool, ConditionFacts*) {
  return true;
}

using ConditionTest = bool (*)(const RuleContext&, EpisodeRecord&,
                               const RuleCondition&, bool, ConditionFacts*);

struct KindEntry {
  ConditionTest test;    // null: the kind has no evaluation
  ConditionTest traced;  // the same test, noting what it read
  bool uses_list;        // a condition without a list does not hold
};

#define CASEMIX_KIND_TESTS(test) test<false>, test<true>

// Indexed by the kind's value.
constexpr std::array<KindEntry, 10> kKinds = {{
    {CASEMIX_KIND_TESTS(DataItemInList), true},        // 0 DataItemInList
    {CASEMIX_KIND_TESTS(NestedDataItemInList), true},  // 1 NestedDataItemInList
    {nullptr, nullptr, true},                          // 2 DGVPInList
    {nullptr, nullptr, true},                          // 3 NestedDGVPInList
    {CASEMIX_KIND_TESTS(AlwaysTrue), false},           // 4 True
    {CASEMIX_KIND_TESTS(SumListValues), true},         // 5 SumListValues
    {CASEMIX_KIND_TESTS(SumDistinctValues), true},     // 6 SumDistinctValues
    {CASEMIX_KIND_TESTS(RelDataItemInList), true},     // 7 RelDataItemInList
    {CASEMIX_KIND_TESTS(AllDataItemInList), true},     // 8 AllDataItemInList
    {CASEMIX_KIND_TESTS(NextDataItemInList), true},    // 9 NextDataItemInList
}};

#undef CASEMIX_KIND_TESTS

const KindEntry& KindOf(const RuleCondition& condition) {
  const int32_t value = static_cast<int32_t>(condition.kind);
  if (value < 0 || static_cast<size_t>(value) >= kKinds.size()) {
    ThrowNoTest(condition, false);
  }
  if (kKinds[static_cast<size_t>(value)].test == nullptr) {
    ThrowNoTest(condition, true);
  }
  return kKinds[static_cast<size_t>(value)];
}

}  // namespace

bool RuleContext::EvaluateCondition(EpisodeRecord& record,
                                    const RuleCondition& condition,
                                    bool dgvp) const {
  const KindEntry& entry = KindOf(condition);
  // Checked before anything is read, so such a condition neither creates
  // items nor raises a gate-position error.
  if (entry.uses_list && condition.list == nullptr) return false;
  return entry.test(*this, record, condition, dgvp, nullptr);
}

bool RuleContext::EvaluateCondition(EpisodeRecord& record, const RuleCondition& condition,
                                    bool dgvp, ConditionFacts& facts) const {
  const KindEntry& entry = KindOf(condition);
  if (entry.uses_list && condition.list == nullptr) {
    facts.note = "the condition names no list";
    return false;
  }
  return entry.traced(*this, record, condition, dgvp, &facts);
}

}  // namespace casemix
