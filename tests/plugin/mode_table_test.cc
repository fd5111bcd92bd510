// The table of modes: the seven modes with the constants hosts see, and the
// unknown-mode message made from it.
#include "plugin/mode_table.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace casemix {
namespace {

TEST(ModeTableTest, HoldsTheSevenModesInTheSchemasOrder) {
  struct Expected {
    const char* name;
    const char* description;
    int32_t max_episodes;
    bool hide;
  };
  const Expected expected[] = {
      {"APC", "Admitted Patient Care (APC)", 87, false},
      {"NAC", "Non-Admitted Consultations (NAC)", 1, true},
      {"EM", "Emergency Medicine (EM)", 1, true},
      {"ACC", "Adult Critical Care (ACC)", 1, true},
      {"NCC", "Neonatal Critical Care (NCC)", 99, true},
      {"PCC", "Paediatric Critical Care (PCC)", 99, true},
      {"NRD", "National Renal Dataset (NRD)", 1, true},
  };
  // The loop indexes the table by the length of the expected list, so a table of another size has
  // to stop the test here before a row past its end is read.
  ASSERT_EQ(ModeTable().size(), std::size(expected));
  // Collecting the positions in a set shows a repeat as a smaller size: seven rows with two
  // sharing a position would leave six entries.
  std::set<int> positions;
  for (size_t i = 0; i < std::size(expected); ++i) {
    const ModeRow& row = ModeTable()[i];
    SCOPED_TRACE(row.info.name);
    EXPECT_STREQ(row.info.name, expected[i].name);
    // The processor made from the row answers with the row's constants.
    const std::unique_ptr<IModeProcessor> mode = row.make(row.info);
    EXPECT_STREQ(mode->GetName(), expected[i].name);
    EXPECT_STREQ(mode->GetDescription(), expected[i].description);
    EXPECT_EQ(mode->GetMaxEpisodes(), expected[i].max_episodes);
    EXPECT_EQ(mode->GetHideSpellOutput(), expected[i].hide);
    // Comparing addresses proves that the lookup hands back the table's own row and not an equal
    // one from elsewhere.
    EXPECT_EQ(FindModeRow(expected[i].name), &row);
    positions.insert(row.unknown_mode_position);
  }
  EXPECT_EQ(positions.size(), ModeTable().size());
  EXPECT_EQ(FindModeRow("RENAL"), nullptr);
  EXPECT_EQ(FindModeRow("apc"), nullptr);
  EXPECT_THROW(ModeInfoOf("RENAL"), std::out_of_range);
}

TEST(ModeTableTest, TheUnknownModeMessageIsTheOneHostsKnow) {
  // The message keeps its own order and wording: ACC comes second here but fourth in the table,
  // and RENAL stands where the table has NRD.
  EXPECT_EQ(UnknownModeMessage(), "Unknown grouping method, please use APC/ACC/PCC/NAC/EM/NCC/RENAL");
}

}  // namespace
}  // namespace casemix
