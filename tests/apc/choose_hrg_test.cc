// ChooseHrg: the precedence of the chapter candidates, the refusals on
// chapter U and on earlier errors, and the error HRG fallback.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apc/choose_hrg.h"
#include "support/apc_step_tables.h"
#include "records/error_entry.h"

namespace casemix {
namespace {

using test::ItemOf;
using OptText = std::optional<std::string>;

// Each row gets a fresh record, one call to Run, and a comparison of the group and method flag
// written. Refusals are decided ahead of precedence: "UZ01Z" in the diagnosis, procedure,
// exception or burn candidate, or an error on the record, gives "UZ01Z" with flag "U", even where
// trauma holds "VA01A".
TEST(ChooseHrgTest, TakesTheFirstCandidateByPrecedence) {
  struct Case {
    const char* name;
    // Absent and empty are separate inputs: nullopt leaves the item out of the record, while ""
    // stores it without text. Both must let the next candidate through.
    OptText trauma, burn, proc, except, diag;
    bool has_error;
    OptText preset_hrg;
    std::string hrg;
    std::string flag;
  };
  const std::vector<Case> cases = {
      {"trauma beats all", "VA01A", "JB01Z", "FF01A", "WD01Z", "AA01A", false,
       {}, "VA01A", "M"},
      {"burns beat procedures", {}, "JB01Z", "FF01A", "WD01Z", "AA01A", false,
       {}, "JB01Z", "B"},
      {"procedures beat the exception", {}, {}, "FF01A", "WD01Z", "AA01A",
       false, {}, "FF01A", "P"},
      {"the exception beats the diagnosis", {}, {}, {}, "WD01Z", "AA01A", false,
       {}, "WD01Z", "G"},
      {"the diagnosis is the fallback", {}, {}, {}, {}, "AA01A", false, {},
       "AA01A", "D"},
      {"empty candidates are passed over", "", "", "FF01A", {}, "AA01A", false,
       {}, "FF01A", "P"},
      {"no candidate", {}, {}, {}, {}, {}, false, {}, "UZ01Z", "U"},
      {"a chapter-U diagnosis refuses all", "VA01A", {}, {}, {}, "UZ01Z",
       false, {}, "UZ01Z", "U"},
      {"a chapter-U procedure refuses the diagnosis", {}, {}, "UZ01Z", {},
       "AA01A", false, {}, "UZ01Z", "U"},
      {"a chapter-U exception refuses trauma", "VA01A", {}, {}, "UZ01Z", {},
       false, {}, "UZ01Z", "U"},
      {"a chapter-U burn refuses", {}, "UZ01Z", "FF01A", {}, {}, false, {},
       "UZ01Z", "U"},
      {"an error refuses every candidate", "VA01A", {}, "FF01A", {}, "AA01A",
       true, {}, "UZ01Z", "U"},
      {"a chosen candidate replaces an earlier HRG", {}, {}, "FF01A", {}, {},
       false, "XX01X", "FF01A", "P"},
      // An "HRG" sent with the request is never answered as the group.
      {"an earlier HRG is replaced when refused", {}, {}, "UZ01Z", {}, {},
       false, "XX01X", "UZ01Z", "U"},
      {"an earlier HRG is replaced after an error", {}, {}, "FF01A", {}, {},
       true, "XX01X", "UZ01Z", "U"},
      {"an earlier HRG is replaced without candidates", {}, {}, {}, {}, {},
       false, "XX01X", "UZ01Z", "U"},
      {"an empty earlier HRG becomes the error HRG", {}, {}, {}, {}, {}, false,
       "", "UZ01Z", "U"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EpisodeRecord record;
    const std::vector<std::pair<std::string_view, OptText>> candidates = {
        {items::kTraumaHrg, c.trauma}, {items::kBurnHrg, c.burn},
        {items::kProcHrg, c.proc},     {items::kExceptHrg, c.except},
        {items::kDiagHrg, c.diag}};
    for (const auto& [name, value] : candidates) {
      if (value) record.SetItem(name, *value);
    }
    if (c.has_error) {
      // The error must be on the record before Run, since it is what turns a row with valid
      // candidates, such as trauma "VA01A", into a refusal.
      record.AddError(ErrorEntry::Coded("SEX", "9", kIsInvalid, Section::kEpisode));
    }
    if (c.preset_hrg) {
      record.SetItem(items::kHrg, *c.preset_hrg);
      // No row expects "Q", so a flag left over from the earlier grouping fails the comparison
      // below even if the HRG itself was replaced.
      record.SetItem(items::kGroupingMethodFlag, "Q");
    }
    // A refusal is a normal result of the step: Run returns true for the "UZ01Z" rows as well.
    EXPECT_TRUE(ChooseHrg().Run(record));
    EXPECT_EQ(ItemOf(record, items::kHrg), c.hrg);
    EXPECT_EQ(ItemOf(record, items::kGroupingMethodFlag), c.flag);
    // Absent candidates are read without being created.
    for (const auto& [name, value] : candidates) {
      // The comparison is between optionals, so an absent candidate that Run had stored as ""
      // would differ from nullopt and fail here.
      EXPECT_EQ(ItemOf(record, name), value) << name;
    }
  }
}

}  // namespace
}  // namespace casemix
