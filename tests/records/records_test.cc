/*
 * Checks the value types behind a record: field type lookup, the item and list maps of an episode,
 * error entries and their texts, numbers read from text, and the field attributes kept per mode.
 * Most tests build what they need and compare it with fixed results, and the table-driven loops
 * often add a trace that names the failing input. Much of the weight lies on near misses, such as
 * an absent key or a number out of range.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/episode_record.h"
#include "records/error_entry.h"
#include "records/field_attributes.h"
#include "records/field_type_table.h"
#include "records/text_number.h"

namespace casemix {
namespace {

TEST(FieldTypeTable, HoldsEightySevenNames) { EXPECT_EQ(FieldTypeTableSize(), 87u); }

// Letter case and trailing spaces count in a lookup: "procedure" and "Procedure " both miss
// although "Procedure" is found. A miss gives kUnknown, and that type has the text "default".
TEST(FieldTypeTable, LooksUpWholeNamesExactly) {
  struct Case {
    const char* name;
    FieldType type;
  } cases[] = {
      {"Procedure", FieldType::kStringArray}, {"DiagnosisCC", FieldType::kStringArray},
      {"BP", FieldType::kStringArray},        {"HRG", FieldType::kString},
      {"ADMIMETH", FieldType::kString},       {"SpellEpiDurValue", FieldType::kString},
      {"procedure", FieldType::kUnknown},     {"Procedure ", FieldType::kUnknown},
      {"HRG_ERROR", FieldType::kUnknown},     {"", FieldType::kUnknown},
      {"GateTriggerPos", FieldType::kUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LookupFieldType(c.name), c.type);
  }
  EXPECT_EQ(FieldTypeText(FieldType::kString), "string");
  EXPECT_EQ(FieldTypeText(FieldType::kStringArray), "stringarray");
  EXPECT_EQ(FieldTypeText(FieldType::kUnknown), "default");
}

TEST(EpisodeRecord, GetCreatesAndFindDoesNot) {
  EpisodeRecord record;
  EXPECT_EQ(record.FindItem("Age"), nullptr);
  EXPECT_EQ(record.ItemOrEmpty("Age"), "");
  EXPECT_EQ(record.FindItem("Age"), nullptr) << "ItemOrEmpty must not create";
  EXPECT_EQ(record.GetItem("Age"), "");
  // GetItem left an empty item behind, so from here on the key counts as present. Being present
  // and being empty are separate states.
  ASSERT_NE(record.FindItem("Age"), nullptr);

  EXPECT_EQ(record.FindList("Procedure"), nullptr);
  record.GetList("Procedure").push_back("H221");
  ASSERT_NE(record.FindList("Procedure"), nullptr);
  // Single items and list items are separate maps.
  EXPECT_EQ(record.FindItem("Procedure"), nullptr);

  EXPECT_TRUE(record.SetItemIfAbsent("SEX", "1"));
  EXPECT_FALSE(record.SetItemIfAbsent("SEX", "2"));
  EXPECT_EQ(*record.FindItem("SEX"), "1");
  record.SetItem("SEX", "2");
  EXPECT_EQ(*record.FindItem("SEX"), "2");
}

TEST(SpellRecord, OutputRecordStartsAtTheSpell) {
  SpellRecord spell;
  EXPECT_EQ(spell.output_record, &spell);
  EXPECT_FALSE(spell.success);
}

TEST(ErrorEntry, ThreeFormsAndWhatAResponseShows) {
  const ErrorEntry custom = ErrorEntry::Custom("PLUGIN", "Something failed");
  EXPECT_EQ(custom.code, kCustomMessage);
  EXPECT_EQ(custom.section, Section::kEpisode);
  EXPECT_EQ(custom.Message(), "Something failed");
  EXPECT_EQ(custom.ShownValue(), "");
  EXPECT_EQ(custom.ShownIndex(), "");

  const ErrorEntry coded = ErrorEntry::Coded("SEX", "7", kIsInvalid, Section::kSpell);
  EXPECT_EQ(coded.Message(), "is invalid");
  EXPECT_EQ(coded.ShownValue(), "7");
  EXPECT_EQ(coded.ShownIndex(), "");

  struct Case {
    int32_t position;
    const char* index;
  } positions[] = {{0, "0"}, {2, "2"}, {-1, "-1"}, {86, "86"}};
  // Position 0 is shown as "0" and -1 as "-1"; neither is taken to mean that no position was set,
  // which shows as an empty index above.
  for (const Case& c : positions) {
    const ErrorEntry positioned =
        ErrorEntry::Positioned("Diagnosis", "XX", c.position, kIsInvalid, Section::kEpisode);
    EXPECT_EQ(positioned.ShownIndex(), c.index);
  }
}

TEST(MessageTable, TextsAndBounds) {
  EXPECT_EQ(MessageText(0), "");
  EXPECT_EQ(MessageText(1), "Backwards compatibility");
  EXPECT_EQ(MessageText(7), "Spell exceeds 87 episodes");
  EXPECT_EQ(MessageText(19),
            "UZ15 - Burns primary diagnosis code of unspecified body region or with no "
            "subsequent total body surface area(TBSA) code");
  EXPECT_EQ(MessageText(20), "");
  EXPECT_EQ(MessageText(-1), "");
  EXPECT_EQ(SectionName(Section::kEpisode), "episode");
  EXPECT_EQ(SectionName(Section::kSpell), "spell");
}

// Leading blanks and one sign are accepted, then digits are read up to the first other character:
// "  12x" gives 12 and "3.9" gives 3. A blank after the sign leaves no digits, so "- 4" gives 0.
// Values too large for 64 bits stop at the nearest limit instead of wrapping.
TEST(TextNumber, LeadingInteger) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {
      {"", 0},      {"abc", 0},  {"12", 12},       {"  12x", 12},   {"-3", -3},
      {"+4", 4},    {"- 4", 0},  {"007", 7},       {"\t9", 9},      {"3.9", 3},
      {"99999999999999999999999", INT64_MAX},      {"-99999999999999999999999", INT64_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LeadingInteger(c.text), c.value);
  }
  // Unlike LeadingInteger, the 32-bit form returns no value when there are no digits or the number
  // does not fit. 2147483648 is one past the largest value and is refused, not clamped.
  EXPECT_EQ(LeadingInt32("2147483647"), 2147483647);
  EXPECT_EQ(LeadingInt32("-2147483648"), INT32_MIN);
  EXPECT_FALSE(LeadingInt32("2147483648").has_value());
  EXPECT_FALSE(LeadingInt32("").has_value());
  EXPECT_FALSE(LeadingInt32(" x").has_value());
}

TEST(TextNumber, UpperCasingTouchesAsciiLettersOnly) {
  // The last two bytes are the UTF-8 form of one accented letter; changing either of them alone
  // would break the character.
  std::string text = "a01.9z\xc3\xa9";
  UpperCaseAscii(text);
  EXPECT_EQ(text, "A01.9Z\xc3\xa9");
}

std::vector<std::string> Flatten(const FieldAttributes* attributes) {
  std::vector<std::string> out;
  // A null pointer and an empty list both flatten to an empty vector, so the last check of the
  // next test asks for null directly.
  if (attributes == nullptr) return out;
  for (const auto& [name, value] : *attributes) out.push_back(std::string(name) + "=" + std::string(value));
  return out;
}

TEST(FieldAttributes, PerModeRowsReplaceSharedRowsWhole) {
  using V = std::vector<std::string>;
  struct Case {
    const char* mode;
    const char* item;
    V expected;
  } cases[] = {
      {"EM", "Age", {"required=true"}},
      {"ACC", "Age", {"required=true", "persistOnCopy=true", "default=25"}},
      {"PCC", "Diagnosis", {"uppercase=true"}},
      {"NCC", "Diagnosis", {"uppercase=true", "persistOnCopy=true", "persistOnCopyLimit=1"}},
      {"APC", "Diagnosis",
       {"required=true", "requiredLimit=1", "uppercase=true", "persistOnCopy=true",
        "persistOnCopyLimit=1"}},
      {"APC", "Id", {"required=true", "persistOnCopy=true"}},
      {"NRD", "Id", {"persistOnCopy=true"}},
      {"NRD", "Age", {"required=true"}},
      {"RENAL", "Age", {"required=true", "persistOnCopy=true", "default=25"}},
      {"NCC", "CCDate", {"required=true", "default=20210401", "incrementOnCopy=1", "date=true"}},
      {"EM", "Treat", {}},
  };
  // The vectors compare in order, so the sequence of the attributes is fixed too. APC gives Id two
  // attributes while NRD gives it persistOnCopy alone: nothing is merged in from another row.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + "/" + c.item);
    EXPECT_EQ(Flatten(GetFieldAttributes(c.mode, c.item)), c.expected);
  }
  EXPECT_EQ(GetFieldAttributes("EM", "Treat"), nullptr);
}

}  // namespace
}  // namespace casemix
