// Records written inline in a case table: single items as (name, value)
// pairs, list items as (name, values).
#ifndef CASEMIX_TESTS_SUPPORT_RECORDS_H_
#define CASEMIX_TESTS_SUPPORT_RECORDS_H_

#include <string>
#include <utility>
#include <vector>

#include "records/episode_record.h"

namespace casemix::test {

using Items = std::vector<std::pair<std::string, std::string>>;
using Lists = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Sets every item and list of `items` and `lists` on `record`.
inline void Fill(EpisodeRecord& record, const Items& items, const Lists& lists = {}) {
  for (const auto& [name, value] : items) record.SetItem(name, value);
  for (const auto& [name, values] : lists) record.GetList(name) = values;
}

// A record holding `items` and `lists`.
inline EpisodeRecord MakeRecord(const Items& items, const Lists& lists = {}) {
  EpisodeRecord record;
  Fill(record, items, lists);
  return record;
}

}  // namespace casemix::test

#endif  // CASEMIX_TESTS_SUPPORT_RECORDS_H_
