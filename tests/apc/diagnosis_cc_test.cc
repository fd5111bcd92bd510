// BuildDiagnosisCC: which diagnoses rule conditions on complication lists see.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apc/build_diagnosis_cc.h"
#include "records/item_names.h"

namespace casemix {
namespace {

using Codes = std::vector<std::string>;

// The first diagnosis is the primary. A later code is dropped if it equals the primary, or if it
// shares the first three characters and has 9 as its fourth. With A011 that drops A011 and A019
// but keeps A01, A012 and B019; with A019 it drops A0199 and keeps A0189, whose fourth character
// is 8.
TEST(BuildDiagnosisCcTest, LeavesOutRestatementsOfThePrimary) {
  struct Case {
    const char* name;
    Codes existing;
    Codes diagnoses;
    Codes expected;
  };
  const std::vector<Case> cases = {
      {"repeats and the unspecified form are left out",
       {},
       {"A011", "A011", "A019", "A01", "A012", "B019", "A0"},
       {"A011", "A01", "A012", "B019", "A0"}},
      {"the primary is kept even in its unspecified form",
       {},
       {"A019", "A019", "A0199", "A0189"},
       {"A019", "A0189"}},
      {"a short primary shares no first three characters",
       {},
       {"A0", "A09", "A0X9"},
       {"A0", "A09", "A0X9"}},
      {"earlier entries stay in front", {"Z999"}, {"A011", "B02"},
       {"Z999", "A011", "B02"}},
      {"no diagnoses", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord record;
    // Touching the list through GetList would create it, so cases without earlier entries leave
    // that to Run.
    if (!c.existing.empty()) record.GetList(items::kDiagnosisCc) = c.existing;
    record.GetList(items::kDiagnosis) = c.diagnoses;
    EXPECT_TRUE(BuildDiagnosisCC().Run(record));
    ASSERT_NE(record.FindList(items::kDiagnosisCc), nullptr);
    EXPECT_EQ(*record.FindList(items::kDiagnosisCc), c.expected);
    EXPECT_EQ(*record.FindList(items::kDiagnosis), c.diagnoses);
  }
}

// The count of zero shows that Run adds lists here but no single-value items.
TEST(BuildDiagnosisCcTest, CreatesBothListsWhenMissing) {
  EpisodeRecord record;
  EXPECT_TRUE(BuildDiagnosisCC().Run(record));
  ASSERT_NE(record.FindList(items::kDiagnosis), nullptr);
  ASSERT_NE(record.FindList(items::kDiagnosisCc), nullptr);
  EXPECT_TRUE(record.FindList(items::kDiagnosisCc)->empty());
  EXPECT_EQ(record.ItemCount(), 0u);
}

}  // namespace
}  // namespace casemix
