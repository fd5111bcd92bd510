// EpisodeValidator: registration and the item-by-item checks.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/episode_record.h"
#include "support/reference_builder.h"
#include "validation/episode_validator.h"
#include "support/validation_errors.h"
#include "support/record_text.h"

namespace casemix {
namespace {

using test::ReferenceBuilder;

using test::Error;
using test::ErrorsOf;
using test::Fill;
using test::Items;
using test::Lists;

// Section expected in every error row of the EpisodeValidator cases; the SpellValidator test
// further down spells out Section::kSpell instead.
constexpr Section kEp = Section::kEpisode;

// Builds three small code lists from pairs of list name and code. A value fails just by being left
// out here: "3" is not in SexCodes, "B99" is not in DiagCodes and "x" is not in Durations. The
// replacements used below, "0" and "R69X", are also left out, so the cases show that a replacement
// is written without being looked up in the list.
ReferenceDatabase MakeDatabase() {
  ReferenceBuilder builder;
  builder.ValidationLists({{"SexCodes", "1"},
                           {"SexCodes", "2"},
                           {"DiagCodes", "A01"},
                           {"DiagCodes", "A02"},
                           {"Durations", "5"}});
  return builder.Build();
}

// The arguments of one Register call.
struct Registration {
  // The defaults let a case row name just an item and a list, which gives a required item with no
  // replacement, display name or flag item.
  Registration(const char* name_in, const char* list_name_in,
               bool optional_in = false, const char* replacement_in = "",
               const char* error_field_in = "", const char* flag_item_in = "")
      : name(name_in),
        list_name(list_name_in),
        optional(optional_in),
        replacement(replacement_in),
        error_field(error_field_in),
        flag_item(flag_item_in) {}

  ValidationOptions Options() const {
    ValidationOptions options =
        optional ? ValidationOptions::Optional() : ValidationOptions::Required();
    // All three setters run even when their text is empty, so an empty string has to mean the same
    // as an option that was not given. A test that must tell the two apart calls Register
    // directly, as RegisterTakesOnlyTheOptionsNamed does.
    return options.Replacing(replacement).ReportedAs(error_field).Flagging(flag_item);
  }

  std::string name;
  std::string list_name;
  bool optional;
  std::string replacement;
  std::string error_field;
  std::string flag_item;
};

// The list name decides the result and the item name decides field_type, independently of each
// other. An empty list name succeeds and leaves entry.list null, while a non-empty name that
// matches no list fails. An item name of neither kind is still accepted, with kUnknown.
TEST(EpisodeValidatorTest, Register) {
  const ReferenceDatabase database = MakeDatabase();
  struct Case {
    const char* name;
    Registration registration;
    bool expected;
    bool has_list;
    FieldType field_type;
  };
  const Case cases[] = {
      {"single item with a list", {"SEX", "SexCodes"}, true, true,
       FieldType::kString},
      {"list item with a list", {"Diagnosis", "DiagCodes", true}, true, true,
       FieldType::kStringArray},
      {"no list", {"Id", ""}, true, false, FieldType::kString},
      {"a name of neither kind", {"Unlisted", "SexCodes"}, true, true,
       FieldType::kUnknown},
      {"missing list", {"SEX", "NoSuchList"}, false, false, FieldType::kString},
      {"list names compared exactly", {"SEX", "sexcodes"}, false, false,
       FieldType::kString},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new validator for each case keeps the entry count at one after a success and zero after a
    // refusal.
    EpisodeValidator validator(database);
    const Registration& r = c.registration;
    EXPECT_EQ(validator.Register(r.name, r.list_name, r.Options()), c.expected);
    // A refused registration must leave nothing behind, so there is no entry to look at and the
    // remaining checks are skipped.
    if (!c.expected) {
      EXPECT_TRUE(validator.entries().empty());
      continue;
    }
    // ASSERT rather than EXPECT, because the next line indexes the first entry and would read past
    // the end of an empty vector.
    ASSERT_EQ(validator.entries().size(), 1u);
    const ValidationEntry& entry = validator.entries()[0];
    EXPECT_EQ(entry.name, r.name);
    EXPECT_EQ(entry.list != nullptr, c.has_list);
    EXPECT_EQ(entry.optional, r.optional);
    EXPECT_EQ(entry.field_type, c.field_type);
    // No case in this table sets these three options, so the empty text is fixed here. A row that
    // passes one of them would need its own expected value.
    EXPECT_EQ(entry.replacement, "");
    EXPECT_EQ(entry.error_field, "");
    EXPECT_EQ(entry.flag_item, "");
  }
}

// Registers the same item five times on one validator, adding one option each time. Repeated names
// are neither merged nor refused: each call appends an entry, so five entries are expected in call
// order. The first call passes no options and must come out as required.
TEST(EpisodeValidatorTest, RegisterTakesOnlyTheOptionsNamed) {
  const ReferenceDatabase database = MakeDatabase();
  EpisodeValidator validator(database);
  ASSERT_TRUE(validator.Register("SEX", "SexCodes"));
  ASSERT_TRUE(validator.Register("SEX", "SexCodes", ValidationOptions::Optional()));
  ASSERT_TRUE(validator.Register("SEX", "SexCodes", ValidationOptions::Optional().Replacing("9")));
  ASSERT_TRUE(validator.Register("SEX", "SexCodes",
                                 ValidationOptions::Optional().Replacing("9").ReportedAs("Sex")));
  ASSERT_TRUE(validator.Register(
      "SEX", "SexCodes",
      ValidationOptions::Optional().Replacing("9").ReportedAs("Sex").Flagging("SexF")));
  // Row i describes the entry made by call i, so a new Register call needs a new row at the same
  // position.
  struct Expected {
    bool optional;
    const char* replacement;
    const char* error_field;
    const char* flag_item;
  };
  const Expected expected[] = {{false, "", "", ""},
                               {true, "", "", ""},
                               {true, "9", "", ""},
                               {true, "9", "Sex", ""},
                               {true, "9", "Sex", "SexF"}};
  ASSERT_EQ(validator.entries().size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const ValidationEntry& entry = validator.entries()[i];
    EXPECT_EQ(entry.optional, expected[i].optional);
    EXPECT_EQ(entry.replacement, expected[i].replacement);
    EXPECT_EQ(entry.error_field, expected[i].error_field);
    EXPECT_EQ(entry.flag_item, expected[i].flag_item);
  }
}

// One record before and after validation. In the maps, a missing item and an empty one are
// different: {} means the item does not exist, {{"SEX", ""}} means it exists with no text, and
// several cases turn on that difference.
struct ValidateCase {
  const char* name;
  Registration registration;
  Items items;
  Lists lists;
  bool expected;
  // Compared in order. Each row holds the field name, the reported value, the element index as
  // text (empty for single items), the error code and the section.
  std::vector<Error> expected_errors;
  Items expected_items;  // the whole single-item map afterwards
  Lists expected_lists;  // the whole list-item map afterwards
};

// Gives each case its own validator and record, so neither errors nor entries leak from one row to
// the next. Both whole maps are compared, which also catches items that validation creates or
// changes by accident.
void RunValidateCases(const std::vector<ValidateCase>& cases) {
  const ReferenceDatabase database = MakeDatabase();
  for (const ValidateCase& c : cases) {
    SCOPED_TRACE(c.name);
    EpisodeValidator validator(database);
    const Registration& r = c.registration;
    // A failed ASSERT returns from this helper, so the rows after it are not run.
    ASSERT_TRUE(validator.Register(r.name, r.list_name, r.Options()));
    EpisodeRecord record;
    Fill(record, c.items, c.lists);
    EXPECT_EQ(validator.Validate(record), c.expected);
    EXPECT_EQ(ErrorsOf(record), c.expected_errors);
    // The expected maps go through the same Fill, ItemsOf and ListsOf as the real record, so both
    // sides are compared in the same form.
    EpisodeRecord expected;
    Fill(expected, c.expected_items, c.expected_lists);
    EXPECT_EQ(test::ItemsOf(record), test::ItemsOf(expected));
    EXPECT_EQ(test::ListsOf(record), test::ListsOf(expected));
  }
}

// A value missing from the list is reported with its original text and makes the result false even
// if it is then replaced. For EpiDur "x" with replacement "0", the error says "x", the record ends
// with "0" and EpiDurV is created as "F". A flag item that already exists keeps its value, here
// "T".
TEST(EpisodeValidatorTest, SingleItems) {
  // Blank is a separate outcome from invalid. A required item that is absent or empty gives
  // kIsBlank, and neither replacement nor flag is applied: the case with "9" and "SexF" ends with
  // SEX empty and no SexF. Being optional excuses absence and emptiness but not a wrong code, so
  // an optional SEX of "3" still fails.
  RunValidateCases({
      {"valid code", {"SEX", "SexCodes"}, {{"SEX", "1"}}, {}, true, {},
       {{"SEX", "1"}}, {}},
      {"any non-blank value without a list", {"Id", ""}, {{"Id", "x y"}}, {},
       true, {}, {{"Id", "x y"}}, {}},
      {"invalid code", {"SEX", "SexCodes"}, {{"SEX", "3"}}, {}, false,
       {{"SEX", "3", "", kIsInvalid, kEp}}, {{"SEX", "3"}}, {}},
      {"compared exactly, no trimming", {"SEX", "SexCodes"}, {{"SEX", " 1"}},
       {}, false, {{"SEX", " 1", "", kIsInvalid, kEp}}, {{"SEX", " 1"}}, {}},
      {"invalid with replacement and flag item",
       {"EpiDur", "Durations", false, "0", "", "EpiDurV"}, {{"EpiDur", "x"}},
       {}, false, {{"EpiDur", "x", "", kIsInvalid, kEp}},
       {{"EpiDur", "0"}, {"EpiDurV", "F"}}, {}},
      {"an existing flag item keeps its value",
       {"EpiDur", "Durations", false, "0", "", "EpiDurV"},
       {{"EpiDur", "x"}, {"EpiDurV", "T"}}, {}, false,
       {{"EpiDur", "x", "", kIsInvalid, kEp}},
       {{"EpiDur", "0"}, {"EpiDurV", "T"}}, {}},
      {"flag item untouched when valid",
       {"EpiDur", "Durations", false, "0", "", "EpiDurV"}, {{"EpiDur", "5"}},
       {}, true, {}, {{"EpiDur", "5"}}, {}},
      {"invalid optional item is still invalid", {"SEX", "SexCodes", true},
       {{"SEX", "3"}}, {}, false, {{"SEX", "3", "", kIsInvalid, kEp}},
       {{"SEX", "3"}}, {}},
      {"display name is the field", {"SEX", "SexCodes", false, "", "Gender"},
       {{"SEX", "3"}}, {}, false, {{"Gender", "3", "", kIsInvalid, kEp}},
       {{"SEX", "3"}}, {}},
      {"absent required item is created", {"SEX", "SexCodes"}, {}, {}, false,
       {{"SEX", "", "", kIsBlank, kEp}}, {{"SEX", ""}}, {}},
      {"absent with a display name", {"SEX", "SexCodes", false, "9", "Gender",
       "SexF"}, {}, {}, false, {{"Gender", "", "", kIsBlank, kEp}},
       {{"SEX", ""}}, {}},
      {"empty required item", {"Id", ""}, {{"Id", ""}}, {}, false,
       {{"Id", "", "", kIsBlank, kEp}}, {{"Id", ""}}, {}},
      {"absent optional item is not created", {"SEX", "SexCodes", true}, {},
       {}, true, {}, {}, {}},
      {"empty optional item", {"SEX", "SexCodes", true}, {{"SEX", ""}}, {},
       true, {}, {{"SEX", ""}}, {}},
      {"a list item of the same name is not read", {"SEX", "SexCodes"}, {},
       {{"SEX", {"1"}}}, false, {{"SEX", "", "", kIsBlank, kEp}},
       {{"SEX", ""}}, {{"SEX", {"1"}}}},
  });
}

// Elements are checked one by one, and each failure is reported with its zero-based position in
// the stored list. Skipped elements still count: in "A01", "", "X" the optional item reports "X"
// at "2". Replacement works per element, so "X", "A01", "", "Y" becomes "R69X", "A01", "", "R69X",
// with errors at "0" and "3".
TEST(EpisodeValidatorTest, ListItems) {
  // Presence is judged on the list, not on its contents. A required list that exists with no
  // elements passes, while an absent one is created empty and reported as kIsBlank at index "0".
  // An empty element of a required item is kIsInvalid, not blank, when a code list is set. Errors
  // use the registered name even when a display name is given, and no flag item is written.
  RunValidateCases({
      {"all valid", {"Diagnosis", "DiagCodes"}, {},
       {{"Diagnosis", {"A01", "A02"}}}, true, {}, {},
       {{"Diagnosis", {"A01", "A02"}}}},
      {"invalid third element", {"Diagnosis", "DiagCodes"}, {},
       {{"Diagnosis", {"A01", "A02", "B99"}}}, false,
       {{"Diagnosis", "B99", "2", kIsInvalid, kEp}}, {},
       {{"Diagnosis", {"A01", "A02", "B99"}}}},
      {"every invalid element, in order", {"Diagnosis", "DiagCodes"}, {},
       {{"Diagnosis", {"X", "A01", "Y"}}}, false,
       {{"Diagnosis", "X", "0", kIsInvalid, kEp},
        {"Diagnosis", "Y", "2", kIsInvalid, kEp}},
       {}, {{"Diagnosis", {"X", "A01", "Y"}}}},
      {"optional: empty elements passed over", {"Diagnosis", "DiagCodes", true},
       {}, {{"Diagnosis", {"A01", "", "X"}}}, false,
       {{"Diagnosis", "X", "2", kIsInvalid, kEp}}, {},
       {{"Diagnosis", {"A01", "", "X"}}}},
      {"required: an empty element is invalid", {"Diagnosis", "DiagCodes"},
       {}, {{"Diagnosis", {"A01", ""}}}, false,
       {{"Diagnosis", "", "1", kIsInvalid, kEp}}, {},
       {{"Diagnosis", {"A01", ""}}}},
      {"no list accepts every element", {"Diagnosis", ""}, {},
       {{"Diagnosis", {"", "anything"}}}, true, {}, {},
       {{"Diagnosis", {"", "anything"}}}},
      {"replacement of each invalid element",
       {"Diagnosis", "DiagCodes", true, "R69X"}, {},
       {{"Diagnosis", {"X", "A01", "", "Y"}}}, false,
       {{"Diagnosis", "X", "0", kIsInvalid, kEp},
        {"Diagnosis", "Y", "3", kIsInvalid, kEp}},
       {}, {{"Diagnosis", {"R69X", "A01", "", "R69X"}}}},
      {"never the display name, never a flag item",
       {"Diagnosis", "DiagCodes", false, "", "Diag", "DiagF"}, {},
       {{"Diagnosis", {"X"}}}, false, {{"Diagnosis", "X", "0", kIsInvalid, kEp}},
       {}, {{"Diagnosis", {"X"}}}},
      {"present empty list is valid when required", {"Diagnosis", "DiagCodes"},
       {}, {{"Diagnosis", {}}}, true, {}, {}, {{"Diagnosis", {}}}},
      {"absent required list is created", {"Diagnosis", "DiagCodes", false, "",
       "Diag"}, {}, {}, false, {{"Diagnosis", "", "0", kIsBlank, kEp}}, {},
       {{"Diagnosis", {}}}},
      {"absent optional list is not created", {"Diagnosis", "DiagCodes", true},
       {}, {}, true, {}, {}, {}},
      {"a single item of the same name is not read", {"Diagnosis", "DiagCodes"},
       {{"Diagnosis", "X"}}, {}, false,
       {{"Diagnosis", "", "0", kIsBlank, kEp}}, {{"Diagnosis", "X"}},
       {{"Diagnosis", {}}}},
  });
}

// Such an item registers successfully but has no effect on validation. Though required, it is not
// reported or created when absent, and "3", which is not in SexCodes, passes in both maps
// unchanged.
TEST(EpisodeValidatorTest, NameOfNeitherKindIsSkipped) {
  RunValidateCases({
      {"absent", {"Unlisted", "SexCodes"}, {}, {}, true, {}, {}, {}},
      {"invalid", {"Unlisted", "SexCodes"}, {{"Unlisted", "3"}},
       {{"Unlisted", {"3"}}}, true, {}, {{"Unlisted", "3"}},
       {{"Unlisted", {"3"}}}},
  });
}

// Validation carries on after a failure, so one pass reports the problems of every registered
// item.
TEST(EpisodeValidatorTest, EveryEntryInRegistrationOrder) {
  const ReferenceDatabase database = MakeDatabase();
  EpisodeValidator validator(database);
  ASSERT_TRUE(validator.Register("SEX", "SexCodes"));
  ASSERT_TRUE(validator.Register("Diagnosis", "DiagCodes"));
  // This refused registration adds no entry, which is why the MAINSPEF value in the record below
  // produces no error.
  ASSERT_FALSE(validator.Register("MAINSPEF", "NoSuchList"));
  ASSERT_TRUE(validator.Register("Id", ""));
  EpisodeRecord record;
  // Id is left out on purpose, so the last entry yields a blank error after two invalid ones.
  Fill(record, {{"SEX", "7"}, {"MAINSPEF", "anything"}},
       {{"Diagnosis", {"A01", "Z"}}});
  EXPECT_FALSE(validator.Validate(record));
  const std::vector<Error> expected = {
      {"SEX", "7", "", kIsInvalid, kEp},
      {"Diagnosis", "Z", "1", kIsInvalid, kEp},
      {"Id", "", "", kIsBlank, kEp},
  };
  EXPECT_EQ(ErrorsOf(record), expected);

  // A clean record, validated again, adds nothing.
  EpisodeRecord clean;
  Fill(clean, {{"SEX", "2"}, {"Id", "E1"}}, {{"Diagnosis", {"A02"}}});
  // The same validator has just failed another record, so this also shows that a result does not
  // carry over between calls.
  EXPECT_TRUE(validator.Validate(clean));
  EXPECT_TRUE(clean.errors.empty());
}

// SpellValidator applies the same item checks to a SpellRecord, with the section as the difference
// in the errors. Validate covers the spell's own items: this spell has no episodes, yet no episode
// count error is expected. That check belongs to ValidateSpell.
TEST(EpisodeValidatorTest, SpellValidatorErrorsCarrySectionSpell) {
  const ReferenceDatabase database = MakeDatabase();
  SpellValidator validator(database);
  EXPECT_EQ(validator.GetSection(), Section::kSpell);
  ASSERT_TRUE(validator.Register("Id", ""));
  ASSERT_TRUE(validator.Register("Diagnosis", "DiagCodes"));
  SpellRecord spell;
  // With Id absent and "Q" not in DiagCodes, both the blank and the invalid path are exercised
  // under Section::kSpell.
  Fill(spell, {}, {{"Diagnosis", {"Q"}}});
  EXPECT_FALSE(validator.Validate(spell));
  const std::vector<Error> expected = {
      {"Id", "", "", kIsBlank, Section::kSpell},
      {"Diagnosis", "Q", "0", kIsInvalid, Section::kSpell},
  };
  EXPECT_EQ(ErrorsOf(spell), expected);
  EpisodeValidator episode_validator(database);
  EXPECT_EQ(episode_validator.GetSection(), Section::kEpisode);
}

}  // namespace
}  // namespace casemix
