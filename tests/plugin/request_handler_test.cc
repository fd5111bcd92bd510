/*
 * Sends request text through HandleRequest and compares the answer text, with a fake mode in place
 * of real grouping. The fixture registers one mode, "EM", whose callback marks everything
 * successful; tests replace the callback to capture the record that was read, or to set items, add
 * errors, return false or throw. Reading and writing can so be tested apart. An answer is "{}" for
 * an unusable request, a spell with a plugin error for an unknown mode or too many episodes, or
 * else the spell as the mode left it.
 */
#include "plugin/request_handler.h"

#include <cstring>
#include <stdexcept>
#include <string_view>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_mode.h"
#include "records/item_names.h"
#include "support/record_text.h"

namespace casemix {
namespace {

using test::FakeMode;

// Runs one request in a buffer of the given capacity, 65536 bytes by default, and gives the answer
// as a string. The returned count is passed on when the caller asks for it.
std::string Respond(const ModeRegistry& registry, const char* request, size_t capacity = 1 << 16,
                    int32_t* result = nullptr) {
  std::vector<char> buffer(capacity, '#');
  const int32_t count = HandleRequest(registry, request, buffer.data(), capacity);
  if (result) *result = count;
  // On a count of 0 nothing was written, and the buffer is all '#' with no closing zero, so it
  // must not be read as text.
  if (count == 0) return std::string();
  return std::string(buffer.data());
}

// An "EM"-like mode that groups every episode to one HRG.
class RequestHandlerTest : public ::testing::Test {
 protected:
  RequestHandlerTest() : mode_("EM", "Emergency Medicine (EM)", 1, true) {
    // Names the item that the answer shows for an episode after "Id" and "Success". Items that are
    // not named here appear only when the request asks for them.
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

  // The registry is given the address of this mode, so a callback set later by a test takes effect
  // without registering again. Declared first, the mode is also destroyed after the registry.
  FakeMode mode_;
  ModeRegistry registry_;
};

// The extra items come after the spell here, so the request's member order does not decide whether
// they are honoured.
constexpr const char* kEmExample =
    R"({"Group":"EM","Spell":{"Id":"1","Episodes":[{"Id":"2","Age":"45","AEPatGroup":"10",)"
    R"("Invest":["01"],"Treat":["02"]}]},"ExtraEpisodeItems":["Age"]})";

// "Age" is shown because the request asks for it, and it follows the mode's own "HRG".
// "AEPatGroup", "Invest" and "Treat" were sent too but are not echoed.
TEST_F(RequestHandlerTest, WorkedExample) {
  EXPECT_EQ(Respond(registry_, kEmExample),
            R"({"Success":true,"Id":"1","Episodes":[{"Id":"2","Success":true,"HRG":"VB09Z","Age":"45"}]})");
}

TEST_F(RequestHandlerTest, UnknownModeExample) {
  // The quotes belong to the search text, so 4 characters are replaced: the two letters and both
  // quotes.
  std::string request = kEmExample;
  request.replace(request.find("\"EM\""), 4, "\"RENAL\"");
  // A refused spell loses its own "Id" and the extra "Age", while each episode keeps its "Id", so
  // the host can still match episodes to its request.
  EXPECT_EQ(Respond(registry_, request.c_str()),
            R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Unknown grouping method, please use )"
            R"(APC/ACC/PCC/NAC/EM/NCC/RENAL","Value":"","Index":"","Section":"episode"}],)"
            R"("Episodes":[{"Id":"2","Success":false}]})");
}

// A wrong name is still a usable request: even the empty string gets the unknown-mode error and
// not "{}".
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
    // The count includes the closing zero when the answer fits: two characters and the zero make
    // 3.
    EXPECT_EQ(result, 3);
  }
  int32_t result = 0;
  EXPECT_EQ(Respond(registry_, nullptr, 256, &result), "{}");
  EXPECT_EQ(result, 3);
}

// The shape is decided by the first "Group" and the first "Spell" only, by
// their whole names; every episode list must be an array of objects.
TEST_F(RequestHandlerTest, ShapeFollowsTheFirstGroupAndSpell) {
  struct Case {
    const char* name;
    const char* request;
    bool usable;
  };
  const Case cases[] = {
      {"later Group ignored", R"({"Group":"EM","Group":5,"Spell":{}})", true},
      {"first Group not a string", R"({"Group":5,"Group":"EM","Spell":{}})", false},
      {"first Group an object", R"({"Group":{},"Group":"EM","Spell":{}})", false},
      {"first Group an array", R"({"Group":["EM"],"Spell":{}})", false},
      {"later Spell ignored", R"({"Group":"EM","Spell":{},"Spell":[1]})", true},
      {"later Spell with a bad list ignored",
       R"({"Group":"EM","Spell":{},"Spell":{"Episodes":[1]}})", true},
      {"first Spell not an object", R"({"Group":"EM","Spell":[],"Spell":{}})", false},
      {"first Spell a string", R"({"Group":"EM","Spell":"x","Spell":{}})", false},
      {"Group after Spell", R"({"Spell":{},"Group":"EM"})", true},
      {"Group with a zero in its name", R"({"Group\u0000":"EM","Spell":{}})", false},
      {"Spell with a zero in its name", R"({"Group":"EM","Spell\u0000x":{}})", false},
      {"nested Group and Spell do not count", R"({"X":{"Group":"EM","Spell":{}}})", false},
      {"episode list of objects", R"({"Group":"EM","Spell":{"EpisodesA":[{},{}]}})", true},
      {"episode list ending in a number", R"({"Group":"EM","Spell":{"Episodes":[{},1]}})", false},
      {"episode list ending in null", R"({"Group":"EM","Spell":{"Episodes":[{},null]}})", false},
      {"episode list ending in a string", R"({"Group":"EM","Spell":{"Episodes":[{},"x"]}})", false},
      {"episode list holding an array", R"({"Group":"EM","Spell":{"Episodes":[{},[{}]]}})", false},
      {"episode list a string", R"({"Group":"EM","Spell":{"EpisodesX":"x"}})", false},
      {"episode list null", R"({"Group":"EM","Spell":{"Episodes":null}})", false},
      {"episode list name ends at its zero", R"({"Group":"EM","Spell":{"Episodes\u0000x":5}})",
       false},
      {"zero before the prefix ends", R"({"Group":"EM","Spell":{"Episode\u0000s":5}})", true},
      {"prefix is case-sensitive", R"({"Group":"EM","Spell":{"episodes":5}})", true},
      {"lists nested in items do not count",
       R"({"Group":"EM","Spell":{"X":{"Episodes":5},"Episodes":[{"Episodes":5}]}})", true},
      {"lists outside the spell do not count", R"({"Group":"EM","Episodes":5,"Spell":{}})", true},
      {"parse error after a usable spell", R"({"Group":"EM","Spell":{"Episodes":[{}]},"X":tru})",
       false},
      {"parse error in a later Spell", R"({"Group":"EM","Spell":{},"Spell":{"a"}})", false},
      {"content after the root", R"({"Group":"EM","Spell":{}} 1)", false},
      {"deep values elsewhere", R"({"Group":"EM","Spell":{"X":[[{"a":[1,{}]}]]},"Y":[{"Z":[]}]})",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = Respond(registry_, c.request);
    // The fixture's callback sets the spell's success, so finding it true shows that the request
    // got as far as the mode.
    if (c.usable) {
      EXPECT_NE(answer.find("\"Success\":true"), std::string::npos) << answer;
    } else {
      EXPECT_EQ(answer, "{}");
    }
  }
}

// The spell's and its episodes' items as "name=value" and "name=[a,b]" in
// name order, episodes after " | ".
std::string SpellText(const SpellRecord& spell) {
  // Takes the record by its base type, so one function serves both the spell and its episodes.
  // Items are written before lists, which is why "D=z" precedes "D=[y]".
  auto record_text = [](const EpisodeRecord& record) {
    std::string text;
    record.ForEachItem([&text](std::string_view name, const std::string& value) {
      text += (text.empty() ? "" : " ") + std::string(name) + "=" + value;
    });
    record.ForEachList([&text](std::string_view name, const std::vector<std::string>& values) {
      text += (text.empty() ? "" : " ") + std::string(name) + "=[";
      for (size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + values[i];
      text += "]";
    });
    return text;
  };
  std::string text = record_text(spell);
  // The separator is written for an empty episode too, so two of them give " |  | " and can be
  // told from none.
  for (const EpisodeRecord& episode : spell.episodes) text += " | " + record_text(episode);
  return text;
}

TEST_F(RequestHandlerTest, ReadsItemsByTheirRules) {
  struct Case {
    const char* name;
    const char* spell;  // the value of "Spell"
    const char* expected;
  };
  // Strings and lists merge differently: a repeated string replaces the earlier one, a repeated
  // list appends to it. Values that are not strings are skipped, but the array still creates its
  // list. A string cut at a leading zero stays as an empty entry, as in "L=[,y]". Inside an
  // episode, "Episodes" is a list like any other.
  const Case cases[] = {
      {"later string overwrites", R"({"Id":"a","Id":"b"})", "Id=b"},
      {"string and list of one name are separate", R"({"D":"x","D":["y"],"D":"z"})", "D=z D=[y]"},
      {"lists of one name append", R"({"L":["a"],"L":[],"L":["b","c"]})", "L=[a,b,c]"},
      {"empty array creates the list", R"({"L":[],"Episodes":[{"M":[]}]})", "L=[] | M=[]"},
      {"array of no strings creates the list", R"({"L":[1,null,true,{}]})", "L=[]"},
      {"nested values inside lists skipped", R"({"L":[["x"],"a",{"y":"z"},[[]],"b"]})", "L=[a,b]"},
      {"objects are not items", R"({"O":{"Id":"x","L":["y"]},"P":{}})", ""},
      {"numbers, booleans and null are not items", R"({"N":5,"F":1.5,"T":true,"Z":null})", ""},
      {"names end at their first zero", R"({"Age\u0000x":"45","L\u0000":["a"]})", "Age=45 L=[a]"},
      {"values end at their first zero", R"({"Id":"ab\u0000cd","L":["\u0000x","y\u0000"]})",
       "Id=ab L=[,y]"},
      {"an empty name is an item", R"({"":"x"})", "=x"},
      {"episodes in order across lists",
       R"({"Episodes":[{"Id":"1"},{"Id":"2"}],"Id":"s","EpisodesB":[],"EpisodesC":[{"Id":"3"}]})",
       "Id=s | Id=1 | Id=2 | Id=3"},
      {"an empty episode is still one", R"({"Episodes":[{},{}]})", " |  | "},
      {"episode items follow the same rules",
       R"({"Episodes":[{"Id":"1","Id":"2","L":["a",["b"]],"O":{"x":"y"},"N":1,"Episodes":["e"]}]})",
       " | Id=2 Episodes=[e] L=[a]"},
      {"escapes are decoded", R"({"Id":"a\"b\\c\u00e9"})", "Id=a\"b\\c\xc3\xa9"},
  };
  std::string seen;
  mode_.OnProcess([&seen](SpellRecord& spell) {
    seen = SpellText(spell);
    return true;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Several cases expect an empty text, so the reset value must be something no record can give;
    // otherwise a request that never reached the mode could pass.
    seen = "<not run>";
    const std::string request = std::string(R"({"Group":"EM","Spell":)") + c.spell + "}";
    Respond(registry_, request.c_str());
    EXPECT_EQ(seen, c.expected);
  }
}

TEST_F(RequestHandlerTest, GroupTextEndsAtItsFirstZero) {
  std::string seen = "<not run>";
  mode_.OnProcess([&seen](SpellRecord& spell) {
    seen = SpellText(spell);
    return true;
  });
  // The first "Group" is cut to "EM" and wins over the later "NAC". No mode is registered under
  // "NAC" here, so taking the later one would leave the callback unrun.
  Respond(registry_, R"({"Spell":{"Id":"1"},"Group":"EM\u0000x","Group":"NAC"})");
  EXPECT_EQ(seen, "Id=1");
}

TEST_F(RequestHandlerTest, ExtraItemListsFollowTheFirstOfTheirName) {
  struct Case {
    const char* name;
    const char* extra;  // root members before "Spell"
    const char* episode_extra;  // what the episode shows after "HRG"
  };
  // The first member of the name decides even when it is of no use: a string or an object there
  // means no extra items, and the proper array after it is ignored. Repeats are kept, so "Age",
  // "Id", "Age" writes the age twice.
  const Case cases[] = {
      {"before the spell", R"("ExtraEpisodeItems":["Age"],)", R"(,"Age":"45")"},
      {"in order, repeats kept", R"("ExtraEpisodeItems":["Age","Id","Age"],)",
       R"(,"Age":"45","Id":"2","Age":"45")"},
      {"only the first list", R"("ExtraEpisodeItems":["Age"],"ExtraEpisodeItems":["Id"],)",
       R"(,"Age":"45")"},
      {"first not an array", R"("ExtraEpisodeItems":"Age","ExtraEpisodeItems":["Age"],)", ""},
      {"first an object", R"("ExtraEpisodeItems":{"Age":"Age"},"ExtraEpisodeItems":["Age"],)", ""},
      {"nested and other values skipped", R"("ExtraEpisodeItems":[["Id"],{"a":"Id"},1,null,"Age"],)",
       R"(,"Age":"45")"},
      {"names end at their first zero", R"("ExtraEpisodeItems":["Age\u0000x"],)", R"(,"Age":"45")"},
      {"whole member name", R"("ExtraEpisodeItems\u0000":["Age"],)", ""},
      {"nested lists do not count", R"("X":{"ExtraEpisodeItems":["Age"]},)", ""},
      {"unknown and absent names write nothing", R"("ExtraEpisodeItems":["Nope","Invest"],)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string request = std::string(R"({"Group":"EM",)") + c.extra +
                                R"("Spell":{"Id":"1","Episodes":[{"Id":"2","Age":"45"}]}})";
    EXPECT_EQ(Respond(registry_, request.c_str()),
              std::string(R"({"Success":true,"Id":"1","Episodes":[{"Id":"2","Success":true,"HRG":"VB09Z")") +
                  c.episode_extra + "}]}");
  }
}

TEST_F(RequestHandlerTest, ExtraSpellItemsAfterTheSpell) {
  mode_.fields().output_spell = {"HRG"};
  // The callback does not set success, so the answer says false although it returned true.
  // Returning true means that the mode ran, not that grouping succeeded.
  mode_.OnProcess([](SpellRecord& spell) {
    spell.SetItem("HRG", "AA11A");
    return true;
  });
  const char* request =
      R"({"Group":"EM","Spell":{"Id":"1","Age":"9"},"ExtraSpellItems":["Age",["HRG"]],)"
      R"("ExtraSpellItems":["Id"]})";
  // The order is the spell's "Id", the mode's output items, the extra items and last the episodes.
  // "HRG" appears once, as the nested ["HRG"] is skipped, and "Id" is not repeated, as the second
  // list is ignored.
  EXPECT_EQ(Respond(registry_, request),
            R"({"Success":false,"Id":"1","HRG":"AA11A","Age":"9","Episodes":[]})");
}

// Episodes past the limit are refused only for a usable request: a later
// parse error or wrong shape still answers "{}".
TEST_F(RequestHandlerTest, EpisodeLimitOnlyForUsableRequests) {
  struct Case {
    const char* name;
    const char* request;
    const char* expected;  // "{}" or the start of the answer
  };
  // Only the start of the message is held, so the comparison below is cut to this length.
  const char* too_many = R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Too many episodes)";
  // Episodes are counted across lists: two in "Episodes" and one in "EpisodesB" make three, while
  // "A" lacks the prefix and adds none. With the unknown group "NOPE", the limit is the error
  // reported and not the mode.
  const Case cases[] = {
      {"at the limit", R"({"Group":"EM","Spell":{"Episodes":[{},{}]}})", R"({"Success":true)"},
      {"past the limit", R"({"Group":"EM","Spell":{"Episodes":[{},{},{}]}})", too_many},
      {"past the limit, deep values in the extra episode",
       R"({"Group":"EM","Spell":{"Episodes":[{},{},{"L":[[{"a":1}]],"O":{}}]}})", too_many},
      {"past the limit across lists", R"({"Group":"EM","Spell":{"A":[{}],"Episodes":[{},{}],"EpisodesB":[{}]}})",
       too_many},
      {"past the limit, Group after the spell",
       R"({"Spell":{"Episodes":[{},{},{}]},"Group":"NOPE"})", too_many},
      {"past the limit, then a parse error",
       R"({"Group":"EM","Spell":{"Episodes":[{},{},{}]},"X":[1,]})", "{}"},
      {"past the limit, parse error in the extra episode",
       R"({"Group":"EM","Spell":{"Episodes":[{},{},{"a":}]}})", "{}"},
      {"past the limit, then a bad episode", R"({"Group":"EM","Spell":{"Episodes":[{},{},{},7]}})",
       "{}"},
      {"past the limit, then a bad list", R"({"Group":"EM","Spell":{"Episodes":[{},{},{}],"EpisodesB":{}}})",
       "{}"},
      {"past the limit, no Group", R"({"Spell":{"Episodes":[{},{},{}]}})", "{}"},
  };
  RequestLimits limits;
  // With a limit of 2, two episodes pass and the third is the first one refused.
  limits.max_episodes = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> buffer(4096, '#');
    // A count above 0 has to be certain before the buffer is read as text, as it would otherwise
    // have no closing zero.
    ASSERT_GT(HandleRequest(registry_, c.request, buffer.data(), buffer.size(), limits), 0);
    const std::string answer(buffer.data());
    if (std::string(c.expected) == "{}") {
      EXPECT_EQ(answer, "{}");
    } else {
      EXPECT_EQ(answer.substr(0, std::strlen(c.expected)), c.expected) << answer;
    }
  }
}

TEST_F(RequestHandlerTest, SmallOrAbsentBuffersAreRefused) {
  std::vector<char> buffer(255, '#');
  EXPECT_EQ(HandleRequest(registry_, kEmExample, buffer.data(), 255), 0);
  // A buffer of 255 bytes is refused, while 256 is enough in other tests. The refusal leaves the
  // buffer untouched, without even a closing zero.
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(HandleRequest(registry_, kEmExample, nullptr, 4096), 0);
}

TEST_F(RequestHandlerTest, ReadsSpellAndEpisodeMembers) {
  SpellRecord seen;
  mode_.OnProcess([&seen](SpellRecord& spell) {
    // Copies the item part and the episodes out of the callback's record, so they can be examined
    // after HandleRequest has returned.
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
  // One episode comes from "Episodes" and two from "EpisodesMore". The size is asserted because
  // the checks below index all three.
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
    // Set on the record and asked for by the request, yet absent from the expected answer: being
    // present is not enough for an extra item to be written.
    spell.SetItem("Private", "x");
    // GetList creates the list when it is absent, and the empty list is then written as "BP":[].
    // "Procedure" was never created and writes nothing.
    spell.GetList("BP");
    for (EpisodeRecord& episode : spell.episodes) episode.SetItem("HRG", "");
    return true;
  });
  const char* request =
      R"({"Group":"EM","Spell":{"Episodes":[{"Id":"1"}]},)"
      R"("ExtraSpellItems":["Private","BP","HRG",7,"Procedure"],"ExtraEpisodeItems":["HRG"]})";
  // "HRG" appears twice, once as the mode's output and once as an extra item. The episode's empty
  // "HRG" is written as "" because it was set, unlike an item that is absent.
  EXPECT_EQ(Respond(registry_, request),
            R"({"Success":false,"HRG":"AA11A","BP":[],"HRG":"AA11A","Episodes":[{"Id":"1","Success":false,)"
            R"("HRG":"","HRG":""}]})");
}

TEST_F(RequestHandlerTest, ErrorsRenderWithSections) {
  mode_.OnProcess([](SpellRecord& spell) {
    // The section is written when it differs from the record holding the error: an episode error
    // on the spell says "episode" and a spell error on an episode says "spell", while the two
    // matching ones leave it out.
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

// Returning false adds the internal error after the one the mode itself added, so the more telling
// message comes first. As with other refusals, the spell's "Id" of "9" is not in the answer.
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
  // The return type is needed because the body only throws: a deduced one would be void, which
  // does not convert to the bool expected of the callback.
  mode_.OnProcess([](SpellRecord& spell) -> bool {
    spell.success = true;
    spell.episodes[0].success = true;
    spell.episodes[0].SetItem("HRG", "AB12C");
    throw std::runtime_error("Rule kind DGVPInList cannot be evaluated");
  });
  // The exception's text becomes the message. What the mode had set before throwing is gone: both
  // success flags read false and "HRG" is not shown, so a half-finished result cannot pass for a
  // real one.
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
  // The cut below proves something only if the whole answer is longer than the small buffer.
  ASSERT_GT(whole.size(), 256u);
  int32_t result = 0;
  const std::string cut = Respond(registry_, request.c_str(), 256, &result);
  // For a cut answer the count is the length of the whole text without a closing zero, which tells
  // the caller how much room is needed.
  EXPECT_EQ(result, static_cast<int32_t>(whole.size()));
  // A capacity of 256 leaves 255 characters and the closing zero. The cut can fall in the middle
  // of a value, so the text is no longer complete JSON.
  EXPECT_EQ(cut, whole.substr(0, 255));
}

TEST_F(RequestHandlerTest, DeepNestingDoesNotExhaustTheStack) {
  for (const char bracket : {'[', '{'}) {
    std::string deep = R"({"Group":"EM","Spell":{"X":)";
    // The brackets are never closed, so both texts are parse errors. With '[' the reader goes
    // 200000 levels deep before it finds out, while '{' already fails at the second one, where a
    // name is due.
    deep += std::string(200000, bracket);
    EXPECT_EQ(Respond(registry_, deep.c_str()), "{}");
  }
  std::string nested = R"({"Group":"EM","Spell":{"Episodes":[{}]},"Deep":)";
  // This nesting is closed properly and lies outside the spell, so it must be skipped and the
  // request answered as usual. A reader that called itself for each of the 100000 levels would
  // risk running out of stack.
  nested += std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_NE(Respond(registry_, nested.c_str()).find("\"HRG\":\"VB09Z\""), std::string::npos);
}

}  // namespace
}  // namespace casemix
