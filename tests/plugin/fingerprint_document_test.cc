// The fingerprint document: written and read back, refused when it is not
// the fingerprint of six tables, and placed in a host's buffer by the same
// rules as every document, including the count equal to the capacity that
// the count alone cannot tell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/fingerprint_document.h"
#include "refdata/reference_database.h"
#include "refdata/sha256.h"

namespace casemix {
namespace {

SetFingerprint SampleFingerprint() {
  SetFingerprint fingerprint;
  for (size_t i = 0; i < kTableCount; ++i) {
    TableFingerprint table;
    table.file = std::string(TableFileName(static_cast<TableId>(i)));
    table.size = 8 * (i + 1);
    table.sha256 = Sha256Hex(table.file);
    table.rows = i;
    fingerprint.tables.push_back(table);
  }
  CompleteFingerprint(fingerprint);
  return fingerprint;
}

TEST(FingerprintDocumentTest, ReadsBackWhatItWrites) {
  const SetFingerprint written = SampleFingerprint();
  for (const bool indented : {false, true}) {
    SetFingerprint read;
    std::string error;
    ASSERT_TRUE(ParseFingerprintJson(FingerprintJson(written, indented), read, error)) << error;
    EXPECT_EQ(read.set_id, written.set_id);
    EXPECT_EQ(read.tables, written.tables);
  }
  const std::string compact = FingerprintJson(written, false);
  EXPECT_EQ(compact.substr(0, 11), "{\"SetId\":\"" + written.set_id.substr(0, 1));
  EXPECT_NE(compact.find(R"({"File":"ValidationLists.csv.enc","Size":8,"SHA256":")"), std::string::npos);
  EXPECT_EQ(FingerprintJson(SetFingerprint(), false), "{}");
}

TEST(FingerprintDocumentTest, RefusesAnythingButTheFingerprintOfSixTables) {
  const std::string good = FingerprintJson(SampleFingerprint(), false);
  const auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const SetFingerprint sample = SampleFingerprint();
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"not JSON", good.substr(0, good.size() - 1), "not JSON"},
      {"not an object", "[]", "not a JSON object"},
      {"no tables", "{\"SetId\":\"" + sample.set_id + "\"}", "no \"SetId\" or no \"Tables\""},
      {"a short set id", replaced(sample.set_id, "abc"), "\"SetId\" is not 64 hexadecimal digits"},
      {"tables out of order", replaced("ValidationLists.csv.enc", "Lists.csv.enc"),
       "table 1 (ValidationLists.csv.enc): \"File\" is not \"ValidationLists.csv.enc\""},
      {"a size that is not a number", replaced("\"Size\":8,", "\"Size\":\"8\","),
       "\"Size\" or \"Rows\" is not a whole number"},
      {"an upper-case digest", replaced(sample.tables[2].sha256, std::string(64, 'A')),
       "table 3 (RuleDefs.csv.enc): \"SHA256\" is not 64 hexadecimal digits"},
      {"a table changed under its set id", replaced(sample.tables[4].sha256, std::string(64, 'a')),
       "\"SetId\" is not the id of its tables"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFingerprint read;
    std::string error;
    EXPECT_FALSE(ParseFingerprintJson(c.text, read, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_FALSE(read.complete());
  }
}

// The buffer rules of the host's header: a count below the capacity is a
// whole document, above it a cut one; a count equal to it is either, and the
// text is whole exactly when it is a complete JSON document.
TEST(FingerprintDocumentTest, BufferRulesOfTheHostsHeader) {
  const SetFingerprint fingerprint = SampleFingerprint();
  const std::string document = FingerprintJson(fingerprint, false);
  const uint64_t length = document.size();
  EXPECT_EQ(WriteFingerprintDocument(fingerprint, nullptr, 0), static_cast<int32_t>(length));

  const auto is_complete_json = [](const char* text) {
    rapidjson::Document parsed;
    parsed.Parse(text);
    return !parsed.HasParseError();
  };
  struct Case {
    uint64_t capacity;
    uint64_t count;
    bool whole;
  };
  const Case cases[] = {
      {length + 2, length + 1, true},  // below the capacity: whole
      {length + 1, length + 1, true},  // equal: a whole document of C - 1 characters
      {length, length, false},         // equal: a cut one of C characters
      {length - 1, length, false},     // above the capacity: cut
      {1, length, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("capacity " + std::to_string(c.capacity));
    std::vector<char> buffer(c.capacity + 1, '#');
    const auto count = static_cast<uint64_t>(WriteFingerprintDocument(fingerprint, buffer.data(), c.capacity));
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(buffer[c.capacity], '#');  // nothing past the capacity
    const std::string text(buffer.data());
    EXPECT_EQ(text, document.substr(0, c.whole ? length : c.capacity - 1));
    EXPECT_EQ(is_complete_json(buffer.data()), c.whole);
    if (count == c.capacity) {
      // Asked again with a capacity of at least the count plus two, the
      // document is whole and its count is below the capacity.
      std::vector<char> larger(count + 2);
      EXPECT_LT(static_cast<uint64_t>(WriteFingerprintDocument(fingerprint, larger.data(), larger.size())),
                larger.size());
      EXPECT_EQ(std::string(larger.data()), document);
    }
  }
}

}  // namespace
}  // namespace casemix
