#include "batch/batch_summary.h"

#include <algorithm>
#include <cstdio>

#include "plugin/json.h"

namespace casemix::batch {
namespace {

std::vector<std::pair<std::string, uint64_t>> Top(
    const std::unordered_map<std::string, uint64_t>& counts, size_t limit) {
  std::vector<std::pair<std::string, uint64_t>> entries(counts.begin(), counts.end());
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  if (entries.size() > limit) entries.resize(limit);
  return entries;
}

std::string Number(double value, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Grouped(uint64_t total, uint64_t grouped) {
  return std::to_string(total) + " (" + std::to_string(grouped) + " grouped, " +
         std::to_string(total - grouped) + " failed)";
}

void WriteTop(rapidjson::PrettyWriter<rapidjson::StringBuffer>& writer, const char* key,
              const char* name, const std::vector<std::pair<std::string, uint64_t>>& entries) {
  writer.Key(key);
  writer.StartArray();
  for (const auto& [text, count] : entries) {
    writer.StartObject();
    writer.Key(name);
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    writer.Key("Count");
    writer.Uint64(count);
    writer.EndObject();
  }
  writer.EndArray();
}

}  // namespace

std::string ErrorKey(const ShownError& error) { return error.field + ": " + error.message; }

void BatchTally::Add(const SpellOutcome& outcome) {
  if (!outcome.answered) {
    ++unusable_requests;
    return;
  }
  ++spells;
  if (outcome.success) ++spells_grouped;
  if (outcome.hrg) ++hrgs[*outcome.hrg];
  for (const ShownError& error : outcome.errors) ++errors[ErrorKey(error)];
  for (const EpisodeOutcome& episode : outcome.episodes) {
    ++episodes;
    if (episode.success) ++episodes_grouped;
    if (!outcome.hrg && episode.hrg) ++hrgs[*episode.hrg];
    for (const ShownError& error : episode.errors) ++errors[ErrorKey(error)];
  }
}

void BatchTally::Merge(const BatchTally& other) {
  records_read += other.records_read;
  records_written += other.records_written;
  spells += other.spells;
  spells_grouped += other.spells_grouped;
  episodes += other.episodes;
  episodes_grouped += other.episodes_grouped;
  unusable_requests += other.unusable_requests;
  damaged_rows += other.damaged_rows;
  for (const auto& [hrg, count] : other.hrgs) hrgs[hrg] += count;
  for (const auto& [error, count] : other.errors) errors[error] += count;
}

void BatchTally::Clear() { *this = BatchTally(); }

std::vector<std::pair<std::string, uint64_t>> BatchSummary::TopHrgs() const {
  return Top(tally_.hrgs, options_.top);
}

std::vector<std::pair<std::string, uint64_t>> BatchSummary::TopErrors() const {
  return Top(tally_.errors, options_.top);
}

std::string BatchSummary::Text() const {
  std::string text;
  text += "Input: " + options_.input + " (" + options_.format +
          (options_.mode.empty() ? "" : ", mode " + options_.mode) + ")\n";
  text += "Records read: " + std::to_string(tally_.records_read) +
          ", written: " + std::to_string(tally_.records_written) + "\n";
  text += "Spells: " + Grouped(tally_.spells, tally_.spells_grouped) + "\n";
  text += "Episodes: " + Grouped(tally_.episodes, tally_.episodes_grouped) + "\n";
  if (tally_.unusable_requests > 0) {
    text += "Unusable requests (answered {}): " + std::to_string(tally_.unusable_requests) + "\n";
  }
  if (tally_.damaged_rows > 0) {
    text += "Damaged rows: " + std::to_string(tally_.damaged_rows) + "\n";
  }
  const auto hrgs = TopHrgs();
  if (!hrgs.empty()) {
    text += "Most frequent HRGs:\n";
    for (const auto& [hrg, count] : hrgs) text += "  " + std::to_string(count) + "  " + hrg + "\n";
  }
  const auto errors = TopErrors();
  if (!errors.empty()) {
    text += "Most frequent errors:\n";
    for (const auto& [error, count] : errors) {
      text += "  " + std::to_string(count) + "  " + error + "\n";
    }
  }
  const double rate = seconds_ > 0 ? static_cast<double>(tally_.records_read) / seconds_ : 0;
  text += "Time: " + Number(seconds_, "%.3f") + " s, " + Number(rate, "%.0f") +
          " records per second, " + std::to_string(options_.threads) +
          (options_.threads == 1 ? " thread\n" : " threads\n");
  return text;
}

std::string BatchSummary::Json() const {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 2);
  writer.StartObject();
  writer.Key("Input");
  writer.String(options_.input.c_str());
  writer.Key("Format");
  writer.String(options_.format.c_str());
  if (!options_.mode.empty()) {
    writer.Key("Mode");
    writer.String(options_.mode.c_str());
  }
  const std::pair<const char*, uint64_t> counts[] = {
      {"RecordsRead", tally_.records_read},
      {"RecordsWritten", tally_.records_written},
      {"Spells", tally_.spells},
      {"SpellsGrouped", tally_.spells_grouped},
      {"SpellsFailed", tally_.spells - tally_.spells_grouped},
      {"Episodes", tally_.episodes},
      {"EpisodesGrouped", tally_.episodes_grouped},
      {"EpisodesFailed", tally_.episodes - tally_.episodes_grouped},
      {"UnusableRequests", tally_.unusable_requests},
      {"DamagedRows", tally_.damaged_rows},
  };
  for (const auto& [key, value] : counts) {
    writer.Key(key);
    writer.Uint64(value);
  }
  WriteTop(writer, "TopHRGs", "HRG", TopHrgs());
  WriteTop(writer, "TopErrors", "Error", TopErrors());
  writer.Key("Seconds");
  writer.Double(seconds_);
  writer.Key("Threads");
  writer.Int(options_.threads);
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

}  // namespace casemix::batch
