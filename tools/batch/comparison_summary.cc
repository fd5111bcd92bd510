/*
 * Reports how the grouping of one input differs between an old and a new reference set. A
 * ComparisonSummary holds one BatchTally for each set and a ComparisonTally of what changed
 * between them, and renders them as text or JSON. Counts of the input itself, such as records read
 * or damaged rows, are taken from the old set's tally alone, while spell and episode results are
 * shown for each set. Unchanged figures are derived as total minus changed, so no changed count
 * may exceed its total.
 */
#include "batch/comparison_summary.h"

#include <cstdio>

#include "plugin/json.h"

namespace casemix::batch {
namespace {

// How many migrations the summary lists.
constexpr size_t kTopMigrations = 10;
// How many of the input's wrong JSON types it lists.
constexpr size_t kTopInputCounts = 10;

// This and Plural are file-local twins of the helpers in batch_summary.cc; a change to one does
// not reach the other.
std::string Number(double value, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Plural(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "6 (4 unchanged (66.66%), 2 changed)".
std::string Kept(uint64_t total, uint64_t changed) {
  // `changed` must not exceed `total`, as the difference is unsigned. With a total of 6 and 2
  // changed, 4 are unchanged and their share is 66.66%.
  return std::to_string(total) + " (" + std::to_string(total - changed) + " unchanged, " +
         ShareText(total - changed, total) + "; " + std::to_string(changed) + " changed)";
}

// Writes one key and its text value, giving the value's length so that a zero byte in it does not
// end it early.
void String(rapidjson::PrettyWriter<rapidjson::StringBuffer>& writer, const char* key,
            const std::string& value) {
  writer.Key(key);
  writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

// Writes one reference set as a nested object under `key`: its folder, the accepted problems if it
// has any, and its spell and episode counts. Nesting lets both sets use the same count names
// without clashing with each other or with the top-level ones.
void WriteSet(rapidjson::PrettyWriter<rapidjson::StringBuffer>& writer, const char* key,
              const std::string& folder, const std::vector<std::string>& problems,
              const BatchTally& tally) {
  writer.Key(key);
  writer.StartObject();
  String(writer, "Reference", folder);
  if (!problems.empty()) {
    writer.Key("DamagedReferenceAccepted");
    writer.StartArray();
    for (const std::string& problem : problems) {
      writer.String(problem.data(), static_cast<rapidjson::SizeType>(problem.size()));
    }
    writer.EndArray();
  }
  for (const auto& [name, value] : SetCounts(tally)) {
    writer.Key(name);
    writer.Uint64(value);
  }
  writer.EndObject();
}

}  // namespace

std::vector<std::pair<const char*, uint64_t>> SetCounts(const BatchTally& tally) {
  std::vector<std::pair<const char*, uint64_t>> counts;
  // Goes through a temporary BatchSummary so that the names and the failed counts are worked out
  // in one place. The tally is copied for it, maps included. The temporary is gone before the loop
  // body runs, but the returned vector lives as long as the loop and its names are literals.
  for (const auto& [name, value] : BatchSummary(SummaryOptions(), tally, 0).Counts()) {
    const std::string_view text(name);
    // rfind with position 0 tests for a prefix, so "SplitSpells" does not match.
    // "SpellsOverModeLimit" does match but is left out by name: it is written once, among the
    // counts of the whole comparison.
    const bool of_set = (text.rfind("Spells", 0) == 0 || text.rfind("Episodes", 0) == 0) &&
                        text != "SpellsOverModeLimit";
    if (of_set) counts.emplace_back(name, value);
  }
  return counts;
}

std::string ShareText(uint64_t part, uint64_t whole) {
  // Must come before the next test, which would otherwise turn 0 of 0 into "100%".
  if (whole == 0) return "-";
  if (part >= whole) return "100%";
  // Hundredths of a per cent, rounded down.
  const uint64_t hundredths = part * 10000 / whole;
  return Number(static_cast<double>(hundredths) / 100.0, "%.2f") + "%";
}

// "RecordsRead" comes from the old set's tally and "RecordsCompared" from the comparison, so the
// two can differ.
std::vector<std::pair<const char*, uint64_t>> ComparisonSummary::Counts() const {
  const ComparisonTally& c = comparison_;
  return {
      {"RecordsRead", old_.records_read},
      {"RecordsCompared", c.records},
      {"RecordsUnchanged", c.records - c.records_changed},
      {"RecordsChanged", c.records_changed},
      {"Spells", c.spells},
      {"SpellsUnchanged", c.spells - c.spells_changed},
      {"SpellsChanged", c.spells_changed},
      {"Episodes", c.episodes},
      {"EpisodesUnchanged", c.episodes - c.episodes_changed},
      {"EpisodesChanged", c.episodes_changed},
      {"UnusableRequests", old_.unusable_requests},
      {"DamagedRows", old_.damaged_rows},
      {"LongLines", old_.long_lines},
      {"BlankLines", old_.blank_lines},
      {"SplitSpells", old_.split_spells},
      {"SpellsOverModeLimit", old_.spells_over_mode_limit},
  };
}

std::string ComparisonSummary::Text() const {
  const SummaryOptions& input = options_.input;
  const ComparisonTally& c = comparison_;
  std::string text;
  text += "Old reference set: \"" + options_.old_reference + "\"\n";
  text += "New reference set: \"" + options_.new_reference + "\"\n";
  text += "Input: " + input.input + " (" + input.format +
          (input.mode.empty() ? "" : ", mode " + input.mode) + ")\n";
  // Pairs a label with a pointer to each problem list, so the lists are not copied. make_pair
  // turns both labels into const char*, which gives the two elements the one type a braced list
  // needs.
  for (const auto& [which, problems] :
       {std::make_pair("Old", &options_.old_reference_problems),
        std::make_pair("New", &options_.new_reference_problems)}) {
    if (problems->empty()) continue;
    text += std::string(which) +
            " reference tables: DAMAGED, compared with anyway (--accept-damaged-tables):\n";
    for (const std::string& problem : *problems) text += "  " + problem + "\n";
  }
  text += "Records read: " + std::to_string(old_.records_read) +
          ", compared: " + std::to_string(c.records) + "\n";
  text += "Unchanged: " + std::to_string(c.records - c.records_changed) + " of " +
          Plural(c.records, "record", "records") + " (" +
          ShareText(c.records - c.records_changed, c.records) +
          "); changed: " + std::to_string(c.records_changed) + "\n";
  text += "Spells: " + Kept(c.spells, c.spells_changed) + "\n";
  text += "Episodes: " + Kept(c.episodes, c.episodes_changed) + "\n";
  text += "Old set: spells " + Grouped(old_.spells, old_.spells_grouped, old_.spells_without_hrg) +
          ", episodes " + Grouped(old_.episodes, old_.episodes_grouped, old_.episodes_without_hrg) +
          "\n";
  text += "New set: spells " + Grouped(new_.spells, new_.spells_grouped, new_.spells_without_hrg) +
          ", episodes " + Grouped(new_.episodes, new_.episodes_grouped, new_.episodes_without_hrg) +
          "\n";
  // Given for the old tally only, so the remarks on the input appear once and not once for each
  // set.
  text += InputCountLines(old_, kTopInputCounts);
  const std::vector<TopMigration> top = TopMigrations(c, kTopMigrations);
  if (!top.empty()) {
    text += "Largest migrations (spells where the mode has a spell HRG, otherwise episodes):\n";
    for (const TopMigration& migration : top) {
      // The unit belongs to the migration, not to the run, so one list may hold lines in spells
      // beside lines in episodes.
      const std::string count = Plural(migration.count, migration.spells ? "spell" : "episode",
                                       migration.spells ? "spells" : "episodes");
      const std::string& old_hrg = migration.key.old_hrg;
      const std::string& new_hrg = migration.key.new_hrg;
      // An empty HRG is spelled out, as the arrow would otherwise have nothing on one side.
      text += "  " + count + "  " + migration.key.mode + "  " +
              (old_hrg.empty() ? "(no HRG)" : old_hrg) + " -> " +
              (new_hrg.empty() ? "(no HRG)" : new_hrg) + "\n";
    }
  } else if (c.records > 0) {
    text += "No record moved to another HRG\n";
  }
  return text + TimeLine(seconds_, old_.records_read, input.threads);
}

std::string ComparisonSummary::Json() const {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 2);
  writer.StartObject();
  const SummaryOptions& input = options_.input;
  String(writer, "Input", input.path.empty() ? input.input : input.path);
  String(writer, "Format", input.format);
  if (!input.mode.empty()) String(writer, "Mode", input.mode);
  for (const auto& [key, value] : Counts()) {
    writer.Key(key);
    writer.Uint64(value);
  }
  // Both sets are written with the same keys, so a reader can compare "Old" and "New" member by
  // member.
  WriteSet(writer, "Old", options_.old_reference, options_.old_reference_problems, old_);
  WriteSet(writer, "New", options_.new_reference, options_.new_reference_problems, new_);
  writer.Key("TopMigrations");
  writer.StartArray();
  for (const TopMigration& migration : TopMigrations(comparison_, kTopMigrations)) {
    writer.StartObject();
    String(writer, "Mode", migration.key.mode);
    // Here an empty HRG stays an empty string; the "(no HRG)" wording belongs to the text form.
    String(writer, "OldHRG", migration.key.old_hrg);
    String(writer, "NewHRG", migration.key.new_hrg);
    writer.Key("Count");
    writer.Uint64(migration.count);
    String(writer, "Unit", migration.spells ? "spells" : "episodes");
    writer.EndObject();
  }
  writer.EndArray();
  writer.Key("Seconds");
  writer.Double(seconds_);
  writer.Key("Threads");
  writer.Int(input.threads);
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

}  // namespace casemix::batch
