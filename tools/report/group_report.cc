/*
 * Builds the JSON data document of a finished grouping run and passes it, with a title, to
 * WriteHtmlReport. WriteGroupReport drives the work: GroupReportData reads the run's manifest
 * back, compares its counts with the summary's, then streams the document's members in order
 * through one rapidjson writer. A failed check ends the work before the report file is touched.
 * Failures travel up as false with a text in `error`. ReportPathProblem stands apart: it works on
 * paths alone and looks for clashes with what the run reads or writes.
 */
#include "report/group_report.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <utility>
#include <vector>

#include "batch/durable_file.h"
#include "batch/output_set.h"
#include "batch/run_manifest.h"
#include "report/html_report.h"
#include "plugin/json.h"

namespace casemix::report {
namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;
using Counted = std::vector<std::pair<std::string, uint64_t>>;

// Every entry, most frequent first, ties in byte order (as the summary
// orders its most frequent).
Counted Ordered(const std::unordered_map<std::string, uint64_t>& counts) {
  Counted entries(counts.begin(), counts.end());
  // The map iterates in no fixed order, but its keys are unique, so count and then text leave no
  // ties and the same counts give the same list: B=2, A=2, C=5 comes out as C, A, B.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  return entries;
}

// The length is passed explicitly, so a value holding a NUL byte is written whole.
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

// `key` names the array and `name` the member that holds each text: "HRGs", "HRG" and one entry X
// counted 3 times give "HRGs":[{"HRG":"X","Count":3}].
void Entries(Writer& writer, const char* key, const char* name, const Counted& entries) {
  writer.Key(key);
  writer.StartArray();
  for (const auto& [text, count] : entries) {
    writer.StartObject();
    String(writer, name, text);
    writer.Key("Count");
    writer.Uint64(count);
    writer.EndObject();
  }
  writer.EndArray();
}

// Errors are counted under "Field: Message" (batch::ErrorKey); field names
// hold no ": ", so the first one parts them.
void Errors(Writer& writer, const Counted& entries) {
  writer.Key("Errors");
  writer.StartArray();
  for (const auto& [key, count] : entries) {
    const size_t colon = key.find(": ");
    writer.StartObject();
    // "Age: bad value: x" gives Field "Age" and Message "bad value: x", the +2 stepping over the
    // separator. A key without a separator becomes the Message whole, under an empty Field.
    String(writer, "Field", colon == std::string::npos ? std::string() : key.substr(0, colon));
    String(writer, "Message", colon == std::string::npos ? key : key.substr(colon + 2));
    writer.Key("Count");
    writer.Uint64(count);
    writer.EndObject();
  }
  writer.EndArray();
}

bool ReadWholeFile(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  // Inserting from an empty file sets the fail bit of `bytes`, not of `in`, so an empty file
  // passes here as "" and is turned down later as JSON.
  if (!in || in.bad()) {
    error = "the manifest \"" + path + "\" cannot be read" + batch::SystemReason(errno);
    return false;
  }
  text = bytes.str();
  return true;
}

// The path with its folder resolved (links, "..", "."), so that two names of
// one place compare equal; as given when the folder does not exist.
std::string Resolved(const std::string& path) {
  char folder[PATH_MAX];
  // realpath fails on a path that does not exist, and the file itself may not have been written
  // yet, so only its folder is resolved.
  if (realpath(batch::FolderOf(path).c_str(), folder) == nullptr) return path;
  return std::string(folder) + "/" + batch::NameOf(path);
}

// Two tests, since neither is enough alone: resolved names also match files that do not exist yet,
// while device and inode match existing files reached through a hard link or a symbolic link in
// the last part of the path.
bool SameFile(const std::string& a, const std::string& b) {
  if (Resolved(a) == Resolved(b)) return true;
  struct stat first {};
  struct stat second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

bool ReadBackManifest(const std::string& path,
                      const std::vector<std::pair<const char*, uint64_t>>& counts,
                      rapidjson::Document& manifest, std::string& error) {
  std::string text;
  if (!ReadWholeFile(path, text, error)) return false;
  // This form of Parse copies the strings into the document, so `manifest` stays valid after
  // `text` is gone.
  manifest.Parse(text.data(), text.size());
  if (manifest.HasParseError() || !manifest.IsObject()) {
    error = "the manifest \"" + path + "\" cannot be read as JSON";
    return false;
  }
  const auto recorded = manifest.FindMember("Summary");
  bool same = recorded != manifest.MemberEnd() && recorded->value.IsObject();
  for (const auto& [name, value] : counts) {
    // `same` may be false from the start because there is no "Summary" object; `recorded` must not
    // be dereferenced then.
    if (!same) break;
    const auto found = recorded->value.FindMember(name);
    // The type is tested before GetUint64, which requires it. A missing count, or one stored as
    // "5" or 5.0, counts as a difference; members of the manifest that `counts` does not list are
    // ignored.
    same = found != recorded->value.MemberEnd() && found->value.IsUint64() &&
           found->value.GetUint64() == value;
  }
  if (!same) {
    error = "the manifest \"" + path + "\" is no longer this run's: its counts differ (another "
            "run committed into the place since)";
    return false;
  }
  return true;
}

std::string RunReportTitle(const char* command, const std::string& summary_json) {
  rapidjson::Document summary;
  summary.Parse(summary_json.data(), summary_json.size());
  std::string input = "standard input";
  if (summary.IsObject() && summary.HasMember("Input") && summary["Input"].IsString()) {
    input = summary["Input"].GetString();
    if (input == "-") input = "standard input";
  }
  return "casemix " + std::string(command) + ": " + input;
}

std::string GroupReportTitle(const batch::BatchResult& result) {
  return RunReportTitle("group", result.summary.Json());
}

bool GroupReportData(const batch::BatchResult& result, const GroupReportFacts& facts,
                     std::string& data, std::string& error) {
  rapidjson::Document manifest;
  const bool has_manifest = !result.manifest.empty();
  if (has_manifest &&
      !ReadBackManifest(result.manifest, result.summary.Counts(), manifest, error)) {
    return false;
  }

  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  writer.StartObject();
  String(writer, "Kind", "group");
  String(writer, "Generated", facts.generated);
  String(writer, "Output", facts.output == "-" ? std::string("standard output") : facts.output);
  if (has_manifest) {
    String(writer, "ManifestFile", result.manifest);
    writer.Key("Manifest");
    manifest.Accept(writer);
  } else {
    writer.Key("Manifest");
    writer.Null();
    String(writer, "NoManifest",
           "The outputs went to standard output or a device, which a run writes as the answers "
           "come: there is no manifest to show.");
  }
  const std::string summary = result.summary.Json();
  writer.Key("Summary");
  // RawValue copies the text in without parsing it, which keeps the summary byte for byte but
  // relies on Json() being one complete JSON value.
  writer.RawValue(summary.data(), summary.size(), rapidjson::kObjectType);
  const batch::BatchTally& tally = result.summary.tally();
  Entries(writer, "HRGs", "HRG", Ordered(tally.hrgs));
  Errors(writer, Ordered(tally.errors));
  Entries(writer, "WrongTypes", "Value", Ordered(tally.wrong_types));
  // "Untrusted" is left out when there is no reason to give, whereas "Warnings" and "Notes" are
  // written even when empty, as [].
  if (!result.untrusted.empty()) String(writer, "Untrusted", result.untrusted);
  Strings(writer, "Warnings", result.warnings);
  Strings(writer, "Notes", result.notes);
  writer.EndObject();
  data.assign(buffer.GetString(), buffer.GetSize());
  return true;
}

bool WriteGroupReport(const std::string& path, const batch::BatchResult& result,
                      const std::string& output, std::string& error) {
  GroupReportFacts facts;
  facts.generated = batch::UtcTimestamp(std::chrono::system_clock::now());
  facts.output = output;
  std::string data;
  if (!GroupReportData(result, facts, data, error)) {
    // The right side is built in full before the assignment, so the inner message survives as the
    // end of the new one.
    error = "the report \"" + path + "\" was not written: " + error;
    return false;
  }
  return WriteHtmlReport(path, GroupReportTitle(result), data, error);
}

std::string ReportPathProblem(const std::string& report, const std::string& input,
                              const std::string& output, bool csv,
                              const std::vector<std::string>& others, std::string_view option,
                              bool standard_output) {
  const std::string shown = std::string(option) + " \"" + report + "\"";
  // Handled first, so that "-" is not taken for a file name in the comparisons below.
  if (report == "-") {
    if (!standard_output) return shown + ": the report is a file; it cannot go to standard output";
    if (output.empty() || output == "-") {
      return shown + ": the responses go to standard output already";
    }
    return std::string();
  }
  if (input != "-" && SameFile(report, input)) return shown + " names the input";
  for (const std::string& other : others) {
    if (!other.empty() && other != "-" && SameFile(report, other)) return shown + " names " + other;
  }
  // Without output files there is no place to clash with. The input and `others` are real files
  // even then, so they are compared before this return.
  if (output.empty() || output == "-" || batch::IsSpecialFile(output)) return std::string();
  const batch::OutputPlace place =
      csv ? batch::CsvOutputPlace(output) : batch::OutputPlace::File(output);
  if (SameFile(report, place.folder)) return shown + " names the output folder";
  // The manifest and the lock sit in the same place as the outputs, so they join a copy of the
  // names and go through the same comparison.
  std::vector<std::string> names = place.names;
  names.push_back(place.manifest);
  names.push_back(place.lock);
  for (const std::string& name : names) {
    if (SameFile(report, place.Path(name))) return shown + " names " + name + ", which the run writes";
  }
  return std::string();
}

}  // namespace casemix::report
