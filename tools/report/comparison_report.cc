/*
 * Builds the JSON document behind a comparison's report and hands it to the HTML writer. Most of
 * it comes from the result in memory, but the manifest and the changed records are read back from
 * the files the run committed, so those must still be in place. Members are streamed in order into
 * one buffer, and the helpers expect an object to be open. The buffer reaches the caller only once
 * everything has been read, so a failure leaves `data` as it was.
 */
#include "report/comparison_report.h"

#include <chrono>
#include <cstdlib>
#include <vector>

#include "batch/byte_input.h"
#include "batch/csv_row_reader.h"
#include "batch/durable_file.h"
#include "batch/run_manifest.h"
#include "plugin/json.h"
#include "report/group_report.h"
#include "report/html_report.h"

namespace casemix::report {
namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// The columns of changed.csv the page shows, by their names in the data
// document; the first column (the spell column, named by the input) is
// "Spell".
constexpr const char* kChangedColumns[] = {"Id",         "Level",          "Mode",
                                           "OldHRG",     "NewHRG",         "OldSuccess",
                                           "NewSuccess", "ErrorsAppeared", "ErrorsDisappeared",
                                           "Line"};

// The length is passed explicitly, so a value holding a zero byte is written whole.
void String(Writer& writer, const char* key, const std::string& value) {
  writer.Key(key);
  writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

void Strings(Writer& writer, const char* key, const std::vector<std::string>& values) {
  writer.Key(key);
  writer.StartArray();
  for (const std::string& value : values) {
    writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
  }
  writer.EndArray();
}

// One changed record, from its changed.csv row; "true"/"false" and the line
// become a boolean and a number.
void ChangedRecord(Writer& writer, const std::vector<std::string>& cells,
                   const std::vector<size_t>& positions) {
  writer.StartObject();
  // Taken by position, since the input chooses this column's name and it cannot be looked up.
  String(writer, "Spell", cells.empty() ? std::string() : cells[0]);
  // `positions` runs parallel to kChangedColumns. A position past the end of the row reads as an
  // empty cell, which becomes "", false or 0 according to the column.
  for (size_t c = 0; c < positions.size(); ++c) {
    const std::string name = kChangedColumns[c];
    const std::string cell = positions[c] < cells.size() ? cells[positions[c]] : std::string();
    writer.Key(name.c_str());
    if (name == "OldSuccess" || name == "NewSuccess") {
      // Only the exact text "true" counts; anything else, an empty cell included, is false.
      writer.Bool(cell == "true");
    } else if (name == "Line") {
      writer.Uint64(std::strtoull(cell.c_str(), nullptr, 10));
    } else {
      writer.String(cell.data(), static_cast<rapidjson::SizeType>(cell.size()));
    }
  }
  writer.EndObject();
}

// The first `limit` records of the changed.csv at `path` as "Changed", and
// how many it holds as "ChangedTotal".
bool ChangedRecords(Writer& writer, const std::string& path, size_t limit, std::string& error) {
  batch::ByteInput input;
  if (!input.Open(path, error)) return false;
  batch::CsvRowReader reader(input);
  batch::CsvRow row;
  std::vector<size_t> positions;
  // The first row is the header, and columns are found by name, so their order in the file is
  // free. With the header "Spell,Id,Level", Id is at 1 and Level at 2, while the absent Mode gets
  // 3, the header's length.
  if (reader.Next(row)) {
    for (const char* name : kChangedColumns) {
      size_t at = 0;
      while (at < row.cells.size() && row.cells[at] != name) ++at;
      positions.push_back(at);
    }
  }
  writer.Key("Changed");
  writer.StartArray();
  uint64_t total = 0;
  while (reader.Next(row)) {
    // The count goes up for every row, but its old value decides whether the row is written. With
    // a limit of 2 and five rows, those counted 0 and 1 are written and the total is 5.
    if (total++ < limit) ChangedRecord(writer, row.cells, positions);
  }
  writer.EndArray();
  // The loop also ends when reading fails, so the input is asked before the total is believed. The
  // half-written document is then dropped by the caller.
  if (input.failed()) {
    error = input.error();
    return false;
  }
  writer.Key("ChangedTotal");
  writer.Uint64(total);
  return true;
}

}  // namespace

std::string ComparisonReportTitle(const batch::ComparisonResult& result) {
  return RunReportTitle("compare", result.summary.Json());
}

bool ComparisonReportData(const batch::ComparisonResult& result, const ComparisonReportFacts& facts,
                          std::string& data, std::string& error) {
  rapidjson::Document manifest;
  // Without this test an empty name would go on to the read-back below, with a less telling
  // message.
  if (result.manifest.empty()) {
    error = "the comparison committed no manifest";
    return false;
  }
  // The summary's counts are handed over to tell whether the manifest found there is still this
  // run's.
  if (!ReadBackManifest(result.manifest, result.summary.Counts(), manifest, error)) return false;

  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  writer.StartObject();
  String(writer, "Kind", "comparison");
  String(writer, "Generated", facts.generated);
  String(writer, "Output", facts.output);
  String(writer, "ManifestFile", result.manifest);
  writer.Key("Manifest");
  // Replays the parsed manifest into the same writer, as the value of the key just written.
  manifest.Accept(writer);
  const std::string summary = result.summary.Json();
  writer.Key("Summary");
  // RawValue copies the text without checking it, so the summary must already be a complete JSON
  // object.
  writer.RawValue(summary.data(), summary.size(), rapidjson::kObjectType);

  const batch::ComparisonTally& comparison = result.summary.comparison();
  writer.Key("Modes");
  writer.StartArray();
  for (const auto& [mode, totals] : comparison.modes) {
    writer.StartObject();
    String(writer, "Mode", mode);
    writer.Key("SpellHRG");
    writer.Bool(totals.spell_hrg);
    writer.Key("Episodes");
    writer.Uint64(totals.episodes);
    writer.Key("Spells");
    writer.Uint64(totals.spells);
    writer.EndObject();
  }
  writer.EndArray();
  writer.Key("Migrations");
  writer.StartArray();
  for (const auto& [key, count] : comparison.Matrix()) {
    writer.StartObject();
    String(writer, "Mode", key->mode);
    String(writer, "OldHRG", key->old_hrg);
    String(writer, "NewHRG", key->new_hrg);
    writer.Key("Episodes");
    writer.Uint64(count.episodes);
    // Spells are given only for modes that have a spell HRG, so the member's absence differs from
    // a count of 0. `at` throws for an unknown mode: each mode in the matrix must also be in
    // `modes`.
    if (comparison.modes.at(key->mode).spell_hrg) {
      writer.Key("Spells");
      writer.Uint64(count.spells);
    }
    writer.EndObject();
  }
  writer.EndArray();
  // changed.csv is looked for beside the manifest, not under `facts.output`, which is only the
  // name to show.
  const std::string changed = batch::FolderOf(result.manifest) + "/" + batch::kChangedFile;
  if (!ChangedRecords(writer, changed, facts.changed_limit, error)) {
    error = "changed.csv cannot be read back: " + error;
    return false;
  }
  // "Untrusted" is present only when there is a reason to give, whereas the two lists after it are
  // written even when empty.
  if (!result.untrusted.empty()) String(writer, "Untrusted", result.untrusted);
  Strings(writer, "Warnings", result.warnings);
  Strings(writer, "Notes", result.notes);
  writer.EndObject();
  data.assign(buffer.GetString(), buffer.GetSize());
  return true;
}

// The data document is complete before WriteHtmlReport is called, so a failed read-back never gets
// as far as writing `path`. `changed_limit` keeps its default here.
bool WriteComparisonReport(const std::string& path, const batch::ComparisonResult& result,
                           const std::string& output, std::string& error) {
  ComparisonReportFacts facts;
  facts.generated = batch::UtcTimestamp(std::chrono::system_clock::now());
  facts.output = output;
  std::string data;
  if (!ComparisonReportData(result, facts, data, error)) {
    error = "the report \"" + path + "\" was not written: " + error;
    return false;
  }
  return WriteHtmlReport(path, ComparisonReportTitle(result), data, error);
}

}  // namespace casemix::report
