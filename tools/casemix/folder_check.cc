#include "folder_check.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "batch/fingerprint_check.h"
#include "mode_needs.h"
#include "refdata/encrypted_table_reader.h"
#include "refdata/reference_database.h"
#include "refdata/table_layout.h"

namespace casemix::tool {
namespace {

constexpr size_t kExcerptBytes = 60;

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string Plural(size_t count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

bool IsControl(unsigned char byte) { return (byte < 0x20 && byte != '\t') || byte == 0x7F; }

// The row as it might have stood in the file, with bytes that cannot be
// shown escaped, cut short when long: rows of a wrong key are noise.
std::string Excerpt(const std::vector<std::string_view>& fields) {
  std::string joined;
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
      shown.push_back(kHex[byte >> 4]);
      shown.push_back(kHex[byte & 0x0F]);
    } else {
      shown.push_back(static_cast<char>(byte));
    }
  }
  if (joined.size() > kExcerptBytes) shown += "...";
  return shown;
}

bool HasControlBytes(const std::vector<std::string_view>& fields) {
  for (const std::string_view field : fields) {
    for (char c : field) {
      if (IsControl(static_cast<unsigned char>(c))) return true;
    }
  }
  return false;
}

// What lies at and after the row that ended a table.
struct StopScan {
  bool blank = false;        // the stopping row was an empty line
  bool text = true;          // it holds no control bytes
  std::string excerpt;
  size_t rows_after = 0;     // rows after it that are not empty lines
};

std::optional<StopScan> ScanFromStop(const std::string& path, std::string_view key,
                                     const TableLayout& layout, size_t rows_read) {
  EncryptedTableReader reader;
  if (!reader.Open(path, key, layout.dialect)) return std::nullopt;
  for (size_t i = 0; i < rows_read; ++i) {
    if (reader.NextRow() == 0) return std::nullopt;
  }
  const int32_t count = reader.NextRow();
  if (count == 0) return std::nullopt;
  StopScan scan;
  scan.blank = count == 1 && reader.Fields()[0].empty();
  scan.text = !HasControlBytes(reader.Fields());
  scan.excerpt = Excerpt(reader.Fields());
  for (int32_t next = reader.NextRow(); next != 0; next = reader.NextRow()) {
    if (!(next == 1 && reader.Fields()[0].empty())) ++scan.rows_after;
  }
  return scan;
}

// Whether the first row of a table reads as text of the table's width, as
// noise (control bytes: a wrong key or a foreign file), or neither (an
// empty table, a file that does not open).
enum class FirstRow { kNone, kClean, kNoise };

FirstRow ReadFirstRow(const std::string& path, std::string_view key, const TableLayout& layout) {
  EncryptedTableReader reader;
  if (!reader.Open(path, key, layout.dialect)) return FirstRow::kNone;
  const int32_t count = reader.NextRow();
  if (count == 0) return FirstRow::kNone;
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
  for (int32_t count = reader.NextRow(); layout.AcceptsWidth(count); count = reader.NextRow()) {
    ++row;
    const std::vector<std::string_view>& f = reader.Fields();
    const std::string at = "row " + std::to_string(row) + ": ";
    switch (layout.table) {
      case TableId::kRuleDefs: {
        RuleKind kind;
        if (f[0].empty() || !ParseRuleKind(f[1], kind)) break;
        if (!f[6].empty() && f[6] != "Default" && database.FindList(f[6]) == nullptr) {
          return at + "rule " + Quoted(f[0]) + " names list " + Quoted(f[6]) +
                 ", which is not in Lists";
        }
        break;
      }
      case TableId::kTriggerAndRulesToHrg:
        if (f[4].empty()) break;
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

class FolderChecker {
 public:
  FolderChecker(const std::string& folder, std::string_view key, std::ostream& report,
                std::vector<std::string>& problems)
      : folder_(folder), key_(key), report_(report), problems_(problems) {}

  bool Run() {
    report_ << "Reference folder " << Quoted(folder_) << "\n";
    std::error_code code;
    if (!std::filesystem::is_directory(folder_, code)) {
      Problem(Quoted(folder_) + " is not a folder");
      return false;
    }
    Load();
    ReportTables();
    ReportFingerprint();
    ReportModes();
    return problems_.empty();
  }

 private:
  void Problem(const std::string& text) { problems_.push_back(text); }

  void Load() {
    try {
      all_opened_ = database_.Load(folder_, key_);
    } catch (const ReferenceDataError& error) {
      load_error_ = error.what();
    } catch (const std::exception& error) {
      load_error_ = std::string("loading failed: ") + error.what();
    }
    // A broken reference ends the whole load: the tables after the one that
    // raised it were never read.
    stopped_at_ = kTableCount;
    if (!load_error_.empty()) {
      for (size_t i = 0; i < kTableCount; ++i) {
        if (database_.Report(static_cast<TableId>(i)).stop == TableReport::Stop::kBrokenReference) {
          stopped_at_ = i;
          break;
        }
      }
    }
  }

  void ReportTables() {
    report_ << "Tables:\n";
    for (const TableLayout& layout : TableLayouts()) {
      const size_t index = static_cast<size_t>(layout.table);
      const std::string file(TableFileName(layout.table));
      const std::string path = folder_ + file;
      if (index > stopped_at_) {
        Line(file, "not read: loading stopped at the broken reference in " +
                       std::string(TableFileName(static_cast<TableId>(stopped_at_))));
        continue;
      }
      const TableReport& table = database_.Report(layout.table);
      if (!table.opened) {
        Line(file, "file not opened");
        Problem(file + ": file not opened");
        continue;
      }
      std::string text = Plural(table.rows_read, "row", "rows") + " read, " +
                         std::to_string(table.rows_skipped) + " skipped; ";
      switch (table.stop) {
        case TableReport::Stop::kNotOpened:
        case TableReport::Stop::kEndOfData:
          text += "end of data";
          break;
        case TableReport::Stop::kWrongWidth:
          text += DescribeWidthStop(file, path, layout, table);
          break;
        case TableReport::Stop::kBrokenReference: {
          const std::string row = FindBrokenRow(path, key_, layout, database_);
          text += "broken reference: " + table.message + (row.empty() ? "" : " (" + row + ")");
          Problem(file + ": " + table.message + (row.empty() ? "" : " (" + row + ")"));
          break;
        }
      }
      CheckBlockLength(file, path);
      Line(file, text);
      const FirstRow first = ReadFirstRow(path, key_, layout);
      if (first == FirstRow::kClean) ++clean_tables_;
      if (first == FirstRow::kNoise) ++noise_tables_;
    }
    if (noise_tables_ > 0 && clean_tables_ == 0) {
      report_ << "  every table that opened deciphers to noise\n";
      Problem("no table deciphers to readable rows: the key is probably wrong (the key comes from "
              "--table-key-file, else CASEMIX_TABLE_KEY, else the built-in key)");
    }
    if (!load_error_.empty() && stopped_at_ == kTableCount) {
      report_ << "  loading stopped: " << load_error_ << "\n";
      Problem("loading stopped: " + load_error_);
    }
  }

  std::string DescribeWidthStop(const std::string& file, const std::string& path,
                                const TableLayout& layout, const TableReport& table) {
    const size_t row = table.rows_read + 1;
    const std::optional<StopScan> scan = ScanFromStop(path, key_, layout, table.rows_read);
    if (scan && scan->blank && scan->rows_after == 0) {
      // Trailing empty lines: the padding of the last cipher block, or
      // blank lines at the very end. Nothing was lost.
      return "end of data";
    }
    std::string why;
    if (scan && scan->blank) {
      why = "stopped at row " + std::to_string(row) + ": a blank line";
    } else {
      why = "stopped at row " + std::to_string(row) + ": a row of " +
            Plural(static_cast<size_t>(table.stop_width), "field", "fields") + " (the table takes " +
            WidthText(layout) + ")";
      if (scan) why += ": " + scan->excerpt;
      if (scan && !scan->text && table.rows_read == 0) {
        why += " (a wrong key, or not an enciphered table?)";
      }
    }
    if (scan && scan->rows_after > 0) {
      why += "; " + Plural(scan->rows_after, "row", "rows") + " after it not loaded";
    }
    Problem(file + ": " + why);
    return why;
  }

  void CheckBlockLength(const std::string& file, const std::string& path) {
    std::error_code code;
    const std::uintmax_t size = std::filesystem::file_size(path, code);
    if (!code && size % 8 != 0) {
      Problem(file + ": " + std::to_string(size) +
              " bytes, not a whole number of 8-byte cipher blocks: damaged, or not an enciphered "
              "table");
    }
  }

  // The tables loaded against the folder's fingerprint.json, when it has one.
  void ReportFingerprint() {
    if (!all_opened_ || !load_error_.empty()) return;
    std::vector<std::string> differences;
    const bool present = std::filesystem::exists(folder_ + batch::kFingerprintFile);
    const bool matches =
        batch::CheckFolderFingerprint(folder_, database_.fingerprint(), differences);
    report_ << "Set id " << database_.fingerprint().set_id << ": "
            << (!present ? "no fingerprint.json to compare with"
                         : matches ? "the set fingerprint.json names"
                                   : "NOT the set fingerprint.json names")
            << "\n";
    for (const std::string& difference : differences) Problem(difference);
  }

  void ReportModes() {
    report_ << "Modes:\n";
    if (!all_opened_ || !load_error_.empty()) {
      report_ << "  (a host prepares no mode unless all six tables load; the needs below are "
                 "checked against what did load)\n";
    }
    for (std::string_view mode : NeedModes()) {
      std::vector<NeedResult> results;
      size_t missing = 0;
      for (const ModeNeed& need : ModeNeeds()) {
        if (need.mode != mode) continue;
        results.push_back(CheckNeed(need, database_));
        if (results.back().state == NeedState::kMissing) ++missing;
      }
      report_ << "  " << mode << ": "
              << (missing == 0 ? "every need met (" + std::to_string(results.size()) + ")"
                               : Plural(missing, "need", "needs") + " of " +
                                     std::to_string(results.size()) + " missing")
              << "\n";
      for (const NeedResult& result : results) {
        const char* state = result.state == NeedState::kFound     ? "found  "
                            : result.state == NeedState::kMissing ? "MISSING"
                                                                  : "absent ";
        report_ << "    " << state << " " << DescribeNeed(*result.need) << ": " << result.detail
                << "\n";
        if (result.state == NeedState::kMissing) {
          Problem(std::string(mode) + ": missing " + DescribeNeed(*result.need) + ": " +
                  result.detail);
        }
      }
    }
  }

  void Line(const std::string& file, const std::string& text) {
    report_ << "  " << file << ": " << text << "\n";
  }

  const std::string& folder_;
  std::string_view key_;
  std::ostream& report_;
  std::vector<std::string>& problems_;
  ReferenceDatabase database_;
  bool all_opened_ = false;
  std::string load_error_;
  size_t stopped_at_ = kTableCount;
  size_t clean_tables_ = 0;
  size_t noise_tables_ = 0;
};

}  // namespace

std::string FolderWithSeparator(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

bool CheckReferenceFolder(const std::string& folder, std::string_view key, std::ostream& report,
                          std::vector<std::string>& problems) {
  return FolderChecker(folder, key, report, problems).Run();
}

}  // namespace casemix::tool
