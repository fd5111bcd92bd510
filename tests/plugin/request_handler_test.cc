#include "plugin/request_handler.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/fake_mode.h"
#include "records/item_names.h"
#include "support/record_text.h"

namespace casemix {
namespace {

using testing::FakeMode;

std::string Respond(const ModeRegistry& registry, const char* request, size_t capacity = 1 << 16,
                    int32_t* result = nullptr) {
  std::vector<char> buffer(capacity, '#');
  const int32_t count = HandleRequest(registry, request, buffer.data(), capacity);
  if (result) *result = count;
  if (count == 0) return std::string();
  return std::string(buffer.data());
}

// An "EM"-like mode that groups every episode to one HRG.
class RequestHandlerTest : public ::testing::Test {
 protected:
  RequestHandlerTest() : mode_("EM", "Emergency Medicine (EM)", 1, true) {
    mode_.fields().output_episode = {"HRG"};
    mode_.OnProcess([](SpellRecord& spell) {
      for (EpisodeRecord& episode : spell.episodes) {
        episode.SetItem(items::kHrg, "VB09Z");
        episode.success = true;
      }
      spell.success = true;
      return true;
    });
    registry_.Register(&mode_);
  }

  FakeMode mode_;
  ModeRegistry registry_;
};

constexpr const char* kEmExample =
    R"({"Group":"EM","Spell":{"Id":"1","Episodes":[{"Id":"2","Age":"45","AEPatGroup":"10",)"
    R"("Invest":["01"],"Treat":["02"]}]},"ExtraEpisodeItems":["Age"]})";

TEST_F(RequestHandlerTest, WorkedExample) {
  EXPECT_EQ(Respond(registry_, kEmExample),
            R"({"Success":true,"Id":"1","Episodes":[{"Id":"2","Success":true,"HRG":"VB09Z","Age":"45"}]})");
}

TEST_F(RequestHandlerTest, UnknownModeExample) {
  std::string request = kEmExample;
  request.replace(request.find("\"EM\""), 4, "\"RENAL\"");
  EXPECT_EQ(Respond(registry_, request.c_str()),
            R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Unknown grouping method, please use )"
            R"(APC/ACC/PCC/NAC/EM/NCC/RENAL","Value":"","Index":"","Section":"episode"}],)"
            R"("Episodes":[{"Id":"2","Success":false}]})");
}

TEST_F(RequestHandlerTest, ModeNamesAreExact) {
  for (const char* group : {"em", " EM", "EM ", "Em", ""}) {
    SCOPED_TRACE(group);
    const std::string request = std::string(R"({"Group":")") + group + R"(","Spell":{}})";
    EXPECT_NE(Respond(registry_, request.c_str()).find("Unknown grouping method"), std::string::npos);
  }
}

TEST_F(RequestHandlerTest, UnusableRequestsAnswerEmptyObject) {
  const char* cases[] = {
      "", "{", "[]", "null", "1", "\"x\"", "{} {}", "{}x",
      R"({"Spell":{}})",
      R"({"Group":1,"Spell":{}})",
      R"({"Group":"EM"})",
      R"({"Group":"EM","Spell":[]})",
      R"({"Group":"EM","Spell":{"Episodes":{}}})",
      R"({"Group":"EM","Spell":{"Episodes":[1]}})",
      R"({"Group":"EM","Spell":{"Episodes":[{}],"EpisodesB":[[]]}})",
  };
  for (const char* request : cases) {
    SCOPED_TRACE(request);
    int32_t result = 0;
    EXPECT_EQ(Respond(registry_, request, 256, &result), "{}");
    EXPECT_EQ(result, 3);
  }
  int32_t result = 0;
  EXPECT_EQ(Respond(registry_, nullptr, 256, &result), "{}");
  EXPECT_EQ(result, 3);
}

TEST_F(RequestHandlerTest, SmallOrAbsentBuffersAreRefused) {
  std::vector<char> buffer(255, '#');
  EXPECT_EQ(HandleRequest(registry_, kEmExample, buffer.data(), 255), 0);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(HandleRequest(registry_, kEmExample, nullptr, 4096), 0);
}

TEST_F(RequestHandlerTest, ReadsSpellAndEpisodeMembers) {
  SpellRecord seen;
  mode_.OnProcess([&seen](SpellRecord& spell) {
    static_cast<EpisodeRecord&>(seen) = spell;
    seen.episodes = spell.episodes;
    return true;
  });
  const char* request =
      R"({"Group":"EM","Spell":{"Id":"a","Id":"b","L":["A",1,"B",null],"L":["C"],"N":5,)"
      R"("Episodes":[{"Id":"1","Age":45,"Diagnosis":["x","y"],"Episodes":["z"]}],)"
      R"("EpisodesMore":[{"Id":"2"},{"Id":"3","Nul":"ab\u0000cd"}]}})";
  Respond(registry_, request);
  EXPECT_EQ(test::ItemText(seen, "Id"), "b");
  EXPECT_EQ(test::ListText(seen, "L"), "A,B,C");
  EXPECT_EQ(seen.FindItem("N"), nullptr);
  ASSERT_EQ(seen.episodes.size(), 3u);
  EXPECT_EQ(seen.episodes[0].FindItem("Age"), nullptr) << "numbers are not read";
  EXPECT_EQ(test::ListText(seen.episodes[0], "Episodes"), "z");
  EXPECT_EQ(test::ItemText(seen.episodes[1], "Id"), "2");
  EXPECT_EQ(test::ItemText(seen.episodes[2], "Nul"), "ab") << "values end at their first zero";
}

TEST_F(RequestHandlerTest, ExtraItemsFollowTheRules) {
  mode_.fields().output_spell = {"HRG"};
  mode_.OnProcess([](SpellRecord& spell) {
    spell.SetItem("HRG", "AA11A");
    spell.SetItem("Private", "x");
    spell.GetList("BP");
    for (EpisodeRecord& episode : spell.episodes) episode.SetItem("HRG", "");
    return true;
  });
  const char* request =
      R"({"Group":"EM","Spell":{"Episodes":[{"Id":"1"}]},)"
      R"("ExtraSpellItems":["Private","BP","HRG",7,"Procedure"],"ExtraEpisodeItems":["HRG"]})";
  EXPECT_EQ(Respond(registry_, request),
            R"({"Success":false,"HRG":"AA11A","BP":[],"HRG":"AA11A","Episodes":[{"Id":"1","Success":false,)"
            R"("HRG":"","HRG":""}]})");
}

TEST_F(RequestHandlerTest, ErrorsRenderWithSections) {
  mode_.OnProcess([](SpellRecord& spell) {
    spell.AddError(ErrorEntry::Coded("SEX", "", kInconsistentInSpell, Section::kEpisode));
    spell.AddError(ErrorEntry::Coded("Id", "", kIsBlank, Section::kSpell));
    spell.episodes[0].AddError(
        ErrorEntry::Positioned("Diagnosis", "Q\"1\\", 2, kIsInvalid, Section::kEpisode));
    spell.episodes[0].AddError(ErrorEntry::Coded("Age", "", kFallsInEpisodes, Section::kSpell));
    return true;
  });
  EXPECT_EQ(Respond(registry_, R"({"Group":"EM","Spell":{"Episodes":[{}]}})"),
            R"({"Success":false,"Errors":[{"Field":"SEX","Message":"is inconsistent in spell","Value":"",)"
            R"("Index":"","Section":"episode"},{"Field":"Id","Message":"is blank","Value":"","Index":""}],)"
            R"("Episodes":[{"Success":false,"Errors":[{"Field":"Diagnosis","Message":"is invalid",)"
            R"("Value":"Q\"1\\","Index":"2"},{"Field":"Age","Message":"falls in episodes in the spell",)"
            R"("Value":"","Index":"","Section":"spell"}]}]})");
}

TEST_F(RequestHandlerTest, ModeThatCannotRunAddsInternalError) {
  mode_.OnProcess([](SpellRecord& spell) {
    spell.AddError(ErrorEntry::Custom("PLUGIN", "Mode has not been initalised"));
    return false;
  });
  EXPECT_EQ(Respond(registry_, R"({"Group":"EM","Spell":{"Id":"9","Episodes":[{"Id":"1"}]}})"),
            R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Mode has not been initalised",)"
            R"("Value":"","Index":"","Section":"episode"},{"Field":"PLUGIN","Message":"Internal grouping )"
            R"(processor error","Value":"","Index":"","Section":"episode"}],"Episodes":[{"Id":"1","Success":false}]})");
}

TEST_F(RequestHandlerTest, ExceptionBecomesPluginError) {
  mode_.OnProcess([](SpellRecord& spell) -> bool {
    spell.success = true;
    spell.episodes[0].success = true;
    spell.episodes[0].SetItem("HRG", "AB12C");
    throw std::runtime_error("Rule kind DGVPInList cannot be evaluated");
  });
  EXPECT_EQ(Respond(registry_, R"({"Group":"EM","Spell":{"Episodes":[{"Id":"1"}]}})"),
            R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Rule kind DGVPInList cannot be )"
            R"(evaluated","Value":"","Index":"","Section":"episode"}],"Episodes":[{"Id":"1","Success":false}]})");
}

TEST_F(RequestHandlerTest, EscapesControlCharacters) {
  mode_.OnProcess([](SpellRecord& spell) {
    spell.episodes[0].SetItem("HRG", std::string("\b\t\n\f\r\x01\x1f/\x7f\xc3\xa9", 11));
    return true;
  });
  EXPECT_EQ(Respond(registry_, R"({"Group":"EM","Spell":{"Episodes":[{}]}})"),
            "{\"Success\":false,\"Episodes\":[{\"Success\":false,\"HRG\":"
            "\"\\b\\t\\n\\f\\r\\u0001\\u001F/\x7f\xc3\xa9\"}]}");
}

TEST_F(RequestHandlerTest, TruncatesLongResponses) {
  std::string request = R"({"Group":"EM","Spell":{"Episodes":[)";
  for (int i = 0; i < 40; ++i) request += std::string(i ? "," : "") + R"({"Id":")" + std::to_string(i) + "\"}";
  request += "]}}";
  const std::string whole = Respond(registry_, request.c_str());
  ASSERT_GT(whole.size(), 256u);
  int32_t result = 0;
  const std::string cut = Respond(registry_, request.c_str(), 256, &result);
  EXPECT_EQ(result, static_cast<int32_t>(whole.size()));
  EXPECT_EQ(cut, whole.substr(0, 255));
}

TEST_F(RequestHandlerTest, DeepNestingDoesNotExhaustTheStack) {
  for (const char bracket : {'[', '{'}) {
    std::string deep = R"({"Group":"EM","Spell":{"X":)";
    deep += std::string(200000, bracket);
    EXPECT_EQ(Respond(registry_, deep.c_str()), "{}");
  }
  std::string nested = R"({"Group":"EM","Spell":{"Episodes":[{}]},"Deep":)";
  nested += std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_NE(Respond(registry_, nested.c_str()).find("\"HRG\":\"VB09Z\""), std::string::npos);
}

}  // namespace
}  // namespace casemix
