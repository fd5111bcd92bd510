#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/item_names.h"
#include "records/text_number.h"
#include "trace/trace.h"
#include "validation/episode_validator.h"

namespace casemix {
namespace {

namespace f = trace_fields;

// A spell check that failed: `item` of episode `episode` (counting from 1)
// against the episode before it.
void TraceSpellCheck(TraceSink* sink, std::string_view item, size_t episode,
                     std::string_view outcome, const std::string* value,
                     const std::string* was, std::string_view note = {}) {
  if (sink == nullptr) return;
  TraceEvent event(TraceKind::kCheck);
  event.Text(f::kItem, item);
  event.Number(f::kEpisode, static_cast<int64_t>(episode));
  if (value != nullptr) event.Text(f::kValue, *value);
  if (was != nullptr) event.Text(f::kWas, *was);
  event.Text(f::kOutcome, outcome);
  if (!note.empty()) event.Text(f::kNote, note);
  sink->Add(std::move(event));
}

constexpr size_t kMaxEpisodes = 87;
constexpr std::string_view kAgeMissingMessage =
    "Age must be present in every episode";

// The largest rise in age allowed after an episode of `duration` days:
// (d + 365) / 365, truncated toward zero, computed without overflow for any
// reading of the duration.
int64_t AllowedAgeRise(int64_t duration) {
  if (duration >= 0) return duration / 365 + 1;
  return (duration + 365) / 365;
}

// c - a > allowed, exact for any 64-bit readings.
bool RisesMoreThan(int64_t previous, int64_t current, int64_t allowed) {
  return static_cast<WideDays>(current) - previous > allowed;
}

bool Contains(const std::vector<std::string_view>& texts,
              std::string_view text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace

void SpellValidator::AddConsistencyItem(std::string_view name) {
  consistency_items_.push_back(ConsistencyItem{std::string(name), FindItemSlot(name)});
}

bool SpellValidator::ValidateSpell(SpellRecord& spell) const {
  bool valid = true;
  const std::vector<EpisodeRecord>& episodes = spell.episodes;
  TraceSink* const sink = ActiveTrace();

  if (episodes.empty() || episodes.size() > kMaxEpisodes) {
    if (sink != nullptr) {
      const std::string count = std::to_string(episodes.size());
      TraceSpellCheck(sink, "Episodes", 0, "count", &count, nullptr,
                      "a spell has 1 to 87 episodes");
    }
    spell.AddError(
        ErrorEntry::Coded("", "", kSpellExceeds87Episodes, Section::kEpisode));
    valid = false;
  }

  // Each of these messages is given once per spell; every occurrence still
  // fails the spell. The episodes are only read here, so views into their
  // texts stay valid for the whole call.
  bool reported_not_unique = false;
  bool reported_rise = false;
  bool reported_fall = false;
  std::vector<std::string_view> reported_items;
  std::vector<std::string_view> ids_seen;
  if (!episodes.empty()) {
    if (const std::string* id = episodes.front().FindItem(items::kId)) {
      ids_seen.push_back(*id);
    }
  }

  for (size_t i = 1; i < episodes.size(); ++i) {
    const EpisodeRecord& previous = episodes[i - 1];
    const EpisodeRecord& current = episodes[i];

    for (const ConsistencyItem& item : consistency_items_) {
      const bool by_slot = IsKnownSlot(item.slot);
      const std::string* before =
          by_slot ? previous.FindItem(item.slot) : previous.FindItem(item.name);
      const std::string* after =
          by_slot ? current.FindItem(item.slot) : current.FindItem(item.name);
      if (before != nullptr && after != nullptr && *before == *after) continue;
      TraceSpellCheck(sink, item.name, i + 1, "inconsistent", after, before);
      valid = false;
      if (Contains(reported_items, item.name)) continue;
      reported_items.push_back(item.name);
      spell.AddError(
          ErrorEntry::Coded(item.name, "", kInconsistentInSpell, Section::kEpisode));
    }

    const std::string* previous_age = previous.FindItem(items::kAge);
    const std::string* current_age = current.FindItem(items::kAge);
    if (previous_age == nullptr || current_age == nullptr) {
      TraceSpellCheck(sink, items::kAge, previous_age == nullptr ? i : i + 1, "absent", nullptr,
                      nullptr, "the checks of the spell end here");
      spell.AddError(ErrorEntry::Custom(items::kAge, kAgeMissingMessage));
      return false;
    }

    // An episode without "EpiDurValue" reads as a duration of 0, as an
    // absent text reads under the leading-integer rule.
    const int64_t a = LeadingInteger(*previous_age);
    const int64_t c = LeadingInteger(*current_age);
    const int64_t d = LeadingInteger(previous.ItemOrEmpty(items::kEpiDurValue));
    if (c < a) {
      TraceSpellCheck(sink, items::kAge, i + 1, "falls", current_age, previous_age);
      valid = false;
      if (!reported_fall) {
        reported_fall = true;
        spell.AddError(ErrorEntry::Coded(items::kAge, "", kFallsInEpisodes,
                                         Section::kEpisode));
      }
    }
    if (RisesMoreThan(a, c, AllowedAgeRise(d))) {
      if (sink != nullptr) {
        TraceSpellCheck(sink, items::kAge, i + 1, "rises", current_age, previous_age,
                        "at most " + std::to_string(AllowedAgeRise(d)) + " after " +
                            std::to_string(d) + " days");
      }
      valid = false;
      if (!reported_rise) {
        reported_rise = true;
        spell.AddError(ErrorEntry::Coded(items::kAge, "", kRisesMoreThanExpected,
                                         Section::kEpisode));
      }
    }

    const std::string* previous_id = previous.FindItem(items::kId);
    const std::string* current_id = current.FindItem(items::kId);
    if (previous_id != nullptr && current_id != nullptr) {
      if (Contains(ids_seen, *current_id)) {
        TraceSpellCheck(sink, items::kId, i + 1, "not unique", current_id, nullptr);
        valid = false;
        if (!reported_not_unique) {
          reported_not_unique = true;
          spell.AddError(ErrorEntry::Coded(items::kId, "", kNotUniqueInSpell,
                                           Section::kEpisode));
        }
      } else {
        ids_seen.push_back(*current_id);
      }
    }
  }

  // Validate runs on the spell's own items; its errors carry section Spell.
  return Validate(spell) && valid;
}

}  // namespace casemix
