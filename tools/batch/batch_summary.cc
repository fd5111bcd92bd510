/*
 * Turns the answers to spells into counts and the counts into a report. BatchTally::Add takes one
 * answer apart, counts its episodes, HRGs and errors, and leaves the grouped or not grouped
 * decision to AddSpellOutcome; Merge then sums tallies field by field. BatchSummary holds a
 * finished tally and renders it twice, as text and as JSON, both drawing their ranked lists from
 * Top. Failed counts are not stored but derived as total minus grouped minus without HRG, so those
 * three must be raised together for the unsigned subtraction to hold.
 */
#include "batch/batch_summary.h"

#include <algorithm>
#include <cstdio>

#include "plugin/json.h"

namespace casemix::batch {
namespace {

// Copies the map into a vector, sorts it and cuts it to `limit`. With A:2, B:5, C:2 and a limit of
// 2 the result is B:5, A:2. A limit of 0 gives an empty list.
std::vector<std::pair<std::string, uint64_t>> Top(
    const std::unordered_map<std::string, uint64_t>& counts, size_t limit) {
  std::vector<std::pair<std::string, uint64_t>> entries(counts.begin(), counts.end());
  // The tie break on the text makes the order total. Without it, entries of equal count would come
  // out in the unspecified order of the hash map, and the same input could give different reports.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  if (entries.size() > limit) entries.resize(limit);
  return entries;
}

// `format` must hold exactly one conversion for a double. Text beyond 63 characters is cut by
// snprintf, which still ends it.
std::string Number(double value, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Plural(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Writes `entries` as an array of objects, the text under `name` and its count under "Count". The
// array is written even when empty, so readers of the JSON find the key in every run.
void WriteTop(rapidjson::PrettyWriter<rapidjson::StringBuffer>& writer, const char* key,
              const char* name, const std::vector<std::pair<std::string, uint64_t>>& entries) {
  writer.Key(key);
  writer.StartArray();
  for (const auto& [text, count] : entries) {
    writer.StartObject();
    writer.Key(name);
    // Passing the length keeps a text whole even if it holds a zero byte.
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    writer.Key("Count");
    writer.Uint64(count);
    writer.EndObject();
  }
  writer.EndArray();
}

}  // namespace

// Needs grouped + without_hrg <= total, as the failed part is an unsigned difference: 12, 10 and 1
// leave 1 failed. The middle part is left out when it is zero.
std::string Grouped(uint64_t total, uint64_t grouped, uint64_t without_hrg) {
  return std::to_string(total) + " (" + std::to_string(grouped) + " grouped, " +
         (without_hrg > 0 ? std::to_string(without_hrg) + " answered without an HRG, " : "") +
         std::to_string(total - grouped - without_hrg) + " failed)";
}

std::string ErrorKey(const ShownError& error) { return error.field + ": " + error.message; }

// Raises spell, episode, HRG and error counts only; records read and written, damaged rows and the
// like are left to the tally's other writers.
void BatchTally::Add(const SpellOutcome& outcome) {
  // An unusable request counts here and nowhere else: it adds no spell, so it is not among the
  // failed spells either.
  if (!outcome.answered) {
    ++unusable_requests;
    return;
  }
  if (outcome.hrg) ++hrgs[*outcome.hrg];
  for (const ShownError& error : outcome.errors) ++errors[ErrorKey(error)];
  uint64_t with_hrg = 0;
  uint64_t without_hrg = 0;
  for (const EpisodeOutcome& episode : outcome.episodes) {
    ++episodes;
    if (episode.success) {
      // An HRG that is present but empty counts as none.
      const bool has_hrg = episode.hrg && !episode.hrg->empty();
      ++(has_hrg ? with_hrg : without_hrg);
    }
    // A spell-level HRG stands for the whole spell, so a spell of three episodes adds one to
    // `hrgs` when it has one and up to three when it has not. Success is not asked for, so the sum
    // of `hrgs` need not equal the grouped counts.
    if (!outcome.hrg && episode.hrg) ++hrgs[*episode.hrg];
    for (const ShownError& error : episode.errors) ++errors[ErrorKey(error)];
  }
  AddSpellOutcome(outcome.success, outcome.hrg ? &*outcome.hrg : nullptr, with_hrg, without_hrg);
}

// Adds the spell and its successful episodes, but not to `episodes`, `hrgs` or `errors`: a caller
// other than Add has to count those itself.
void BatchTally::AddSpellOutcome(bool success, const std::string* spell_hrg, uint64_t with_hrg,
                                 uint64_t without_hrg) {
  ++spells;
  episodes_grouped += with_hrg;
  episodes_without_hrg += without_hrg;
  // A failed spell raises neither spell counter and so shows up as failed by subtraction. Its
  // successful episodes have already been counted above.
  if (!success) return;
  // A spell-level HRG decides alone, even when it is empty and every episode has its own. With a
  // null pointer the episodes decide: 2 with and 0 without is grouped, 2 with and 1 without is
  // not, and neither is 0 with and 0 without.
  const bool has_hrg =
      spell_hrg != nullptr ? !spell_hrg->empty() : with_hrg > 0 && without_hrg == 0;
  ++(has_hrg ? spells_grouped : spells_without_hrg);
}

// Every field is a sum, so the totals do not depend on the order of merging. A counter added to
// BatchTally must be added here too, or its blocks' counts are lost from the run's tally.
void BatchTally::Merge(const BatchTally& other) {
  records_read += other.records_read;
  records_written += other.records_written;
  spells += other.spells;
  spells_grouped += other.spells_grouped;
  spells_without_hrg += other.spells_without_hrg;
  episodes += other.episodes;
  episodes_grouped += other.episodes_grouped;
  episodes_without_hrg += other.episodes_without_hrg;
  unusable_requests += other.unusable_requests;
  damaged_rows += other.damaged_rows;
  long_lines += other.long_lines;
  blank_lines += other.blank_lines;
  split_spells += other.split_spells;
  spells_over_mode_limit += other.spells_over_mode_limit;
  for (const auto& [key, count] : other.wrong_types) wrong_types[key] += count;
  for (const auto& [hrg, count] : other.hrgs) hrgs[hrg] += count;
  for (const auto& [error, count] : other.errors) errors[error] += count;
}

// Assigning a fresh tally resets every field to its initializer, including fields added later.
void BatchTally::Clear() { *this = BatchTally(); }

std::string TimeLine(double seconds, uint64_t records, int threads) {
  // A time of zero gives a rate of 0 rather than a division by zero. 1000 records in 1.25 s give
  // 800.
  const double rate = seconds > 0 ? static_cast<double>(records) / seconds : 0;
  return "Time: " + Number(seconds, "%.3f") + " s, " + Number(rate, "%.0f") +
         " records per second, " + std::to_string(threads) +
         (threads == 1 ? " thread\n" : " threads\n");
}

// Each line appears only when its count is above zero, so an input with nothing to remark on adds
// no text.
std::string InputCountLines(const BatchTally& tally, size_t top) {
  std::string text;
  if (tally.unusable_requests > 0) {
    text += "Unusable requests (answered {}): " + std::to_string(tally.unusable_requests) + "\n";
  }
  if (tally.damaged_rows > 0) {
    text += "Damaged rows: " + std::to_string(tally.damaged_rows) + "\n";
  }
  if (tally.long_lines > 0) {
    // The number is kMaxLineBytes (16 << 20) of byte_input.h written out; a change of that limit
    // has to be made here as well.
    text += "Lines longer than 16777216 bytes: " + std::to_string(tally.long_lines) + "\n";
  }
  if (tally.split_spells > 0) {
    text += "Spells split (rows of an earlier spell, not next to it; failed): " +
            std::to_string(tally.split_spells) + "\n";
  }
  if (tally.spells_over_mode_limit > 0) {
    text += "Spells of more episodes than their mode takes (each episode grouped alike): " +
            std::to_string(tally.spells_over_mode_limit) + "\n";
  }
  if (tally.blank_lines > 0) {
    text += "Blank lines (skipped): " + std::to_string(tally.blank_lines) + "\n";
  }
  const auto wrong = Top(tally.wrong_types, top);
  if (!wrong.empty()) {
    text += "Values of the wrong JSON type (passed over by the grouper):\n";
    for (const auto& [key, count] : wrong) {
      text += "  " + std::to_string(count) + "  " + key + "\n";
    }
  }
  return text;
}

// The names are string literals, so the pointers stay valid after the summary is gone. SetCounts
// in comparison_summary.cc picks entries by the prefixes "Spells" and "Episodes", so a new or
// renamed count can change the comparison's report too.
std::vector<std::pair<const char*, uint64_t>> BatchSummary::Counts() const {
  return {
      {"RecordsRead", tally_.records_read},
      {"RecordsWritten", tally_.records_written},
      {"Spells", tally_.spells},
      {"SpellsGrouped", tally_.spells_grouped},
      {"SpellsWithoutHRG", tally_.spells_without_hrg},
      {"SpellsFailed", tally_.spells - tally_.spells_grouped - tally_.spells_without_hrg},
      {"Episodes", tally_.episodes},
      {"EpisodesGrouped", tally_.episodes_grouped},
      {"EpisodesWithoutHRG", tally_.episodes_without_hrg},
      {"EpisodesFailed",
       tally_.episodes - tally_.episodes_grouped - tally_.episodes_without_hrg},
      {"UnusableRequests", tally_.unusable_requests},
      {"DamagedRows", tally_.damaged_rows},
      {"LongLines", tally_.long_lines},
      {"BlankLines", tally_.blank_lines},
      {"SplitSpells", tally_.split_spells},
      {"SpellsOverModeLimit", tally_.spells_over_mode_limit},
  };
}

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
  if (!options_.reference_problems.empty()) {
    text += "Reference tables: DAMAGED, grouped with anyway (--accept-damaged-tables):\n";
    for (const std::string& problem : options_.reference_problems) text += "  " + problem + "\n";
  }
  text += "Records read: " + std::to_string(tally_.records_read) +
          ", written: " + std::to_string(tally_.records_written) + "\n";
  text += "Spells: " +
          Grouped(tally_.spells, tally_.spells_grouped, tally_.spells_without_hrg) + "\n";
  text += "Episodes: " +
          Grouped(tally_.episodes, tally_.episodes_grouped, tally_.episodes_without_hrg) + "\n";
  // Shown when either count is above zero: a spell can lack its spell-level HRG while all its
  // episodes have theirs.
  if (tally_.episodes_without_hrg > 0 || tally_.spells_without_hrg > 0) {
    text += "Answered without an HRG (Success true, no HRG; not grouped): " +
            Plural(tally_.episodes_without_hrg, "episode", "episodes") + ", " +
            Plural(tally_.spells_without_hrg, "spell", "spells") + "\n";
  }
  // The same `top` limits the wrong JSON types here and the HRGs and errors below.
  text += InputCountLines(tally_, options_.top);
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
  return text + TimeLine(seconds_, tally_.records_read, options_.threads);
}

std::string BatchSummary::Json() const {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 2);
  writer.StartObject();
  writer.Key("Input");
  // The JSON names the input as given, "-" for standard input, and falls back to the shown form
  // only when no path was set.
  const std::string& input = options_.path.empty() ? options_.input : options_.path;
  writer.String(input.data(), static_cast<rapidjson::SizeType>(input.size()));
  writer.Key("Format");
  writer.String(options_.format.c_str());
  if (!options_.mode.empty()) {
    writer.Key("Mode");
    writer.String(options_.mode.c_str());
  }
  // Unlike the text, the JSON writes zero counts as well, so its set of count keys is the same for
  // every run.
  for (const auto& [key, value] : Counts()) {
    writer.Key(key);
    writer.Uint64(value);
  }
  if (!options_.reference_problems.empty()) {
    writer.Key("DamagedReferenceAccepted");
    writer.StartArray();
    for (const std::string& problem : options_.reference_problems) {
      writer.String(problem.data(), static_cast<rapidjson::SizeType>(problem.size()));
    }
    writer.EndArray();
  }
  WriteTop(writer, "TopHRGs", "HRG", TopHrgs());
  WriteTop(writer, "TopErrors", "Error", TopErrors());
  WriteTop(writer, "WrongTypes", "Value", Top(tally_.wrong_types, options_.top));
  writer.Key("Seconds");
  writer.Double(seconds_);
  writer.Key("Threads");
  writer.Int(options_.threads);
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

}  // namespace casemix::batch
