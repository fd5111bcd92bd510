/*
 * Examines a loaded reference folder and puts the findings into words. CheckLoadedReference starts
 * from the loader's report on each table, opens the files again with the same key for details the
 * report lacks, then asks each mode what it needs and looks that up in the database.
 * LoadAndCheckReference does the loading first. The functions that build lines work from the
 * filled ReferenceCheck without going back to the files, so the check has to be complete before
 * they run.
 */
#include "plugin/reference_check.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "refdata/encrypted_table_reader.h"
#include "refdata/table_layout.h"

namespace casemix {
namespace {

// Counts bytes of the joined row before escaping. Sixty bytes of noise, each shown as four
// characters, make an excerpt of 240 characters plus the dots.
constexpr size_t kExcerptBytes = 60;
// A file of 4096 bytes is a whole number of blocks; one of 4100 leaves 4 over and is reported.
constexpr uint64_t kCipherBlock = 8;

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string Count(size_t count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

// Takes an unsigned byte on purpose: as a negative char, a byte from 0x80 up would pass for a
// control byte. Line feed and carriage return count as controls here, a tab does not.
bool IsControl(unsigned char byte) { return (byte < 0x20 && byte != '\t') || byte == 0x7F; }

// The row as it might have stood in the file, with bytes that cannot be
// shown escaped, cut short when long: rows of a wrong key are noise.
std::string Excerpt(const std::vector<std::string_view>& fields) {
  std::string joined;
  // The last field is added whole, so the text can run past the limit; that excess is what brings
  // the dots at the end.
  for (size_t i = 0; i < fields.size() && joined.size() < kExcerptBytes; ++i) {
    if (i > 0) joined.push_back(',');
    joined += fields[i];
  }
  std::string shown;
  for (size_t i = 0; i < joined.size() && i < kExcerptBytes; ++i) {
    const auto byte = static_cast<unsigned char>(joined[i]);
    if (IsControl(byte) || byte >= 0x80) {
      static constexpr char kHex[] = "0123456789abcdef";
      shown += "\\x";
      // High half first: the byte 0xE9 becomes \xe9.
      shown.push_back(kHex[byte >> 4]);
      shown.push_back(kHex[byte & 0x0F]);
    } else {
      shown.push_back(static_cast<char>(byte));
    }
  }
  if (joined.size() > kExcerptBytes) shown += "...";
  return shown;
}

// Bytes from 0x80 up do not count, so a row with accented letters is not taken for noise.
bool HasControlBytes(const std::vector<std::string_view>& fields) {
  for (const std::string_view field : fields) {
    for (char c : field) {
      if (IsControl(static_cast<unsigned char>(c))) return true;
    }
  }
  return false;
}

// Reads again from the row that ended a table: what it was and how many
// rows (not empty lines) follow it.
void ScanFromStop(const std::string& path, std::string_view key, const TableLayout& layout,
                  TableCheck& check) {
  // Rows are numbered from 1: after 115 rows read, the table stopped at row 116. This is set
  // before the file is opened, so the number stands even when the second reading fails.
  check.stop_row = check.report.rows_read + 1;
  EncryptedTableReader reader;
  if (!reader.Open(path, key, layout.dialect)) return;
  // Steps over the rows the loader accepted, so that the next one read is the row that stopped it.
  for (size_t i = 0; i < check.report.rows_read; ++i) {
    if (reader.NextRow() == 0) return;
  }
  const int32_t count = reader.NextRow();
  if (count == 0) return;
  // An empty line arrives as one empty field. Everything kept about this row is taken before the
  // loop below moves the reader on.
  check.stopped_at_blank_line = count == 1 && reader.Fields()[0].empty();
  check.stop_row_is_noise = HasControlBytes(reader.Fields());
  check.stop_excerpt = Excerpt(reader.Fields());
  for (int32_t next = reader.NextRow(); next != 0; next = reader.NextRow()) {
    if (!(next == 1 && reader.Fields()[0].empty())) ++check.rows_after_stop;
  }
  // Blank lines up to the end lose nothing, so complete() accepts them. A blank line followed by
  // one more row gives false, and that row is reported as not loaded.
  check.trailing_blank_lines = check.stopped_at_blank_line && check.rows_after_stop == 0;
}

FirstRow ReadFirstRow(const std::string& path, std::string_view key, const TableLayout& layout) {
  EncryptedTableReader reader;
  if (!reader.Open(path, key, layout.dialect)) return FirstRow::kNone;
  const int32_t count = reader.NextRow();
  if (count == 0) return FirstRow::kNone;
  // Noise is tested before the width, because a wrong key can yield any number of fields. A
  // readable row of the wrong width gives kNone and so says nothing about the key either way.
  if (HasControlBytes(reader.Fields())) return FirstRow::kNoise;
  return layout.AcceptsWidth(count) ? FirstRow::kClean : FirstRow::kNone;
}

// The first row that names a list or rule the database does not hold,
// found by reading the table again with the loaders' rules for which rows
// are skipped and which cells are looked up.
std::string FindBrokenRow(const std::string& path, std::string_view key, const TableLayout& layout,
                          const ReferenceDatabase& database) {
  EncryptedTableReader reader;
  if (!reader.Open(path, key, layout.dialect)) return std::string();
  size_t row = 0;
  // The width is accepted before any cell is looked at. Inside the switch, `break` leaves only the
  // switch, so a skipped row leads on to the next one.
  for (int32_t count = reader.NextRow(); layout.AcceptsWidth(count); count = reader.NextRow()) {
    // Skipped rows are counted too, so the number in the message is the row's place in the file's
    // rows.
    ++row;
    const std::vector<std::string_view>& f = reader.Fields();
    const std::string at = "row " + std::to_string(row) + ": ";
    switch (layout.table) {
      case TableId::kRuleDefs: {
        RuleKind kind;
        if (f[0].empty() || !ParseRuleKind(f[1], kind)) break;
        // An empty list name and "Default" are not looked up, so neither can be a broken
        // reference.
        if (!f[6].empty() && f[6] != "Default" && database.FindList(f[6]) == nullptr) {
          return at + "rule " + Quoted(f[0]) + " names list " + Quoted(f[6]) +
                 ", which is not in Lists";
        }
        break;
      }
      case TableId::kTriggerAndRulesToHrg:
        if (f[4].empty()) break;
        // The trigger rule is looked up first, so a row where both rules are absent is reported
        // for its trigger.
        if (database.FindRule(f[3]) == nullptr) {
          return at + "trigger rule " + Quoted(f[3]) + " is not in RuleDefs";
        }
        if (database.FindRule(f[6]) == nullptr) {
          return at + "gate rule " + Quoted(f[6]) + " is not in RuleDefs";
        }
        break;
      case TableId::kCombination:
        if (f[0].empty()) break;
        if (database.FindRule(f[1]) == nullptr) {
          return at + "rule " + Quoted(f[1]) + " is not in RuleDefs";
        }
        break;
      default:
        return std::string();
    }
  }
  return std::string();
}

std::string WidthText(const TableLayout& layout) {
  return (layout.at_least ? "at least " : "") + std::to_string(layout.width);
}

// Why a table that stopped early stopped, as one line.
std::string StopText(const TableCheck& table) {
  const TableLayout& layout = LayoutOf(table.table);
  std::string why;
  if (table.stopped_at_blank_line) {
    why = "stopped at row " + std::to_string(table.stop_row) + ": a blank line";
  } else {
    why = "stopped at row " + std::to_string(table.stop_row) + ": a row of " +
          Count(static_cast<size_t>(table.report.stop_width), "field", "fields") +
          " (the table takes " + WidthText(layout) + ")";
    if (!table.stop_excerpt.empty()) why += ": " + table.stop_excerpt;
    // Noise hints at a wrong key only when no row was loaded; rows read before it show that the
    // key fits.
    if (table.stop_row_is_noise && table.report.rows_read == 0) {
      why += " (a wrong key, or not an enciphered table?)";
    }
  }
  if (table.rows_after_stop > 0) {
    why += "; " + Count(table.rows_after_stop, "row", "rows") + " after it not loaded";
  }
  return why;
}

}  // namespace

// One control byte other than a tab, line feed or carriage return settles it. Failing that, the
// share of high bytes decides. Zero bytes at the end are dropped first, as they would otherwise
// count as control bytes.
bool DeciphersToNoise(std::string_view text) {
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  size_t high = 0;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c != '\n' && c != '\r' && IsControl(byte)) return true;
    if (byte >= 0x80) ++high;
  }
  // More than a quarter is needed: of 100 bytes, 25 high ones give 100 > 100 and pass as text, 26
  // are noise. Empty text gives 0 > 0, so it is not noise.
  return high * 4 > text.size();
}

bool TableCheck::complete() const {
  // An odd file size denies completeness even when the rows ran to the end of the data.
  if (!read || !report.opened || partial_block_size) return false;
  switch (report.stop) {
    case TableReport::Stop::kEndOfData:
      return true;
    case TableReport::Stop::kWrongWidth:
      return trailing_blank_lines;
    case TableReport::Stop::kNotOpened:
    case TableReport::Stop::kBrokenReference:
      break;
  }
  return false;
}

size_t ModeCheck::missing() const {
  size_t count = 0;
  for (const NeedCheck& need : needs) {
    if (need.state == NeedState::kMissing) ++count;
  }
  return count;
}

// Asks for the lines themselves, so whatever earns a line also makes the check unsound and there
// is no second set of conditions to keep in step.
bool ReferenceCheck::sound() const { return ProblemLines(*this).empty(); }

std::string DescribeNeed(const ModeNeed& need) {
  switch (need.kind) {
    case NeedKind::kValidationList:
      return "validation list " + Quoted(need.name);
    case NeedKind::kList:
      return "list " + Quoted(need.name);
    case NeedKind::kTriggerMap:
      return std::string(need.optional ? "optional " : "") + "trigger map " +
             std::string(need.name) + " / " + Quoted(need.field);
    case NeedKind::kFixedTrigger:
      return "fixed trigger " + std::string(need.name) + " / " + Quoted(need.field) + " / " +
             Quoted(need.value);
  }
  return std::string();
}

NeedCheck CheckNeed(const ModeNeed& need, const ReferenceDatabase& database) {
  // Starts as missing, so a path that finds nothing only has to fill in the detail. Lists are
  // settled in the switch; both trigger kinds go on to the chapter, then the field, and a fixed
  // trigger to the value as well.
  NeedCheck result{need, NeedState::kMissing, std::string()};
  switch (need.kind) {
    case NeedKind::kValidationList:
      if (const ValidationList* list = database.FindValidationList(need.name)) {
        result.state = NeedState::kFound;
        result.detail = Count(list->size(), "code", "codes");
      } else {
        result.detail = "no validation list " + Quoted(need.name) + " (the item goes unvalidated)";
      }
      return result;
    case NeedKind::kList:
      if (const ReferenceList* list = database.FindList(need.name)) {
        result.state = NeedState::kFound;
        result.detail = Count(list->size(), "code", "codes");
      } else {
        result.detail = "no list " + Quoted(need.name);
      }
      return result;
    case NeedKind::kTriggerMap:
    case NeedKind::kFixedTrigger:
      break;
  }
  const TextMap<TriggerMap>* fields = FindText(database.Triggers(), need.name);
  if (fields == nullptr) {
    // Being optional excuses only an absent chapter. A chapter that is there but lacks the field
    // still leaves the need missing.
    if (need.optional) {
      result.state = NeedState::kAbsentOptional;
      result.detail = "no chapter " + Quoted(need.name) + " (optional)";
    } else {
      result.detail = "no chapter " + Quoted(need.name);
    }
    return result;
  }
  const TriggerMap* map = FindText(*fields, need.field);
  if (map == nullptr) {
    result.detail = "chapter " + Quoted(need.name) + " has no trigger field " + Quoted(need.field);
    return result;
  }
  // The map itself meets this need, whatever its number of entries, which is given only as detail.
  if (need.kind == NeedKind::kTriggerMap) {
    result.state = NeedState::kFound;
    result.detail = Count(map->size(), "trigger value", "trigger values");
    return result;
  }
  const GateGroups* groups = ReferenceDatabase::FindTriggerGroups(*map, need.value);
  if (groups == nullptr) {
    result.detail = std::string(need.name) + " / " + Quoted(need.field) + " has no trigger value " +
                    Quoted(need.value);
    return result;
  }
  result.state = NeedState::kFound;
  result.detail = Count(groups->size(), "gate group", "gate groups");
  return result;
}

std::string FolderWithSeparator(std::string folder) {
  // "/ref" becomes "/ref/", and "/ref/" stays as it is.
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

ReferenceCheck LoadAndCheckReference(std::string_view folder, std::string_view key,
                                     ReferenceDatabase& database, const ModeRows& rows) {
  // Emptied first, so a path that is no folder does not leave the tables of an earlier load
  // behind.
  database = ReferenceDatabase();
  const std::string joined = FolderWithSeparator(std::string(folder));
  std::error_code code;
  if (!std::filesystem::is_directory(joined, code)) {
    ReferenceCheck check;
    check.folder = joined;
    return check;
  }
  std::string load_error;
  try {
    // The returned flag is not used, because a table that did not open shows in its own report.
    // After an exception the check still goes on, with the text of the error and whatever was
    // loaded by then.
    database.Load(joined, key);
  } catch (const ReferenceDataError& error) {
    load_error = error.what();
  } catch (const std::exception& error) {
    load_error = std::string("loading failed: ") + error.what();
  }
  return CheckLoadedReference(joined, key, database, load_error, rows);
}

ReferenceCheck CheckLoadedReference(std::string_view folder, std::string_view key,
                                    const ReferenceDatabase& database,
                                    std::string_view load_error, const ModeRows& rows) {
  ReferenceCheck check;
  check.folder = std::string(folder);
  std::error_code code;
  check.folder_exists = std::filesystem::is_directory(check.folder, code);
  // Leaves before the load error is copied, so the missing folder is the one table problem
  // reported.
  if (!check.folder_exists) return check;
  check.load_error = std::string(load_error);

  // A broken reference ends the whole load: the tables after the one that
  // raised it were never read.
  if (!check.load_error.empty()) {
    for (size_t i = 0; i < kTableCount; ++i) {
      const auto table = static_cast<TableId>(i);
      // Looks for the table whose report carries the broken reference. A load that failed in
      // another way matches none, and TableProblemLines then prints the error on a line of its
      // own.
      if (database.Report(table).stop == TableReport::Stop::kBrokenReference) {
        check.stopped_at = table;
        break;
      }
    }
  }

  size_t clean = 0;
  size_t noise = 0;
  // False from the start when the load threw; otherwise the first unopened table clears it.
  check.all_opened = check.load_error.empty();
  for (const TableLayout& layout : TableLayouts()) {
    TableCheck& table = check.tables.emplace_back();
    table.table = layout.table;
    table.report = database.Report(layout.table);
    // Compares the numbers of the tables, so this relies on TableId following the order of
    // loading. With a break in table 2, tables 3 and up are marked as not read, while table 2
    // itself is examined below.
    if (check.stopped_at && static_cast<int>(layout.table) > static_cast<int>(*check.stopped_at)) {
      table.read = false;
      continue;
    }
    if (!table.report.opened) {
      check.all_opened = false;
      continue;
    }
    const std::string path = check.folder + std::string(layout.file_name);
    // Only a table that stopped early is read again for details; one that ran to its end has just
    // its first row read again.
    switch (table.report.stop) {
      case TableReport::Stop::kWrongWidth:
        ScanFromStop(path, key, layout, table);
        break;
      case TableReport::Stop::kBrokenReference:
        table.broken_row = FindBrokenRow(path, key, layout, database);
        break;
      case TableReport::Stop::kNotOpened:
      case TableReport::Stop::kEndOfData:
        break;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, code);
    // The error code is tested first: on failure file_size returns the largest value of its type,
    // which leaves a remainder of 7 and would look like a damaged file.
    if (!code && size % kCipherBlock != 0) table.partial_block_size = size;
    table.first_row = ReadFirstRow(path, key, layout);
    if (table.first_row == FirstRow::kClean) ++clean;
    if (table.first_row == FirstRow::kNoise) ++noise;
  }
  // One clean first row is enough to clear the key, and noise elsewhere then points at those
  // files. Five noisy tables and one clean one give false; one noisy table and no clean one give
  // true.
  check.key_probably_wrong = noise > 0 && clean == 0;

  for (const ModeRow& row : rows) {
    ModeCheck& mode = check.modes.emplace_back();
    mode.mode = row.info.name;
    // Made only to be asked for its needs and dropped at the end of the turn. It is never
    // prepared, so Needs must answer without a preparation.
    const std::unique_ptr<IModeProcessor> processor = row.make(row.info);
    for (const ModeNeed& need : processor->Needs()) {
      mode.needs.push_back(CheckNeed(need, database));
    }
  }
  return check;
}

std::vector<std::string> ProblemLines(const ReferenceCheck& check) {
  std::vector<std::string> lines = TableProblemLines(check);
  const std::vector<std::string> needs = NeedProblemLines(check);
  lines.insert(lines.end(), needs.begin(), needs.end());
  return lines;
}

std::vector<std::string> TableProblemLines(const ReferenceCheck& check) {
  std::vector<std::string> lines;
  if (!check.folder_exists) {
    lines.push_back(Quoted(check.folder) + " is not a folder");
    return lines;
  }
  if (check.key_probably_wrong) lines.emplace_back(kWrongKeyProblem);
  for (const TableCheck& table : check.tables) {
    // A table is unread only because an earlier one broke the load, and that one has a line of its
    // own.
    if (!table.read) continue;
    const std::string file(TableFileName(table.table));
    if (!table.report.opened) {
      lines.push_back(file + ": file not opened");
      continue;
    }
    if (table.report.stop == TableReport::Stop::kWrongWidth && !table.trailing_blank_lines) {
      lines.push_back(file + ": " + StopText(table));
    }
    if (table.report.stop == TableReport::Stop::kBrokenReference) {
      lines.push_back(file + ": " + table.report.message +
                      (table.broken_row.empty() ? "" : " (" + table.broken_row + ")"));
    }
    // A file that opens and ends without a row counts as complete, so emptiness has to be tested
    // separately.
    if (table.complete() && table.report.rows_read == 0) {
      lines.push_back(file + ": no rows: the table is empty");
    }
    // Comes in addition to the lines above, since a damaged file may also have stopped early.
    if (table.partial_block_size) {
      lines.push_back(file + ": " + std::to_string(*table.partial_block_size) +
                      " bytes, not a whole number of 8-byte cipher blocks: damaged, or not an "
                      "enciphered table");
    }
  }
  // An error tied to a table was already given on that table's line through its report.
  if (!check.load_error.empty() && !check.stopped_at) {
    lines.push_back("loading stopped: " + check.load_error);
  }
  return lines;
}

std::vector<std::string> NeedProblemLines(const ReferenceCheck& check) {
  std::vector<std::string> lines;
  for (const ModeCheck& mode : check.modes) {
    for (const NeedCheck& need : mode.needs) {
      // An absent optional need is no problem and gives no line.
      if (need.state != NeedState::kMissing) continue;
      lines.push_back(mode.mode + ": missing " + DescribeNeed(need.need) + ": " + need.detail);
    }
  }
  return lines;
}

std::string DescribeTableStop(const TableCheck& table) { return StopText(table); }

std::string DescribeTableEnding(const TableCheck& table) {
  if (!table.read) return "not read";
  if (!table.report.opened) return "file not opened";
  switch (table.report.stop) {
    case TableReport::Stop::kNotOpened:
    case TableReport::Stop::kEndOfData:
      return "end of data";
    case TableReport::Stop::kWrongWidth:
      // Trailing empty lines: the padding of the last cipher block, or
      // blank lines at the very end. Nothing was lost.
      return table.trailing_blank_lines ? "end of data" : StopText(table);
    case TableReport::Stop::kBrokenReference:
      return "broken reference: " + table.report.message +
             (table.broken_row.empty() ? "" : " (" + table.broken_row + ")");
  }
  return std::string();
}

std::vector<std::string> PreparationProblems(const ReferenceCheck& check,
                                             const std::vector<ModePreparation>& modes) {
  std::vector<std::string> lines = TableProblemLines(check);
  if (check.folder_exists && (!check.all_opened || !check.load_error.empty())) {
    // No mode is prepared then, and what the modes miss from a partial load
    // says nothing more.
    lines.emplace_back("(no mode is prepared unless all six tables load)");
    return lines;
  }
  // When there is no folder the check holds no modes, so this adds nothing to the line about the
  // folder.
  const std::vector<std::string> needs = NeedProblemLines(check);
  lines.insert(lines.end(), needs.begin(), needs.end());
  const std::vector<std::string> unprepared = UnpreparedModeLines(check, modes);
  lines.insert(lines.end(), unprepared.begin(), unprepared.end());
  return lines;
}

std::vector<std::string> UnpreparedModeLines(const ReferenceCheck& check,
                                             const std::vector<ModePreparation>& modes) {
  std::vector<std::string> lines;
  for (const ModePreparation& mode : modes) {
    if (mode.prepared) continue;
    bool explained = false;
    for (const ModeCheck& checked : check.modes) {
      // A mode with missing needs already has its lines from NeedProblemLines. What remains are
      // modes that answered false or threw although nothing was found missing, and their exception
      // text is added when there is one.
      if (checked.mode == mode.name && checked.missing() > 0) explained = true;
    }
    if (explained) continue;
    lines.push_back(mode.name + ": the mode could not be prepared" +
                    (mode.error.empty() ? std::string() : ": " + mode.error));
  }
  return lines;
}

}  // namespace casemix
