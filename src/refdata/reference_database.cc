/*
 * Builds the in-memory indexes from the six reference tables and answers exact-key lookups on
 * them. Load opens the files in dependency order and hands each reader to LoadTable, which empties
 * the index and passes rows to the table's Add method until one of another width arrives. Names in
 * rule, trigger and combination rows are resolved to pointers as the rows are read, so the tables
 * they refer to must be loaded first. last_ carries lookups from one row to the next, and trigger
 * rows gather there until FileTriggerRows moves them into triggers_.
 */
#include "refdata/reference_database.h"

#include <charconv>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "records/field_type_table.h"
#include "records/group_codes.h"
#include "records/item_names.h"
#include "refdata/encrypted_table_reader.h"

namespace casemix {
namespace {

// These texts reach the host as the exception's message, so their exact wording, double spaces
// included, is visible outside.
constexpr std::string_view kRuleListMissing =
    "InputRules - Rule list missing from list database";
constexpr std::string_view kTriggerRuleMissing =
    "ImportTriggers  - Rule missing from table";
constexpr std::string_view kCombinationRuleMissing =
    "ImportCombination - Rule missing from table";

constexpr std::string_view kDefaultListCell = "Default";
constexpr std::string_view kCcListMarker = "_CC";
constexpr std::string_view kEpiDurArrayEnd = "4";
constexpr std::string_view kCoreChapter = "Core";
constexpr std::string_view kURadChapter = "URad";
constexpr std::string_view kCombinationField = "Combination";
constexpr std::string_view kOpcsField = "OPCS";
constexpr std::string_view kHrg6Code = "HRG6";

// Stored for a list row whose value cell is not a 32-bit decimal; a cell that really holds -1
// reads back the same.
constexpr int32_t kNoValue = -1;

// A decimal integer cell: an optional sign and one or more digits, nothing
// else, within the range of `Int`. Anything else (blanks included) fails.
template <typename Int>
bool ParseDecimal(std::string_view text, Int& value) {
  // `value` is written only on success, so callers can preset a default. The sign is stripped here
  // because from_chars takes no leading '+'.
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  // Parsed as a magnitude and range-checked, so "-2147483648" fits and
  // any number of leading zeros is harmless.
  uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (error != std::errc() || end != digits.data() + digits.size()) return false;
  const auto max = static_cast<uint64_t>(std::numeric_limits<Int>::max());
  if (negative) {
    // The negative range reaches one further than the positive: for int16_t, "-32768" passes with
    // magnitude 32768 = max + 1, while "32768" fails below.
    if (magnitude > max + 1) return false;
    value = static_cast<Int>(-static_cast<int64_t>(magnitude));
  } else {
    if (magnitude > max) return false;
    value = static_cast<Int>(magnitude);
  }
  return true;
}

// The entry for `key`, created on first use; the key string is built only
// then.
template <typename Value>
Value& Entry(TextMap<Value>& map, std::string_view key) {
  if (Value* found = FindText(map, key)) return *found;
  return map.emplace(std::string(key), Value()).first->second;
}

// A flat map moves its values as it grows, so use the returned reference before the next
// insertion.
template <typename Value>
Value& Entry(FlatTextMap<Value>& map, std::string_view key) {
  return map.FindOrInsert(key);
}

}  // namespace

bool ReferenceDatabase::Load(std::string_view folder, std::string_view key) {
  // Lists come before the rules that point at them, and rules before the trigger and combination
  // rows that do. A table loaded earlier than its target would find no names to resolve, and
  // clearing the target would then empty it again.
  constexpr TableId kOrder[kTableCount] = {
      TableId::kValidationLists,      TableId::kLists,
      TableId::kRuleDefs,             TableId::kTriggerAndRulesToHrg,
      TableId::kCombination,          TableId::kCode};
  bool all_opened = true;
  fingerprint_ = SetFingerprint();
  fingerprint_.tables.resize(kTableCount);
  for (TableId table : kOrder) {
    std::string path(folder);
    path.append(TableFileName(table));
    EncryptedTableReader reader;
    // Indexed by the table's id, not by its place in kOrder, so the fingerprint's layout does not
    // depend on the load order.
    TableFingerprint& print = fingerprint_.tables[static_cast<size_t>(table)];
    print.file = std::string(TableFileName(table));
    if (reader.Open(path, key, LayoutOf(table).dialect)) {
      // A broken reference leaves Load from here, so the digest of this file is not recorded and
      // CompleteFingerprint is not reached.
      LoadTable(table, reader);
      // The loader stops at the end of the table's data; the digest covers
      // the whole file all the same.
      const EncryptedTableReader::FileDigest digest = reader.FinishDigest();
      print.size = digest.size;
      print.sha256 = digest.sha256;
      print.rows = reports_[static_cast<size_t>(table)].rows_read;
    } else {
      // An unopened file also drops its old contents and whatever pointed into them. The loop goes
      // on, but if Lists is the one that failed, the first valid rule row that names a list
      // throws.
      Clear(table);
      reports_[static_cast<size_t>(table)] = TableReport();
      all_opened = false;
    }
  }
  CompleteFingerprint(fingerprint_);
  return all_opened;
}

void ReferenceDatabase::Clear(TableId table) {
  // Rules point into Lists, and trigger and combination rows into RuleDefs:
  // emptying a table empties the tables that refer into it, so nothing is
  // left pointing at freed entries.
  switch (table) {
    case TableId::kValidationLists:
      validation_lists_.clear();
      break;
    case TableId::kLists:
      Clear(TableId::kRuleDefs);
      lists_.clear();
      break;
    case TableId::kRuleDefs:
      Clear(TableId::kTriggerAndRulesToHrg);
      Clear(TableId::kCombination);
      rules_.clear();
      break;
    case TableId::kTriggerAndRulesToHrg:
      triggers_.Clear();
      break;
    case TableId::kCombination:
      combinations_.Clear();
      break;
    case TableId::kCode:
      codes_.clear();
      break;
  }
}

void ReferenceDatabase::LoadTable(TableId table, RowSource& rows) {
  Clear(table);
  // The remembered pointers may lead to entries that Clear has just freed, so they must be
  // forgotten before the first row.
  last_ = LastEntries();
  TableReport& report = reports_[static_cast<size_t>(table)];
  report = TableReport();
  report.opened = true;
  const TableLayout& layout = LayoutOf(table);

  for (;;) {
    const int32_t width = rows.NextRow();
    if (!layout.AcceptsWidth(width)) {
      // The last trigger value has no later row to push it out, so it is filed here. For the other
      // tables nothing is pending and the call does nothing.
      FileTriggerRows();
      report.stop = width == 0 ? TableReport::Stop::kEndOfData
                               : TableReport::Stop::kWrongWidth;
      report.stop_width = width;
      return;
    }
    ++report.rows_read;
    const std::vector<std::string_view>& cells = rows.Fields();
    const uint32_t line = rows.Line();
    bool kept = true;
    try {
      switch (table) {
        case TableId::kValidationLists:
          kept = AddValidationRow(cells, line);
          break;
        case TableId::kLists:
          kept = AddListRow(cells, line);
          break;
        case TableId::kRuleDefs:
          kept = AddRuleRow(cells, line);
          break;
        case TableId::kTriggerAndRulesToHrg:
          kept = AddTriggerRow(cells, line);
          break;
        case TableId::kCombination:
          kept = AddCombinationRow(cells, line);
          break;
        case TableId::kCode:
          kept = AddCodeRow(cells);
          break;
      }
    } catch (const ReferenceDataError& error) {
      // The rows before the broken one stay loaded.
      FileTriggerRows();
      // The report is filled in before the rethrow, so a caller that catches the error can still
      // read where and why the load ended.
      report.stop = TableReport::Stop::kBrokenReference;
      report.stop_width = width;
      report.message = error.what();
      throw;
    }
    if (!kept) ++report.rows_skipped;
  }
}

bool ReferenceDatabase::AddValidationRow(const std::vector<std::string_view>& cells,
                                         uint32_t line) {
  // The null test matters on the first row: an empty name would equal the initial empty
  // validation_name and lead to a null list.
  if (last_.validation == nullptr || last_.validation_name != cells[0]) {
    last_.validation = &Entry(validation_lists_, cells[0]);
    last_.validation->SetName(cells[0]);
    last_.validation_name = cells[0];
  }
  last_.validation->Add(cells[1], line);
  return true;
}

bool ReferenceDatabase::AddListRow(const std::vector<std::string_view>& cells, uint32_t line) {
  int32_t value = kNoValue;
  if (!ParseDecimal(cells[2], value)) value = kNoValue;
  if (last_.list == nullptr || last_.list_name != cells[0]) {
    last_.list = &Entry(lists_, cells[0]);
    last_.list->SetName(cells[0]);
    last_.list_name = cells[0];
  }
  last_.list->Set(cells[1], value, line);
  return true;
}

// A failed lookup leaves the slot null with its old name, and the null test then forces a fresh
// search, so a stale name cannot produce a hit.
const Rule* ReferenceDatabase::FindRuleRemembered(std::string_view name, size_t slot) {
  if (last_.rules[slot] == nullptr || last_.rule_names[slot] != name) {
    last_.rules[slot] = FindRule(name);
    if (last_.rules[slot] == nullptr) return nullptr;
    last_.rule_names[slot] = name;
  }
  return last_.rules[slot];
}

bool ReferenceDatabase::AddRuleRow(const std::vector<std::string_view>& cells, uint32_t line) {
  const std::string_view name = cells[0];
  const std::string_view kind_text = cells[1];
  const std::string_view item = cells[2];
  const std::string_view start_text = cells[3];
  const std::string_view end_text = cells[4];
  const std::string_view threshold_text = cells[5];
  const std::string_view list_name = cells[6];

  if (name.empty()) return false;
  RuleCondition condition;
  // Rows with an unknown kind are dropped before their list is looked up, so a missing list in
  // such a row does not stop the load.
  if (!ParseRuleKind(kind_text, condition.kind)) return false;

  // All or nothing: one malformed number resets all three. A threshold is
  // stored in 16 bits, so one outside that range is malformed too rather
  // than silently wrapped to another value.
  int32_t start = 1;
  int32_t end = 1;
  int16_t threshold = 0;
  const bool numbers_ok = (start_text.empty() || ParseDecimal(start_text, start)) &&
                          (end_text.empty() || ParseDecimal(end_text, end)) &&
                          (threshold_text.empty() || ParseDecimal(threshold_text, threshold));
  if (numbers_ok) {
    condition.start_pos = start;
    condition.end_pos = end;
    condition.threshold = threshold;
  } else {
    condition.start_pos = 1;
    condition.end_pos = 1;
    condition.threshold = 0;
  }

  // An empty cell or exactly "Default" means no list is looked up; another spelling, such as
  // "default", is treated as a list name and must exist.
  if (!list_name.empty() && list_name != kDefaultListCell) {
    condition.list = FindList(list_name);
    if (condition.list == nullptr) throw ReferenceDataError(std::string(kRuleListMissing));
  }

  condition.item = item;
  // The marker counts anywhere in the list name, not just at its end.
  if (condition.item == items::kDiagnosis &&
      list_name.find(kCcListMarker) != std::string_view::npos) {
    condition.item = items::kDiagnosisCc;
    condition.item_renamed = true;
  }
  // Compares the cell's text, not the parsed number: "4" renames the item, "04" does not, though
  // both parse to 4.
  if (condition.item == items::kEpiDur && end_text == kEpiDurArrayEnd) {
    condition.item = items::kEpiDurArray;
    condition.item_renamed = true;
  }
  condition.line = line;
  // Type and slot are looked up from the final item name, so both renames must come first.
  condition.item_type = LookupFieldType(condition.item);
  condition.item_slot = FindItemSlot(condition.item);

  // Reached only once the row has passed its checks, so a skipped or broken row never leaves a
  // rule without conditions. Rows of one name need not be adjacent: later ones append to the same
  // rule, in file order.
  Rule* rule = last_.building != nullptr && last_.building_name == name
                   ? last_.building
                   : FindText(rules_, name);
  if (rule == nullptr) {
    rule = &rules_.emplace(name, Rule()).first->second;
    rule->name = name;
  }
  last_.building = rule;
  last_.building_name = name;
  rule->conditions.push_back(std::move(condition));
  return true;
}

bool ReferenceDatabase::AddTriggerRow(const std::vector<std::string_view>& cells,
                                      uint32_t line) {
  const std::string_view chapter = cells[0];
  const std::string_view field = cells[1];
  const std::string_view value = cells[2];
  const std::string_view trigger_rule_name = cells[3];
  const std::string_view hrg = cells[4];
  const std::string_view gate_rule_name = cells[6];
  const std::string_view error_code = cells[7];

  // Tested before the rules are resolved, so a row without an HRG is skipped even if it names
  // missing rules.
  if (hrg.empty()) return false;
  // Trigger and gate rules have a slot each; with a shared one, the two names in a row would keep
  // displacing each other.
  const Rule* trigger_rule = FindRuleRemembered(trigger_rule_name, 0);
  const Rule* gate_rule = FindRuleRemembered(gate_rule_name, 1);
  if (trigger_rule == nullptr || gate_rule == nullptr) {
    throw ReferenceDataError(std::string(kTriggerRuleMissing));
  }

  // Rows keyed by a combination's replacement code join the procedure-code
  // rows of the chapters that look combinations up that way.
  std::string_view trigger_field = field;
  if ((chapter == kCoreChapter || chapter == kURadChapter) && field == kCombinationField) {
    trigger_field = kOpcsField;
  }

  if (last_.trigger_map == nullptr || last_.chapter != chapter || last_.field != trigger_field) {
    last_.trigger_map = &Entry(Entry(triggers_.maps, chapter), trigger_field);
    last_.chapter = chapter;
    last_.field = trigger_field;
  }
  // The old rows must be filed before pending_map and pending_value change, since FileTriggerRows
  // files under those two.
  if (last_.pending_map != last_.trigger_map || last_.pending_value != value) {
    FileTriggerRows();
    last_.pending_map = last_.trigger_map;
    last_.pending_value = value;
  }
  // The last member records that the field was replaced: a Core row with field "Combination" goes
  // into the "OPCS" map with true, a plain "OPCS" row with false.
  last_.pending_rows.emplace_back(
      gate_rule, TriggerRow{std::string(hrg), std::string(error_code), trigger_rule, line,
                            trigger_field != field});
  return true;
}

void ReferenceDatabase::FileTriggerRows() {
  auto& pending = last_.pending_rows;
  if (pending.empty()) return;
  if (triggers_.arena == nullptr) triggers_.arena = std::make_unique<BlockArena>();
  BlockArena* const arena = triggers_.arena.get();
  GateGroups& groups = last_.pending_map->FindOrEmplace(last_.pending_value, arena);
  // Consecutive rows of one gate rule form a group; a first row of the
  // same gate as the value's last group joins that group.
  size_t new_groups = 0;
  // Counts the gate changes, starting from the last filed group. Pending gates A, A, B, A need
  // three groups for a new value, but two if its last group is already A. Equal gates that are not
  // adjacent stay apart, which keeps file order.
  const Rule* gate = groups.empty() ? nullptr : groups.back().gate_rule;
  for (const auto& entry : pending) {
    if (entry.first != gate) ++new_groups;
    gate = entry.first;
  }
  groups.reserve(groups.size() + new_groups);
  for (size_t begin = 0; begin < pending.size();) {
    const Rule* gate_rule = pending[begin].first;
    size_t end = begin + 1;
    while (end < pending.size() && pending[end].first == gate_rule) ++end;
    if (groups.empty() || groups.back().gate_rule != gate_rule) {
      groups.push_back(GateGroup{gate_rule, TriggerRows(arena)});
    }
    // Taken after the push_back, which may have added the group it refers to.
    TriggerRows& rows = groups.back().rows;
    rows.reserve(rows.size() + (end - begin));
    for (size_t i = begin; i < end; ++i) rows.push_back(std::move(pending[i].second));
    begin = end;
  }
  // The moved-from rows are dropped, but the vector keeps its capacity for the next value.
  pending.clear();
}

bool ReferenceDatabase::AddCombinationRow(const std::vector<std::string_view>& cells,
                                          uint32_t line) {
  const std::string_view procedure = cells[0];
  if (procedure.empty()) return false;
  const Rule* rule = FindRuleRemembered(cells[1], 0);
  if (rule == nullptr) throw ReferenceDataError(std::string(kCombinationRuleMissing));
  // Rows of one procedure add up in file order, whether adjacent or not.
  Entry(combinations_, procedure).push_back(CombinationRow{std::string(cells[2]), rule, line});
  return true;
}

bool ReferenceDatabase::AddCodeRow(const std::vector<std::string_view>& cells) {
  if (cells[0] != kHrg6Code || !codes::IsErrorCode(cells[2])) return false;
  // If a code occurs twice, the later row's description replaces the earlier one.
  Entry(codes_, cells[2]) = cells[3];
  return true;
}

const ReferenceList* ReferenceDatabase::FindList(std::string_view name) const {
  return FindText(lists_, name);
}

const ValidationList* ReferenceDatabase::FindValidationList(std::string_view name) const {
  return FindText(validation_lists_, name);
}

const Rule* ReferenceDatabase::FindRule(std::string_view name) const {
  return FindText(rules_, name);
}

// Creates nothing, unlike Entry: an unknown chapter or field gives null. "Combination" under Core
// or URad is null too, as AddTriggerRow files those rows under "OPCS".
const TriggerMap* ReferenceDatabase::FindTriggerMap(std::string_view chapter,
                                                    std::string_view trigger_field) const {
  const TextMap<TriggerMap>* fields = FindText(triggers_.maps, chapter);
  return fields ? FindText(*fields, trigger_field) : nullptr;
}

}  // namespace casemix
