// Compact texts of record contents, so that table-driven tests can state the
// expected errors and items of a record in one string each.
#ifndef CASEMIX_TESTS_SUPPORT_RECORD_TEXT_H_
#define CASEMIX_TESTS_SUPPORT_RECORD_TEXT_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "records/episode_record.h"

namespace casemix::test {

// "field|message|value|index|section" per error, joined by ";" (section as
// its number, so that a wrong section shows).
inline std::string ErrorsText(const EpisodeRecord& record) {
  std::string text;
  for (const ErrorEntry& error : record.errors) {
    if (!text.empty()) text += ";";
    text += error.field + "|" + std::string(error.Message()) + "|" +
            std::string(error.ShownValue()) + "|" + std::string(error.ShownIndex()) + "|" +
            std::to_string(static_cast<int>(error.section));
  }
  return text;
}

// The single item's text, or "<absent>" when the record has none.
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

// The single items of a record, and its list items, by name: for comparing
// a record's whole content before and after a step.
inline std::map<std::string, std::string> ItemsOf(const EpisodeRecord& record) {
  std::map<std::string, std::string> items;
  record.ForEachItem([&items](std::string_view name, const std::string& value) {
    items.emplace(std::string(name), value);
  });
  return items;
}

inline std::map<std::string, std::vector<std::string>> ListsOf(const EpisodeRecord& record) {
  std::map<std::string, std::vector<std::string>> lists;
  record.ForEachList([&lists](std::string_view name, const std::vector<std::string>& values) {
    lists.emplace(std::string(name), values);
  });
  return lists;
}

}  // namespace casemix::test

#endif  // CASEMIX_TESTS_SUPPORT_RECORD_TEXT_H_
