/*
 * Turns the findings of the last preparation into one JSON object in the caller's buffer. The
 * plain answer and the problem lines are written for every report, the tables and modes only when
 * the folder was found. WriteTable and WriteMode each emit a whole object and so need an open
 * array, while WriteStrings brings its own key.
 */
#include "plugin/preparation_report.h"

#include "plugin/record_writer.h"
#include "refdata/table_layout.h"

namespace casemix {
namespace {

void WriteStrings(JsonWriter& writer, std::string_view key, const std::vector<std::string>& texts) {
  WriteString(writer, key);
  writer.StartArray();
  for (const std::string& text : texts) WriteString(writer, text);
  writer.EndArray();
}

void WriteTable(JsonWriter& writer, const TableCheck& table) {
  writer.StartObject();
  WriteString(writer, "File");
  WriteString(writer, TableFileName(table.table));
  WriteString(writer, "Opened");
  // A table the load never reached is shown as not opened, whatever its report holds.
  writer.Bool(table.read && table.report.opened);
  WriteString(writer, "RowsRead");
  writer.Uint64(table.report.rows_read);
  WriteString(writer, "RowsSkipped");
  writer.Uint64(table.report.rows_skipped);
  WriteString(writer, "Complete");
  writer.Bool(table.complete());
  WriteString(writer, "Ending");
  WriteString(writer, DescribeTableEnding(table));
  writer.EndObject();
}

void WriteMode(JsonWriter& writer, const ModeCheck* check, const ModePreparation* preparation,
               const std::string& name) {
  writer.StartObject();
  WriteString(writer, "Name");
  WriteString(writer, name);
  WriteString(writer, "Prepared");
  // A null preparation means the modes were not prepared, as after a failed load. The mode is then
  // shown as unprepared, still with the needs it misses.
  writer.Bool(preparation != nullptr && preparation->prepared);
  std::vector<std::string> missing;
  if (check != nullptr) {
    for (const NeedCheck& need : check->needs) {
      if (need.state == NeedState::kMissing) {
        missing.push_back(DescribeNeed(need.need) + ": " + need.detail);
      }
    }
  }
  WriteStrings(writer, "Missing", missing);
  if (preparation != nullptr && !preparation->error.empty()) {
    WriteString(writer, "Error");
    WriteString(writer, preparation->error);
  }
  writer.EndObject();
}

}  // namespace

std::vector<std::string> PreparationReport::Problems() const {
  std::vector<std::string> lines;
  if (!attempted) {
    lines.emplace_back("not prepared yet");
    return lines;
  }
  if (!failure.empty()) lines.push_back(failure);
  // With neither a folder text nor a folder, the check would add a line that "" is not a folder
  // beside the failure that already explains it.
  if (!check.folder.empty() || check.folder_exists) {
    const std::vector<std::string> found = PreparationProblems(check, modes);
    lines.insert(lines.end(), found.begin(), found.end());
  }
  return lines;
}

int32_t WritePreparationReport(const PreparationReport& report, char* output, uint64_t capacity) {
  ResponseBuffer buffer(output, capacity);
  JsonWriter writer(buffer);
  writer.StartObject();
  WriteString(writer, "Prepared");
  writer.Bool(report.prepared);
  if (report.attempted && !report.check.folder.empty()) {
    WriteString(writer, "Folder");
    WriteString(writer, report.check.folder);
  }
  WriteStrings(writer, "Problems", report.Problems());
  if (report.attempted && report.check.folder_exists) {
    WriteString(writer, "KeyProbablyWrong");
    writer.Bool(report.check.key_probably_wrong);
    WriteString(writer, "Tables");
    writer.StartArray();
    for (const TableCheck& table : report.check.tables) WriteTable(writer, table);
    writer.EndArray();
    WriteString(writer, "Modes");
    writer.StartArray();
    for (const ModeCheck& check : report.check.modes) {
      const ModePreparation* preparation = nullptr;
      for (const ModePreparation& mode : report.modes) {
        // Matched by name, not by position: the checks follow the mode table, the preparations the
        // registry's order.
        if (mode.name == check.mode) preparation = &mode;
      }
      WriteMode(writer, &check, preparation, check.mode);
    }
    writer.EndArray();
  }
  writer.EndObject();
  // Nothing may be written after this; the count is asked for once the object is closed and
  // finished.
  buffer.Finish();
  return buffer.Result();
}

}  // namespace casemix
