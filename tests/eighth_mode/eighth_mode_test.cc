// An eighth mode added as every mode is: one row of the table of modes and
// a folder of its own (this one). From that row alone the mode set
// registers and prepares it, requests reach it, the schema publishes it,
// the unknown-mode message names it, the reference check checks its needs
// and its not-prepared answer is the shared one.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eighth_mode/example_processor.h"
#include "plugin/mode_set.h"
#include "plugin/mode_table.h"
#include "plugin/reference_check.h"
#include "plugin/request_handler.h"
#include "plugin/schema_writer.h"
#include "refdata/table_key.h"
#include "support/table_writer.h"

namespace casemix {
namespace {

using test::TableFolder;

// The plug-in's table and one row more.
ModeRows TableWithTheEighthMode() {
  // The new row goes into a table of its own, so what ModeTable gives to others stays as it is.
  // The 1 appears in the schema as MaxEpisodes, and the last text in the inner braces is the
  // answer while the mode is not prepared.
  ModeRows rows = ModeTable();
  rows.push_back({{"XYZ", "Example Mode (XYZ)", 1, true, "XYZ Processor has not been initalised"},
                  7, "XYZ", MakeModeProcessor<ExampleProcessor>});
  return rows;
}

// Age 40 is valid but has no trigger, so it passes validation and then fails to group, while 30
// gets through both. The mode needs nothing from the last two tables, which have no rows.
void WriteExampleTables(const TableFolder& folder) {
  folder.Write(TableId::kValidationLists, {{"Age", "30"}, {"Age", "40"}});
  folder.Write(TableId::kLists, {{"Approach", "Y1", "1"}, {"Site", "Z1", "1"}});
  folder.Write(TableId::kRuleDefs, {{"Always", "True", "", "", "", "", "Default"}});
  folder.Write(TableId::kTriggerAndRulesToHrg,
               {{"XYZ1", "Age", "30", "Always", "XY01Z", "", "Always", ""}});
  folder.Write(TableId::kCombination, {});
  folder.Write(TableId::kCode, {});
}

// The result ends at the first null byte, so an answer has to be shorter than the 65536 bytes of
// the buffer.
std::string Answer(const ModeRegistry& registry, const std::string& request) {
  std::vector<char> buffer(1 << 16);
  HandleRequest(registry, request.c_str(), buffer.data(), buffer.size());
  return buffer.data();
}

TEST(EighthModeTest, OneRowAndAFolderMakeAModeEverywhere) {
  const ModeRows rows = TableWithTheEighthMode();
  TableFolder folder;
  WriteExampleTables(folder);
  // Declared before the modes so that it outlives them: the prepared example mode holds a trigger
  // map pointer obtained from it.
  ReferenceDatabase database;
  ASSERT_TRUE(database.Load(folder.path(), DefaultTableKey()));

  ModeSet modes(rows);
  EXPECT_FALSE(modes.Prepare(database));  // the seven find nothing they need here
  // A mode that fails to prepare is registered all the same, which is how a request can still
  // reach it and get its message.
  EXPECT_EQ(modes.registry().size(), 8u);
  const IModeProcessor* example = modes.registry().Find("XYZ");
  ASSERT_NE(example, nullptr);
  EXPECT_STREQ(example->GetDescription(), "Example Mode (XYZ)");
  for (const ModePreparation& preparation : modes.preparations()) {
    EXPECT_EQ(preparation.prepared, preparation.name == "XYZ") << preparation.name;
  }

  EXPECT_EQ(Answer(modes.registry(),
                   R"({"Group":"XYZ","Spell":{"Id":"1","Episodes":[{"Id":"2","Age":"30"}]}})"),
            R"({"Success":true,"Id":"1","Episodes":[{"Id":"2","Success":true,"HRG":"XY01Z"}]})");
  EXPECT_EQ(Answer(modes.registry(),
                   R"({"Group":"XYZ","Spell":{"Id":"1","Episodes":[{"Id":"2","Age":"40"}]}})"),
            R"({"Success":false,"Id":"1","Episodes":[{"Id":"2","Success":false,"HRG":"UZ01Z"}]})");

  std::vector<char> schema(1 << 16);
  WriteSchema(modes.registry(), schema.data(), schema.size(), rows);
  const std::string text = schema.data();
  // The js delimiter is needed because the text contains a closing bracket followed by a quote,
  // which would end a plain raw string early.
  EXPECT_NE(text.find(R"js({"Name":"XYZ","Description":"Example Mode (XYZ)","MaxEpisodes":1,)js"),
            std::string::npos);
  // A missing XYZ would pass this check, as npos is the largest value; the check before it rules
  // that out.
  EXPECT_LT(text.find(R"("Name":"NRD")"), text.find(R"("Name":"XYZ")"));

  EXPECT_EQ(UnknownModeMessage(rows),
            "Unknown grouping method, please use APC/ACC/PCC/NAC/EM/NCC/RENAL/XYZ");

  // The folder must still exist here, as its path is handed over once more.
  const ReferenceCheck check = CheckLoadedReference(folder.path(), DefaultTableKey(), database, "", rows);
  ASSERT_EQ(check.modes.size(), 8u);
  EXPECT_EQ(check.modes.back().mode, "XYZ");
  EXPECT_EQ(check.modes.back().missing(), 0u);
  EXPECT_GT(check.modes.front().missing(), 0u);
}

TEST(EighthModeTest, UnpreparedItAnswersWithItsRowsMessage) {
  const ModeRows rows = TableWithTheEighthMode();
  ModeSet modes(rows);
  const ReferenceDatabase empty;
  // The result is ignored because nothing can be prepared from an empty database. Group never runs
  // then, so the episode in the answer has no HRG, and the mode's own message comes before the
  // general one.
  modes.Prepare(empty);
  EXPECT_EQ(Answer(modes.registry(),
                   R"({"Group":"XYZ","Spell":{"Id":"1","Episodes":[{"Id":"2","Age":"30"}]}})"),
            R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"XYZ Processor has not been )"
            R"(initalised","Value":"","Index":"","Section":"episode"},{"Field":"PLUGIN","Message":)"
            R"("Internal grouping processor error","Value":"","Index":"","Section":"episode"}],)"
            R"("Episodes":[{"Id":"2","Success":false}]})");
}

}  // namespace
}  // namespace casemix
