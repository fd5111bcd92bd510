/*
 * Prints the results of a reference folder check as indented text: the tables, the set id, then
 * the needs of each mode. It loads and checks nothing itself, and stops after the first line when
 * the folder does not exist.
 */
#include "folder_check.h"

#include <string>

#include "refdata/table_layout.h"

namespace casemix::tool {
namespace {

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Only a count of 1 takes the singular, so zero gives "0 rows".
std::string Plural(size_t count, const char* singular, const char* plural) {
  return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

void Line(std::ostream& report, std::string_view file, const std::string& text) {
  report << "  " << file << ": " << text << "\n";
}

std::string TableText(const TableCheck& table) {
  return Plural(table.report.rows_read, "row", "rows") + " read, " +
         std::to_string(table.report.rows_skipped) + " skipped; " + DescribeTableEnding(table);
}

}  // namespace

void WriteFolderReport(const ReferenceCheck& check,
                       const reference::FingerprintComparison& fingerprint, std::ostream& report) {
  report << "Reference folder " << Quoted(check.folder) << "\n";
  if (!check.folder_exists) return;

  report << "Tables:\n";
  for (const TableCheck& table : check.tables) {
    const std::string_view file = TableFileName(table.table);
    // An unread table implies that stopped_at is set: it is dereferenced here without a test, so
    // whoever fills the check must keep that rule.
    if (!table.read) {
      Line(report, file,
           "not read: loading stopped at the broken reference in " +
               std::string(TableFileName(*check.stopped_at)));
    } else if (!table.report.opened) {
      Line(report, file, "file not opened");
    } else {
      Line(report, file, TableText(table));
    }
  }
  if (check.key_probably_wrong) report << "  every table that opened deciphers to noise\n";
  // Left out when stopped_at is set, as the lines of unread tables already name the file that
  // broke.
  if (!check.load_error.empty() && !check.stopped_at) {
    report << "  loading stopped: " << check.load_error << "\n";
  }

  if (fingerprint.compared) {
    report << "Set id " << fingerprint.set_id << ": "
           << (!fingerprint.present              ? "no fingerprint.json to compare with"
               : fingerprint.problems.empty() ? "the set fingerprint.json names"
                                              : "NOT the set fingerprint.json names")
           << "\n";
  }

  report << "Modes:\n";
  if (!check.all_opened || !check.load_error.empty()) {
    report << "  (a host prepares no mode unless all six tables load; the needs below are "
              "checked against what did load)\n";
  }
  for (const ModeCheck& mode : check.modes) {
    // With five needs, two of them missing, this gives "2 needs of 5 missing"; with none missing,
    // "every need met (5)".
    const size_t missing = mode.missing();
    report << "  " << mode.mode << ": "
           << (missing == 0 ? "every need met (" + std::to_string(mode.needs.size()) + ")"
                            : Plural(missing, "need", "needs") + " of " +
                                  std::to_string(mode.needs.size()) + " missing")
           << "\n";
    for (const NeedCheck& need : mode.needs) {
      // The three words are padded to seven characters so that the descriptions line up.
      const char* state = need.state == NeedState::kFound     ? "found  "
                          : need.state == NeedState::kMissing ? "MISSING"
                                                              : "absent ";
      report << "    " << state << " " << DescribeNeed(need.need) << ": " << need.detail << "\n";
    }
  }
}

}  // namespace casemix::tool
