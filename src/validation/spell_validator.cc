#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/item_names.h"
#include "records/text_number.h"
#include "validation/episode_validator.h"

namespace casemix {
namespace {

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

  if (episodes.empty() || episodes.size() > kMaxEpisodes) {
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
      valid = false;
      if (Contains(reported_items, item.name)) continue;
      reported_items.push_back(item.name);
      spell.AddError(
          ErrorEntry::Coded(item.name, "", kInconsistentInSpell, Section::kEpisode));
    }

    const std::string* previous_age = previous.FindItem(items::kAge);
    const std::string* current_age = current.FindItem(items::kAge);
    if (previous_age == nullptr || current_age == nullptr) {
      spell.AddError(ErrorEntry::Custom(items::kAge, kAgeMissingMessage));
      return false;
    }

    // An episode without "EpiDurValue" reads as a duration of 0, as an
    // absent text reads under the leading-integer rule.
    const int64_t a = LeadingInteger(*previous_age);
    const int64_t c = LeadingInteger(*current_age);
    const int64_t d = LeadingInteger(previous.ItemOrEmpty(items::kEpiDurValue));
    if (c < a) {
      valid = false;
      if (!reported_fall) {
        reported_fall = true;
        spell.AddError(ErrorEntry::Coded(items::kAge, "", kFallsInEpisodes,
                                         Section::kEpisode));
      }
    }
    if (RisesMoreThan(a, c, AllowedAgeRise(d))) {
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
