// Whole requests through the request path, for what the case files cannot
// say briefly: spells of more than ninety days and errors raised while
// grouping.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "criticalcare/acc_processor.h"
#include "criticalcare/pcc_processor.h"
#include "plugin/json.h"
#include "mode/mode_registry.h"
#include "plugin/request_handler.h"
#include "support/reference_builder.h"
#include "plugin/mode_table.h"

namespace casemix {
namespace {

using test::ReferenceBuilder;
using test::TableRows;

// A condition without arguments that lets a trigger row apply to whatever episode reaches it.
const TableRows kTrueRule = {{"T", "True", "", "", "", "", ""}};
// ACC preparation fails when either list is missing, so both are present even though no rule here
// reads them.
const TableRows kRuleLists = {{"Approach", "Y1", "1"}, {"Site", "Z1", "1"}};

// Sends `request` to `mode` and parses the response.
rapidjson::Document Send(IModeProcessor& mode, const std::string& request) {
  ModeRegistry registry;
  registry.Register(&mode);
  // The vector starts as zeros and the parser reads up to the first zero. One mebibyte leaves
  // ample room for the response to 93 days.
  std::vector<char> buffer(1 << 20);
  const int32_t count = HandleRequest(registry, request.c_str(), buffer.data(), buffer.size());
  // The fatal assertions return without a value and cannot be used in a function that returns a
  // document, so callers check IsObject before reading members.
  EXPECT_GT(count, 0);
  rapidjson::Document response;
  response.Parse(buffer.data());
  EXPECT_FALSE(response.HasParseError()) << buffer.data();
  return response;
}

// Writes the days as comma-separated JSON objects without the surrounding brackets, with Ids
// counting from "1" and the same dates and single code throughout.
std::string PccDays(int count, const std::string& code) {
  std::string episodes;
  for (int i = 0; i < count; ++i) {
    if (i > 0) episodes += ",";
    episodes += "{\"Id\":\"" + std::to_string(i + 1) +
                "\",\"CCDate\":\"20210401\",\"DISDATE\":\"20210801\",\"DISMETH\":\"1\","
                "\"PCC_CCUF\":\"04\",\"CCAC\":[\"" + code + "\"]}";
  }
  return episodes;
}

TEST(CriticalCareRequest, NinetyFirstDayOfCode52IsGroupedAs57) {
  ReferenceBuilder b;
  // Only 52 is a valid CCAC in these tables. Code 57 arises during processing, and the response
  // must succeed although 57 is not on the list. Days rewritten to 57 first match XB07Z and then
  // reach XB07A through the PCC2 row; XB06Z has no such row and stays as it is.
  b.ValidationLists({{"PCC_CCUF", "04"}, {"DISMETH", "1"}, {"CCAC", "52"}})
      .Lists({kRuleLists[0], kRuleLists[1], {"PCCHier", "52", "5"}, {"PCCHier", "57", "5"}})
      .Rules(kTrueRule)
      .Triggers({{"PCC1", "CCAC", "52", "T", "XB06Z", "", "T", ""},
                 {"PCC1", "CCAC", "57", "T", "XB07Z", "", "T", ""},
                 {"PCC2", "HRG6", "XB07", "T", "XB07A", "", "T", ""}});
  const ReferenceDatabase database = b.Build();
  PCCProcessor mode{ModeInfoOf("PCC")};
  ASSERT_TRUE(mode.Prepare(database));

  // Naming CCAC among the extra items puts the list into the response, where the rewritten code
  // can be seen.
  const rapidjson::Document response =
      Send(mode, "{\"Group\":\"PCC\",\"Spell\":{\"Id\":\"s\",\"Episodes\":[" + PccDays(93, "52") +
                     "]},\"ExtraEpisodeItems\":[\"CCAC\"]}");
  ASSERT_TRUE(response.IsObject());
  EXPECT_TRUE(response["Success"].GetBool());
  const rapidjson::Value& episodes = response["Episodes"];
  ASSERT_EQ(episodes.Size(), 93u);
  for (rapidjson::SizeType i = 0; i < episodes.Size(); ++i) {
    SCOPED_TRACE("day " + std::to_string(i + 1));
    // The index starts at 0, so 90 is the ninety-first day; of 93 days the last three change.
    const bool long_run = i >= 90;
    EXPECT_STREQ(episodes[i]["HRG"].GetString(), long_run ? "XB07A" : "XB06Z");
    EXPECT_STREQ(episodes[i]["CCAC"][0].GetString(), long_run ? "57" : "52");
  }
}

TEST(CriticalCareRequest, ErrorsRaisedWhileGroupingBecomePluginErrors) {
  struct Case {
    const char* name;
    TableRows validation_lists;
    TableRows rules;
    const char* gate;
    const char* message;  // the whole message, or a part of it when not exact
    bool exact;
  };
  // The first case raises the error from the gate rule "G" of the trigger row, the second from
  // validation of a missing unit function.
  const Case kCases[] = {
      {"rule kind without a test",
       {{"ACC_CCUF", "01"}},
       {{"T", "True", "", "", "", "", ""}, {"G", "DGVPInList", "Procedure", "1", "1", "", "L"}},
       "G",
       // The rule engine words its own message; it names the kind.
       "DGVPInList", false},
      {"unit function list missing from the reference data",
       {},
       {{"T", "True", "", "", "", "", ""}},
       "T",
       "ACC Processor - ACC_CCUF missing (no \"ACC_CCUF\" validation list)", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ReferenceBuilder b;
    b.ValidationLists(c.validation_lists)
        .Lists({kRuleLists[0], kRuleLists[1], {"L", "P1", "1"}})
        .Rules(c.rules)
        .Triggers({{"ACC1", "ACC_CCUF", "01", "T", "XC01Z", "", c.gate, ""}});
    const ReferenceDatabase database = b.Build();
    ACCProcessor mode{ModeInfoOf("ACC")};
    // Preparation succeeds in both cases, so the error can come only from handling the request.
    ASSERT_TRUE(mode.Prepare(database));
    // The case without validation lists must also leave out ACC_CCUF, because a value that is
    // present would group without the list and raise nothing.
    const std::string episode = c.validation_lists.empty() ? "{\"Id\":\"e\"}"
                                                           : "{\"Id\":\"e\",\"ACC_CCUF\":\"01\"}";
    const rapidjson::Document response =
        Send(mode, "{\"Group\":\"ACC\",\"Spell\":{\"Id\":\"s\",\"Episodes\":[" + episode + "]}}");
    ASSERT_TRUE(response.IsObject());
    EXPECT_FALSE(response["Success"].GetBool());
    ASSERT_TRUE(response.HasMember("Errors"));
    ASSERT_EQ(response["Errors"].Size(), 1u);
    EXPECT_STREQ(response["Errors"][0]["Field"].GetString(), "PLUGIN");
    const std::string message = response["Errors"][0]["Message"].GetString();
    if (c.exact) {
      EXPECT_EQ(message, c.message);
    } else {
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
    // An exception part way through must not leave the episode looking grouped: it is marked as
    // failed and carries no HRG.
    EXPECT_FALSE(response["Episodes"][0]["Success"].GetBool());
    EXPECT_FALSE(response["Episodes"][0].HasMember("HRG"));
  }
}

}  // namespace
}  // namespace casemix
