// Helpers for the critical care tests: episodes built from a few items, and
// compact texts of record contents so that a table row can state the
// expected errors and items in one string each.
#ifndef CASEMIX_TESTS_CRITICALCARE_CC_TEST_UTIL_H_
#define CASEMIX_TESTS_CRITICALCARE_CC_TEST_UTIL_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/episode_record.h"

namespace casemix::cc_test {

using Items = std::vector<std::pair<std::string, std::string>>;
using Lists = std::vector<std::pair<std::string, std::vector<std::string>>>;

inline EpisodeRecord MakeEpisode(const Items& items, const Lists& lists = {}) {
  EpisodeRecord episode;
  for (const auto& [name, value] : items) episode.SetItem(name, value);
  for (const auto& [name, values] : lists) episode.GetList(name) = values;
  return episode;
}

// "field|message|value|index|section" per error, joined by ";".
inline std::string ErrorsText(const EpisodeRecord& record) {
  std::string text;
  for (const ErrorEntry& error : record.errors) {
    if (!text.empty()) text += ";";
    text += error.field + "|" + std::string(error.Message()) + "|" +
            std::string(error.ShownValue()) + "|" +
            std::string(error.ShownIndex()) + "|" +
            std::to_string(static_cast<int>(error.section));
  }
  return text;
}

// The single item's text, or "<absent>".
inline std::string ItemText(const EpisodeRecord& record, std::string_view name) {
  const std::string* value = record.FindItem(name);
  return value == nullptr ? "<absent>" : *value;
}

// The list item's elements joined by ",", or "<absent>".
inline std::string ListText(const EpisodeRecord& record, std::string_view name) {
  const std::vector<std::string>* list = record.FindList(name);
  if (list == nullptr) return "<absent>";
  std::string text;
  for (size_t i = 0; i < list->size(); ++i) {
    if (i > 0) text += ",";
    text += (*list)[i];
  }
  return text;
}

}  // namespace casemix::cc_test

#endif  // CASEMIX_TESTS_CRITICALCARE_CC_TEST_UTIL_H_
