/*
 * Holds two ways of counting a response to the same result: building a SpellOutcome from the
 * document and adding it to a BatchTally, and counting straight from the text with TallyResponse
 * or a ResponseCounter. One table of response texts feeds both. The first test compares them case
 * by case with fresh tallies, the second runs one counter through the whole table twice. Since
 * agreement alone would not show that either way is right, the last test states the numbers.
 */
#include "batch/response_tally.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/batch_summary.h"
#include "batch/spell_outcome.h"

namespace casemix::batch {
namespace {

// The tally as the summary counted it from a response document.
void AddByDocument(std::string_view response, BatchTally& tally) {
  // No output fields are asked for, as a tally needs none of the output cells.
  const FieldList none;
  SpellOutcome outcome;
  // The result is ignored on purpose: for a text that is not a response object the outcome stays
  // unanswered, and adding it counts an unusable request, just as "{}" does.
  OutcomeFromResponse(response, none, none, outcome);
  tally.Add(outcome);
}

// Compares with EXPECT, so one failing case shows all the counts that differ. A field added to
// BatchTally needs a line here, or the two ways could drift apart in it unnoticed.
void ExpectSameTally(const BatchTally& expected, const BatchTally& actual) {
  EXPECT_EQ(expected.spells, actual.spells);
  EXPECT_EQ(expected.spells_grouped, actual.spells_grouped);
  EXPECT_EQ(expected.episodes, actual.episodes);
  EXPECT_EQ(expected.episodes_grouped, actual.episodes_grouped);
  EXPECT_EQ(expected.unusable_requests, actual.unusable_requests);
  EXPECT_EQ(expected.records_read, actual.records_read);
  EXPECT_EQ(expected.records_written, actual.records_written);
  EXPECT_EQ(expected.damaged_rows, actual.damaged_rows);
  EXPECT_EQ(expected.hrgs, actual.hrgs);
  EXPECT_EQ(expected.errors, actual.errors);
}

struct ResponseCase {
  const char* name;
  // A std::string and not a C string, because two cases contain a zero byte. They are built with
  // an explicit length, 13 and 12 bytes, as a C string would end at the zero.
  std::string text;
};

// Built once and shared by both agreement tests, so a case added here is checked on its own and
// also in sequence with its neighbours.
const std::vector<ResponseCase>& Cases() {
  // Neighbouring raw strings join into one text, so a long response is spread over several lines
  // without a line break getting into the JSON. The order matters to the test with one counter:
  // texts that break off after some members were read, such as the one cut short after its HRG,
  // stand before others that must not inherit those members.
  static const std::vector<ResponseCase> cases = {
      // Responses of the sample requests.
      {"spell HRG, lists and extra items",
       R"({"Success":true,"Id":"APC01","HRG":"FF21A","GroupingMethodFlag":"P","DGVP":"H221+H222",)"
       R"("PDiag":"A010","EpiCount":"1","EpiDur":"0","CRITICALCAREDAYS":"0","PBC":"PBC03A",)"
       R"("SpellSSC":[],"BP":["BP02"],"Episodes":[{"Id":"1","Success":true,"HRG":"FF21A",)"
       R"("GroupingMethodFlag":"P","DGVP":"H221+H222","PBC":"PBC03A","EpiDur":"0",)"
       R"("SpellReportFlag":"1","Procedure":["H221+H222",""],"ProcedureOld":["H221","H222"],)"
       R"("ReportingEpiDur":"0","AdmiType":"DAY","AdmiTypeNE":""}]})"},
      {"spell failed on an episode error",
       R"({"Success":false,"Id":"APC05","HRG":"UZ01Z","GroupingMethodFlag":"U","PDiag":"R69X",)"
       R"("SDiag":"J180","EpiCount":"1","EpiDur":"1","CRITICALCAREDAYS":"0","PBC":"PBC02U1",)"
       R"("Episodes":[{"Id":"1","Success":false,"Errors":[{"Field":"Diagnosis",)"
       R"("Message":"UZ02 - Poorly Coded Primary Diagnosis","Value":"R69X","Index":"0"}],)"
       R"("HRG":"UZ01Z","GroupingMethodFlag":"U","PBC":"PBC02U1","EpiDur":"1",)"
       R"("SpellReportFlag":"1"}]})"},
      {"episode HRGs and a list item",
       R"({"Success":false,"Id":"ACC06","Episodes":[{"Id":"ACC06-1","Success":false,)"
       R"("Errors":[{"Field":"ARSD","Message":"is invalid","Value":"45","Index":""}],)"
       R"("HRG":"UZ01Z","Calc_CC_Days":"3","ACCDays":["","","","0","","","","","","3"]}]})"},
      {"two errors in one episode",
       R"({"Success":false,"Id":"EM06","Episodes":[{"Id":"EM06-1","Success":false,"Errors":[)"
       R"({"Field":"Invest","Message":"is blank","Value":"","Index":"0"},)"
       R"({"Field":"Treat","Message":"is blank","Value":"","Index":"0"}],"HRG":"UZ01Z"}]})"},
      {"an episode without an HRG",
       R"({"Success":true,"Id":"11064","Episodes":[{"Id":"11065","Success":true,"HRG":"XB05Z"},)"
       R"({"Id":"11066","Success":true,"HRG":"XB05Z"},{"Id":"11067","Success":true,)"
       R"("HRG":"XB09Z"},{"Id":"11069","Success":true}]})"},
      {"unusable request", "{}"},

      // Texts that are not a response object.
      {"empty text", ""},
      {"not JSON", "not json"},
      {"array root", R"([{"Success":true}])"},
      {"string root", R"("{}")"},
      {"number root", "42"},
      {"null root", "null"},
      {"cut short", R"({"Success":true,"HRG":"A")"},
      {"two roots", "{} {}"},
      {"text after the object", R"({"Success":true} x)"},
      {"blanks around the object", " \t{\"Success\":true}\r\n"},

      // First occurrence wins.
      {"Success false then true", R"({"Success":false,"Success":true})"},
      {"Success true then false", R"({"Success":true,"Success":false})"},
      {"two HRGs", R"({"HRG":"A","HRG":"B"})"},
      {"mistyped HRG before a string", R"({"HRG":1,"HRG":"B"})"},
      {"Errors object before a list",
       R"({"Errors":{"Field":"F","Message":"M"},"Errors":[{"Field":"F","Message":"M"}]})"},
      {"two Errors lists",
       R"({"Errors":[{"Field":"A","Message":"1"}],"Errors":[{"Field":"B","Message":"2"}]})"},
      {"two Episodes lists", R"({"Episodes":[{}],"Episodes":[{},{}]})"},
      {"duplicated members in an error",
       R"({"Errors":[{"Field":"A","Field":"B","Message":7,"Message":"M"}]})"},
      {"duplicated members in an episode",
       R"({"Episodes":[{"Success":true,"Success":false,"HRG":["X"],"HRG":"Y",)"
       R"("Errors":[{"Field":"F","Message":"M"}],"Errors":[{"Field":"G","Message":"N"}]}]})"},

      // Mistyped and missing members.
      {"Success as text", R"({"Success":"true"})"},
      {"Success as number", R"({"Success":1})"},
      {"Success null", R"({"Success":null})"},
      {"only an unread member", R"({"Id":"S1"})"},
      {"names are case-sensitive", R"({"success":true,"hrg":"A","errors":[{"Field":"F"}]})"},
      {"HRG list with other elements", R"({"HRG":["A",1,"B",["C"],{"D":"E"},null,true,"F"]})"},
      {"empty HRG list", R"({"HRG":[]})"},
      {"HRG object", R"({"HRG":{"HRG":"A"}})"},
      {"HRG null", R"({"HRG":null})"},
      {"errors missing and mistyped texts",
       R"({"Errors":[{},{"Field":"F"},{"Message":"M"},{"Field":1,"Message":["M"]},)"
       R"({"Field":{"Field":"G"},"Message":"M"},{"Section":"Spell","Value":"v","Index":"0"}]})"},
      {"errors that are not objects",
       R"({"Errors":["F: M",1,null,[{"Field":"F","Message":"M"}],{"Field":"F","Message":"M"}]})"},
      {"Errors as text", R"({"Errors":"F: M"})"},
      {"same error in the spell and an episode",
       R"({"Errors":[{"Field":"F","Message":"M"}],)"
       R"("Episodes":[{"Errors":[{"Field":"F","Message":"M"}]},{"Errors":[]}]})"},
      {"episodes that are not objects",
       R"({"Episodes":[1,"x",null,true,[{"Success":true}],{"Success":true,"HRG":"A"}]})"},
      {"Episodes as an object", R"({"Episodes":{"Success":true,"HRG":"A"}})"},
      {"Episodes as text", R"({"Episodes":"none"})"},
      {"empty Episodes", R"({"Success":true,"Episodes":[]})"},

      // Spell and episode HRGs.
      {"spell HRG after the episodes", R"({"Episodes":[{"HRG":"E1"},{"HRG":"E2"}],"HRG":"S"})"},
      {"spell HRG list hides episode HRGs",
       R"({"HRG":[],"Episodes":[{"HRG":"E1"},{"HRG":["E2","E3"]}]})"},
      {"mistyped spell HRG leaves the episode HRGs",
       R"({"HRG":7,"Episodes":[{"HRG":"E1"},{"HRG":["E2",3,"E3"]},{"HRG":{}}]})"},

      // Values that are not read.
      {"nested look-alikes",
       R"({"Other":{"Success":true,"HRG":"X","Errors":[{"Field":"F","Message":"M"}],)"
       R"("Episodes":[{"Success":true}]},"Extra":[{"HRG":"Y"},{"Episodes":[{}]}]})"},
      {"episodes inside an episode",
       R"({"Episodes":[{"Episodes":[{"Success":true,"HRG":"X"}],"Success":false,"HRG":"E"}]})"},
      {"errors inside an error",
       R"({"Errors":[{"Errors":[{"Field":"X","Message":"Y"}],"Field":"F","Message":"M"}]})"},
      {"deep nesting before the members",
       R"({"Z":[[[[{"a":[1,{"b":{"c":[[]]}}]}]]]],"Success":true,"HRG":"A"})"},
      {"numbers of every kind",
       R"({"A":-1,"B":4294967296,"C":-9223372036854775808,"D":1.5e3,"E":18446744073709551615,)"
       R"("Success":true})"},

      // Zero characters and escapes.
      {"zero inside an HRG", R"({"HRG":"A\u0000B","Episodes":[{"HRG":"C"}]})"},
      {"zero inside an error",
       R"({"Errors":[{"Field":"F\u0000G","Message":"\u0000M"},{"Field":"F","Message":""}]})"},
      {"zero inside a member name", R"({"HRG\u0000":"X","Success\u0000":true})"},
      {"zero byte inside a text", std::string("{\"HRG\":\"A\0B\"}", 13)},
      {"zero byte after the object", std::string("{\"HRG\":\"A\"}\0", 12)},
      {"escaped texts", R"({"HRG":"\u00e9\"\\\n","Errors":[{"Field":"\t","Message":"\ud83d\ude00"}]})"},
      {"bad escape", R"({"HRG":"\x"})"},
  };
  return cases;
}

// Both tallies are new for each case, so a difference belongs to the case named in the trace and
// two opposite mistakes in different cases cannot cancel out.
TEST(ResponseTallyTest, CountsAsTheResponseDocumentDoes) {
  for (const ResponseCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    BatchTally expected;
    AddByDocument(c.text, expected);
    BatchTally actual;
    TallyResponse(c.text, actual);
    ExpectSameTally(expected, actual);
  }
}

// One counter over every case, twice over, so that nothing read from one
// response is left for the next.
TEST(ResponseTallyTest, ACounterCarriesNothingToTheNextResponse) {
  BatchTally expected;
  BatchTally actual;
  ResponseCounter counter;
  // The second round makes the first case follow the last one, a text that fails inside its HRG.
  // It also means that each response is counted after each kind of damaged text has been through
  // the counter.
  for (int round = 0; round < 2; ++round) {
    for (const ResponseCase& c : Cases()) {
      AddByDocument(c.text, expected);
      // If a Success of true survived from the text cut short, the "{} {}" after it could add a
      // grouped spell that the document way does not have.
      counter.Count(c.text, actual);
    }
  }
  // Compared once, over the sums of both rounds, so a failure here names no case. If the test
  // above passes at the same time, the fault lies in what the counter keeps between responses.
  ExpectSameTally(expected, actual);
}

// The rules the agreement above stands on, for a few cases.
TEST(ResponseTallyTest, CountsWhatTheSummaryShows) {
  // The first response has the number 7 as its spell HRG, which does not count as one, so the HRGs
  // of its episodes are tallied instead. Had it been a string or a list, even an empty one, the
  // episode HRGs would have been left out.
  BatchTally tally;
  TallyResponse(R"({"HRG":7,"Episodes":[{"Success":true,"HRG":"E1"},{"HRG":["E2",3,"E3"]},)"
                R"({"Errors":[{"Field":"F","Message":"M"},{"Message":"N"}]},5]})",
                tally);
  // An empty object and an array are both unusable requests. Neither adds a spell.
  TallyResponse("{}", tally);
  TallyResponse("[]", tally);
  TallyResponse(R"({"Success":true,"HRG":"A\u0000B"})", tally);
  // Four texts went in: two were answered and two were unusable. Of the answered ones just the
  // last has Success true, as the first lacks the member, and a missing Success does not count as
  // grouped.
  EXPECT_EQ(tally.spells, 2u);
  EXPECT_EQ(tally.spells_grouped, 1u);
  // The list has four elements, but the number 5 is not an object and is skipped. Of the three
  // left, one has Success true.
  EXPECT_EQ(tally.episodes, 3u);
  EXPECT_EQ(tally.episodes_grouped, 1u);
  EXPECT_EQ(tally.unusable_requests, 2u);
  // A list becomes one key joined with ";", its non-text elements dropped, so ["E2",3,"E3"] counts
  // once as "E2;E3". The episode without an HRG adds no key. The last key needs its length of 3,
  // or it would end at the zero character and become "A".
  const std::unordered_map<std::string, uint64_t> hrgs = {
      {"E1", 1}, {"E2;E3", 1}, {std::string("A\0B", 3), 1}};
  EXPECT_EQ(tally.hrgs, hrgs);
  // A key is the field, a colon and a blank, then the message. A missing field leaves its part
  // empty, hence ": N", and the error is still counted.
  const std::unordered_map<std::string, uint64_t> errors = {{"F: M", 1}, {": N", 1}};
  EXPECT_EQ(tally.errors, errors);
}

}  // namespace
}  // namespace casemix::batch
