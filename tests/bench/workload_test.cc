// The generated workload on the full-size reference set, through the
// plug-in's exports as the benchmarks use it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "casemix/plugin.h"
#include "support/full_size_set.h"
#include "support/grouped_share.h"
#include "support/synthetic_workload.h"

namespace casemix::bench {
namespace {

// Runs generated spells through the plug-in's exported calls. The reference set is prepared once
// for the suite, before any test calls Answer, which turns a spell into request JSON and returns
// the response text for GroupedShare to tally.
class WorkloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(CS_Prepare(TheFullSizeSet().folder.c_str()), 1);
  }

  // Retries with a buffer four times as large (65536, then 262144 bytes) until the response fits.
  // The count includes the terminating null, so the text is one byte shorter.
  static std::string Answer(std::string_view mode, const WorkSpell& spell) {
    const std::string request = RequestJson(mode, spell);
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const int32_t count = CS_Process(0, request.c_str(), buffer.data(), buffer.size());
      // A count equal to the buffer size is not accepted either; the loop grows the buffer and
      // asks again.
      if (count > 0 && static_cast<size_t>(count) < buffer.size()) {
        return std::string(buffer.data(), static_cast<size_t>(count) - 1);
      }
      buffer.resize(buffer.size() * 4);
    }
  }

  // Spells per mode: the critical care spells hold about twenty days each.
  static size_t SpellsOf(std::string_view mode) {
    return mode == "PCC" || mode == "NCC" ? 40 : 400;
  }
};

TEST_F(WorkloadTest, EveryModeGroupsOnTheFullSizeSet) {
  WorkloadGenerator generator = MakeGenerator();
  for (std::string_view mode : kModes) {
    SCOPED_TRACE(std::string(mode));
    GroupedShare share;
    for (size_t i = 0; i < SpellsOf(mode); ++i) share.Add(Answer(mode, generator.Make(mode)));
    EXPECT_GE(share.Share(), kLeastGroupedShare) << share.Describe();
    // The share above tolerates some failed records, but not one unreadable answer or success
    // without an HRG may occur.
    EXPECT_EQ(share.unusable, 0u);
    EXPECT_EQ(share.without_hrg, 0u);
  }
}

TEST_F(WorkloadTest, LongAndCodeHeavySpellsGroup) {
  // The growth benchmarks' spells: up to the 87 episodes a spell may have.
  WorkloadGenerator generator = MakeGenerator();
  // GroupedShare counts episodes, not spells: eight spells of 87 episodes make 696 records. Each
  // row is judged on its own share, so a weak shape can't hide behind the others.
  const struct {
    int episodes, diagnoses, procedures;
  } cases[] = {{87, 6, 4}, {21, 6, 4}, {3, 20, 20}, {1, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.episodes) + " episodes");
    GroupedShare share;
    for (int i = 0; i < 8; ++i) {
      share.Add(Answer("APC", generator.ApcFixed(c.episodes, c.diagnoses, c.procedures)));
    }
    EXPECT_GE(share.Share(), kLeastGroupedShare) << share.Describe();
  }
}

// At 100 % every spell carries one damage: it differs from the spell of the
// same seed without damage in exactly one record, and a record of it fails.
TEST_F(WorkloadTest, DamagedSpellsDifferInOneRecordThatFails) {
  for (std::string_view mode : kModes) {
    SCOPED_TRACE(std::string(mode));
    // Equal seeds pair the two generators, so both must be asked for the same modes in the same
    // order.
    WorkloadGenerator whole = MakeGenerator(7);
    WorkloadGenerator damaged = MakeGenerator(7);
    damaged.SetDamagedPercent(100);
    const size_t spells = mode == "PCC" || mode == "NCC" ? 20 : 120;
    for (size_t i = 0; i < spells; ++i) {
      const WorkSpell a = whole.Make(mode);
      const WorkSpell b = damaged.Make(mode);
      // Must stop the test on a mismatch, because the loop below indexes both episode lists by the
      // count of the first.
      ASSERT_EQ(a.EpisodeCount(), b.EpisodeCount());
      size_t differing = 0;
      for (size_t e = 0; e < a.EpisodeCount(); ++e) {
        // Wrapping each episode in a spell of its own lets the request text serve as the
        // comparison. The ids go in too, so differing ids could make every episode count as
        // differing.
        WorkSpell one_a{a.id, {a.episodes[e]}}, one_b{b.id, {b.episodes[e]}};
        if (RequestJson(mode, one_a) != RequestJson(mode, one_b)) ++differing;
      }
      EXPECT_EQ(differing, 1u) << "spell " << i;
      GroupedShare share;
      share.Add(Answer(mode, b));
      EXPECT_GE(share.failed, 1u) << "spell " << i << ": " << RequestJson(mode, b);
    }
  }
}

TEST_F(WorkloadTest, DamagedShareIsAPercentage) {
  WorkloadGenerator generator = MakeGenerator();
  EXPECT_THROW(generator.SetDamagedPercent(-1), std::runtime_error);
  EXPECT_THROW(generator.SetDamagedPercent(100.5), std::runtime_error);
  // Both ends of the range are accepted; a throw here would fail the test.
  generator.SetDamagedPercent(0);
  generator.SetDamagedPercent(100);
}

TEST(GroupedShareTest, CountsEachRecordByItsAnswer) {
  // Each record falls into exactly one of the four classes, so they add up to records. An episode
  // that is no object, or whose "Success" is the text "true", counts as failed; an answer without
  // an episode array counts as one unusable record.
  const struct {
    const char* response;
    size_t records, grouped, without_hrg, failed, unusable;
  } cases[] = {
      {R"({"Success":true,"Episodes":[{"Success":true,"HRG":"VB03Z"}]})", 1, 1, 0, 0, 0},
      {R"({"Success":false,"Episodes":[{"Success":false,"HRG":"UZ01Z"}]})", 1, 0, 0, 1, 0},
      // An error group answered as a success is still no group.
      {R"({"Episodes":[{"Success":true,"HRG":"UZ01Z"}]})", 1, 0, 0, 1, 0},
      // A critical care day answered true with no HRG.
      {R"({"Success":true,"Episodes":[{"Success":true},{"Success":true,"HRG":""}]})", 2, 0, 2, 0,
       0},
      {R"({"Success":true,"Episodes":[{"Success":true,"HRG":"XB01Z"},{"Success":false}]})", 2, 1,
       0, 1, 0},
      {R"({"Episodes":[{"Success":"true","HRG":"XB01Z"},7]})", 2, 0, 0, 2, 0},
      {"{}", 1, 0, 0, 0, 1},
      {"not JSON", 1, 0, 0, 0, 1},
      {R"({"Episodes":{}})", 1, 0, 0, 0, 1},
  };
  GroupedShare total;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response);
    GroupedShare share;
    share.Add(c.response);
    EXPECT_EQ(share.records, c.records);
    EXPECT_EQ(share.grouped, c.grouped);
    EXPECT_EQ(share.without_hrg, c.without_hrg);
    EXPECT_EQ(share.failed, c.failed);
    EXPECT_EQ(share.unusable, c.unusable);
    total += share;
  }
  EXPECT_EQ(total.records, 12u);
  // Failed and unusable records stay in the divisor: only VB03Z and the successful XB01Z are
  // grouped, 2 of 12.
  EXPECT_DOUBLE_EQ(total.Share(), 2.0 / 12.0);
  // With no records the share is 0, not a division by zero.
  EXPECT_DOUBLE_EQ(GroupedShare().Share(), 0.0);
}

}  // namespace
}  // namespace casemix::bench
