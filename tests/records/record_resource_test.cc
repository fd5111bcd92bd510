#include <gtest/gtest.h>

#include <memory>
#include <memory_resource>
#include <string>
#include <vector>

#include "records/episode_record.h"

namespace casemix {
namespace {

// Item nodes of a record built on a resource come from it; a copy owns its
// nodes, so it outlives the resource the original was built on.
TEST(RecordResource, NodesComeFromTheResourceAndCopiesOwnTheirs) {
  struct Case {
    const char* name;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"no items", {}},
      {"short names", {"Id", "HRG", "Age"}},
      {"long names", {"GroupingMethodFlag", "SpellReportingEpiDur", "REHABILITATIONDAYS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord copy;
    {
      std::pmr::monotonic_buffer_resource arena;
      SpellRecord spell(&arena);
      EXPECT_EQ(spell.resource(), &arena);
      EpisodeRecord& episode = spell.episodes.emplace_back(spell.resource());
      for (const std::string& name : c.items) {
        episode.SetItem(name, name + "-value");
        episode.GetList(name).push_back(name);
      }
      EXPECT_EQ(episode.resource(), &arena);
      copy = episode;
    }
    EXPECT_EQ(copy.resource(), std::pmr::get_default_resource());
    ASSERT_EQ(copy.ItemCount(), c.items.size());
    for (const std::string& name : c.items) {
      EXPECT_EQ(copy.ItemOrEmpty(name), name + "-value");
      ASSERT_NE(copy.FindList(name), nullptr);
      EXPECT_EQ(*copy.FindList(name), std::vector<std::string>{name});
    }
  }
}

}  // namespace
}  // namespace casemix
