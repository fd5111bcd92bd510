// Whole requests through the request path with the real EM and NRD modes
// registered side by side, as the processor registers them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "othermodes/em_processor.h"
#include "othermodes/renal_processor.h"
#include "mode/mode_registry.h"
#include "plugin/request_handler.h"
#include "support/reference_builder.h"
#include "plugin/mode_table.h"

namespace casemix {
namespace {

using test::ReferenceBuilder;

// One database serves both modes, which pick their rows by the first trigger column, "EM" or
// "Renal". The 20 row for AEPatGroup matches no valid input here, but the EM mode does not prepare
// without patient group triggers, nor without the Approach and Site lists.
ReferenceDatabase BothModesTables() {
  ReferenceBuilder builder;
  // Both renal rows match RenalMod HD, so their order and rules decide the HRG. LD02A needs a
  // value from the Positive list in RenalBBV, while LD02B holds for any HD episode and would be
  // the answer if the marker went unnoticed.
  builder
      .ValidationLists({{"Age", "45"},
                        {"Invest", "01"},
                        {"Treat", "02"},
                        {"Treat", "99"},
                        {"AEPatGroup", "10"},
                        {"RenalMod", "HD"},
                        {"RenalSite", "S1"},
                        {"RenalBBV", "POS"}})
      .Lists({{"Approach", "Y1", "1"}, {"Site", "Z1", "1"}, {"Positive", "POS", "1"}})
      .Rules({{"Always", "True", "", "", "", "", ""},
              {"AnyPositive", "DataItemInList", "RenalBBV", "1", "3", "", "Positive"}})
      .Triggers({{"EM", "Combination", "I 01+T 02", "Always", "VB05Z", "", "Always", ""},
                 {"EM", "Combination", "I 01+T 99", "Always", "VB09Z", "", "Always", ""},
                 {"EM", "AEPatGroup", "20", "Always", "VB11Z", "", "Always", ""},
                 {"Renal", "RenalMod", "HD", "AnyPositive", "LD02A", "", "Always", ""},
                 {"Renal", "RenalMod", "HD", "Always", "LD02B", "", "Always", ""}});
  return builder.Build();
}

// Sends one request and returns the answer as text. A count of zero or less becomes "<no answer>",
// which matches no expected response, so the comparison fails with a readable message.
std::string Respond(const ModeRegistry& registry, const std::string& request) {
  // The vector starts as 65536 zero bytes, so an answer shorter than that is followed by a NUL,
  // and the string built from data() below ends there.
  std::vector<char> buffer(1 << 16);
  const int32_t count = HandleRequest(registry, request.c_str(), buffer.data(), buffer.size());
  if (count <= 0) return "<no answer>";
  return std::string(buffer.data());
}

// Comparing whole strings also pins what a parsed comparison would miss: the order of the keys,
// which empty items are written, and that extra items follow the HRG.
TEST(EmNrdRequestTest, AnswersByteForByte) {
  const ReferenceDatabase database = BothModesTables();
  EMProcessor em{ModeInfoOf("EM")};
  RenalProcessor renal{ModeInfoOf("NRD")};
  // Both modes must be prepared before a request arrives. An unprepared mode answers with plugin
  // errors, and every grouping case below would then fail for the wrong reason.
  ASSERT_TRUE(em.Prepare(database));
  ASSERT_TRUE(renal.Prepare(database));
  // The registry is handed addresses, so the processors are declared before it and are destroyed
  // after it.
  ModeRegistry registry;
  registry.Register(&em);
  registry.Register(&renal);

  struct Case {
    const char* name;
    const char* request;
    const char* response;
  };
  // In the lower-case marker case "pos" sent as HIV is raised to "POS" and becomes the third
  // RenalBBV entry, the first two staying blank. That satisfies AnyPositive, hence LD02A. A spell
  // without episodes succeeds in EM but fails in NRD.
  const Case cases[] = {
      {"worked example",
       R"({"Group":"EM","Spell":{"Id":"1","Episodes":[{"Id":"2","Age":"45","AEPatGroup":"10",)"
       R"("Invest":["01"],"Treat":["02"]}]},"ExtraEpisodeItems":["Age"]})",
       R"({"Success":true,"Id":"1","Episodes":[{"Id":"2","Success":true,"HRG":"VB05Z","Age":"45"}]})"},
      // The renal mode answers to "NRD" only, though the message names RENAL.
      {"worked example sent to RENAL",
       R"({"Group":"RENAL","Spell":{"Id":"1","Episodes":[{"Id":"2","Age":"45","AEPatGroup":"10",)"
       R"("Invest":["01"],"Treat":["02"]}]},"ExtraEpisodeItems":["Age"]})",
       R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Unknown grouping method, please use )"
       R"(APC/ACC/PCC/NAC/EM/NCC/RENAL","Value":"","Index":"","Section":"episode"}],)"
       R"("Episodes":[{"Id":"2","Success":false}]})"},
      // The pair that gave the HRG stays internal, even when asked for.
      {"PINV and PTRE are never written",
       R"({"Group":"EM","Spell":{"Id":"1","Episodes":[{"Id":"2","Age":"45","Invest":["01"]}]},)"
       R"("ExtraEpisodeItems":["PINV","PTRE","Treat","AEPatGroup"]})",
       R"({"Success":true,"Id":"1","Episodes":[{"Id":"2","Success":true,"HRG":"VB09Z","Treat":["99"],)"
       R"("AEPatGroup":""}]})"},
      {"EM without investigations and treatments",
       R"({"Group":"EM","Spell":{"Id":"1","Episodes":[{"Id":"2","Age":"45"}]},)"
       R"("ExtraEpisodeItems":["Invest","Treat"]})",
       R"({"Success":false,"Id":"1","Episodes":[{"Id":"2","Success":false,"Errors":[)"
       R"({"Field":"Invest","Message":"is blank","Value":"","Index":"0"},)"
       R"({"Field":"Treat","Message":"is blank","Value":"","Index":"0"}],"HRG":"UZ01Z",)"
       R"("Invest":[],"Treat":[]}]})"},
      {"NRD with a lower-case marker",
       R"({"Group":"NRD","Spell":{"Id":"7","Episodes":[{"Id":"8","Age":"45","RenalMod":"HD",)"
       R"("RenalSite":"S1","HIV":"pos"}]},"ExtraEpisodeItems":["RenalBBV","HIV","HBV"]})",
       R"({"Success":true,"Id":"7","Episodes":[{"Id":"8","Success":true,"HRG":"LD02A",)"
       R"("RenalBBV":["","","POS"],"HIV":"POS","HBV":""}]})"},
      {"NRD spell without episodes",
       R"({"Group":"NRD","Spell":{"Id":"7"}})",
       R"({"Success":false,"Id":"7","Episodes":[]})"},
      {"EM spell without episodes",
       R"({"Group":"EM","Spell":{"Id":"7"}})",
       R"({"Success":true,"Id":"7","Episodes":[]})"},
  };
  // The same two processors answer every case in turn, so a result left over from one request
  // would show up in a later one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Respond(registry, c.request), c.response);
  }
}

// A host may prepare again with other tables; a mode that then fails to
// prepare must answer as unprepared rather than group from the old tables.
TEST(EmNrdRequestTest, FailedRepreparationAnswersAsUnprepared) {
  const ReferenceDatabase good = BothModesTables();
  // A builder given no rows yields a database that lacks every list and trigger the modes require.
  const ReferenceDatabase empty = ReferenceBuilder().Build();
  EMProcessor em{ModeInfoOf("EM")};
  RenalProcessor renal{ModeInfoOf("NRD")};
  ASSERT_TRUE(em.Prepare(good));
  ASSERT_TRUE(renal.Prepare(good));
  // The failing call must also discard what the good tables left behind. Otherwise the requests
  // below would still be grouped from them.
  EXPECT_FALSE(em.Prepare(empty));
  EXPECT_FALSE(renal.Prepare(empty));
  ModeRegistry registry;
  // The modes are registered although their last preparation failed. The request therefore reaches
  // them and gets their own message, not the one about an unknown grouping method.
  registry.Register(&em);
  registry.Register(&renal);

  struct Case {
    const char* name;
    const char* request;
    const char* response;
  };
  // Two errors are expected in this order: the mode's own message, then the general one of the
  // request path. The spell Id is left out, and the episode is answered with its Id and a failed
  // outcome but no HRG.
  const Case cases[] = {
      {"EM",
       R"({"Group":"EM","Spell":{"Id":"1","Episodes":[{"Id":"2","Age":"45","Invest":["01"]}]}})",
       R"({"Success":false,"Errors":[)"
       R"({"Field":"PLUGIN","Message":"EM Processor has not been initalised","Value":"","Index":"","Section":"episode"},)"
       R"({"Field":"PLUGIN","Message":"Internal grouping processor error","Value":"","Index":"","Section":"episode"}],)"
       R"("Episodes":[{"Id":"2","Success":false}]})"},
      {"NRD",
       R"({"Group":"NRD","Spell":{"Id":"1","Episodes":[{"Id":"2","Age":"45","RenalMod":"HD"}]}})",
       R"({"Success":false,"Errors":[)"
       R"({"Field":"PLUGIN","Message":"Renal Processor has not been initalised","Value":"","Index":"","Section":"episode"},)"
       R"({"Field":"PLUGIN","Message":"Internal grouping processor error","Value":"","Index":"","Section":"episode"}],)"
       R"("Episodes":[{"Id":"2","Success":false}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Respond(registry, c.request), c.response);
  }
}

}  // namespace
}  // namespace casemix
