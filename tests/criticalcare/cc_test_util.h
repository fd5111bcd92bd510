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
#include "support/record_text.h"

namespace casemix::cc_test {

using Items = std::vector<std::pair<std::string, std::string>>;
using Lists = std::vector<std::pair<std::string, std::vector<std::string>>>;

inline EpisodeRecord MakeEpisode(const Items& items, const Lists& lists = {}) {
  EpisodeRecord episode;
  for (const auto& [name, value] : items) episode.SetItem(name, value);
  for (const auto& [name, values] : lists) episode.GetList(name) = values;
  return episode;
}

using test::ErrorsText;
using test::ItemText;
using test::ListText;

}  // namespace casemix::cc_test

#endif  // CASEMIX_TESTS_CRITICALCARE_CC_TEST_UTIL_H_
