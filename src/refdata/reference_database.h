// The reference database: the six reference tables held in memory as
// exact-key indexes.
//
// It owns every list, rule, trigger row and combination row; pointers handed
// out by the lookups stay valid until the next Load or the destruction of the
// database. Between loads it is read-only, and concurrent lookups are safe.
#ifndef CASEMIX_REFDATA_REFERENCE_DATABASE_H_
#define CASEMIX_REFDATA_REFERENCE_DATABASE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "refdata/block_arena.h"
#include "refdata/reference_types.h"
#include "refdata/row_source.h"
#include "refdata/set_fingerprint.h"
#include "refdata/table_layout.h"

namespace casemix {

// A broken reference table: a rule naming a missing list, a trigger or
// combination naming a missing rule. The message is the text the host sees.
class ReferenceDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What one table load did, for tools that explain a reference folder.
struct TableReport {
  enum class Stop {
    kNotOpened,     // the file could not be opened
    kEndOfData,     // every row was read
    kWrongWidth,    // a row of another width (a blank line has width 1)
    kBrokenReference,  // a row named a missing list or rule
  };
  bool opened = false;
  Stop stop = Stop::kNotOpened;
  size_t rows_read = 0;      // rows of the right width, skipped ones and a broken one included
  size_t rows_skipped = 0;   // empty key cells, unknown kinds, empty HRGs
  int32_t stop_width = 0;    // the field count of the row that ended it
  std::string message;       // the broken-reference message, if any
};

class ReferenceDatabase {
 public:
  ReferenceDatabase() = default;
  ReferenceDatabase(const ReferenceDatabase&) = delete;
  ReferenceDatabase& operator=(const ReferenceDatabase&) = delete;
  ReferenceDatabase(ReferenceDatabase&&) = default;
  ReferenceDatabase& operator=(ReferenceDatabase&&) = default;

  // Loads the six tables in order; each file name is `folder` followed
  // directly by the table's file name. Every table is attempted; true when
  // all six files opened. Throws ReferenceDataError for a broken reference
  // (the tables before it, and the rows before the failing row, stay loaded).
  // Every byte of each file is hashed as it is read, for the fingerprint.
  bool Load(std::string_view folder, std::string_view key);

  // Loads one table from `rows` (the file's rows, header already skipped),
  // emptying that index first, and with it the indexes that point into it
  // (Lists empties RuleDefs; RuleDefs empties TriggerAndRulesToHrg and
  // Combination), so no reference dangles: load in the order of Load.
  // Reads while rows have the table's width (TriggerAndRulesToHrg: at least
  // 8 fields); the first other row ends it. Throws ReferenceDataError as
  // Load does, after recording it in the table's report.
  void LoadTable(TableId table, RowSource& rows);

  // The report of the last load of `table`.
  const TableReport& Report(TableId table) const {
    return reports_[static_cast<size_t>(table)];
  }

  // The fingerprint of the files the last Load read: exactly the bytes the
  // indexes were built from. Complete (with a set id) only when all six
  // files opened, were read whole and no reference was broken; empty before
  // the first Load and for a database filled by LoadTable alone.
  const SetFingerprint& fingerprint() const { return fingerprint_; }

  const ReferenceList* FindList(std::string_view name) const;
  const ValidationList* FindValidationList(std::string_view name) const;
  const Rule* FindRule(std::string_view name) const;
  // The trigger map of (chapter, trigger field), or null.
  const TriggerMap* FindTriggerMap(std::string_view chapter,
                                   std::string_view trigger_field) const;
  // The gate groups filed under `value`, or null.
  static const GateGroups* FindTriggerGroups(const TriggerMap& map,
                                             std::string_view value) {
    return map.Find(value);
  }
  // The combination rows of `procedure`, in file order, or null.
  const CombinationRows* FindCombinations(std::string_view procedure) const {
    return combinations_.Find(procedure);
  }
  // UZ code -> description ("HRG6" rows only). Kept; no step consults it.
  const TextMap<std::string>& Codes() const { return codes_; }

  // Whole indexes, for tools that list what a folder holds.
  const TextMap<ValidationList>& ValidationLists() const { return validation_lists_; }
  const TextMap<ReferenceList>& Lists() const { return lists_; }
  const TextMap<Rule>& Rules() const { return rules_; }
  const TextMap<TextMap<TriggerMap>>& Triggers() const { return triggers_.maps; }
  const FlatTextMap<CombinationRows>& Combinations() const { return combinations_; }

 private:
  // Empties `table` and every table that refers into it.
  void Clear(TableId table);
  // One row of the table's width each, beginning on `line` of the table's
  // text; false when the row is skipped.
  bool AddValidationRow(const std::vector<std::string_view>& cells, uint32_t line);
  bool AddListRow(const std::vector<std::string_view>& cells, uint32_t line);
  bool AddRuleRow(const std::vector<std::string_view>& cells, uint32_t line);
  bool AddTriggerRow(const std::vector<std::string_view>& cells, uint32_t line);
  bool AddCombinationRow(const std::vector<std::string_view>& cells, uint32_t line);
  bool AddCodeRow(const std::vector<std::string_view>& cells);

  // Consecutive rows mostly name the same list, rule or trigger map as the
  // row before; remembering the last one found spares those lookups. They
  // all live in the node maps, which keep their values in place as they
  // grow, so the pointers stay good for the whole load of a table; LoadTable
  // forgets them first. Nothing here points into a flat map (a trigger map's
  // values, the combinations): those move as their map grows.
  struct LastEntries {
    std::string validation_name;
    ValidationList* validation = nullptr;
    std::string list_name;
    ReferenceList* list = nullptr;
    std::string chapter;
    std::string field;
    TriggerMap* trigger_map = nullptr;
    std::string building_name;
    Rule* building = nullptr;
    std::string rule_names[2];
    const Rule* rules[2] = {nullptr, nullptr};
    // The rows of the trigger value being read, each with its gate rule.
    // A value's rows are consecutive in the table, so they are gathered
    // here until the value changes and then filed at once: its groups and
    // their rows are allocated at their final sizes rather than grown row
    // by row.
    TriggerMap* pending_map = nullptr;
    std::string pending_value;
    std::vector<std::pair<const Rule*, TriggerRow>> pending_rows;
  };
  const Rule* FindRuleRemembered(std::string_view name, size_t slot);
  // Files the gathered trigger rows under their value (after any rows an
  // earlier run of the same value filed); nothing when none are pending.
  void FileTriggerRows();

  // The trigger maps and the arena their groups and rows come from. The
  // maps go before the arena, when replaced as when destroyed: their
  // containers still hand memory back to it (for nothing) as they go.
  struct TriggerStore {
    std::unique_ptr<BlockArena> arena;  // null until a table is loaded
    TextMap<TextMap<TriggerMap>> maps;  // chapter -> trigger field -> map

    TriggerStore() = default;
    TriggerStore(TriggerStore&&) = default;
    TriggerStore& operator=(TriggerStore&& other) noexcept {
      maps = std::move(other.maps);
      arena = std::move(other.arena);
      return *this;
    }
    // Empties the maps and frees the arena; a new one is made on demand.
    void Clear() {
      maps.clear();
      arena.reset();
    }
  };

  LastEntries last_;
  TextMap<ValidationList> validation_lists_;
  TextMap<ReferenceList> lists_;
  TextMap<Rule> rules_;
  TriggerStore triggers_;
  FlatTextMap<CombinationRows> combinations_;
  TextMap<std::string> codes_;
  std::array<TableReport, kTableCount> reports_{};
  SetFingerprint fingerprint_;
};

}  // namespace casemix

#endif  // CASEMIX_REFDATA_REFERENCE_DATABASE_H_
