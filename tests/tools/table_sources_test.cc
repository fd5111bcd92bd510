/*
 * Covers the way from plain table parts to a folder of enciphered tables, from the inside out.
 * First the text of a single part is checked against its table's layout, then the parts of one
 * folder are joined into one text, and at last a whole source folder is built and its tables are
 * opened with the reader. The fixture keeps source and destination side by side under one
 * temporary root, and the destination is left uncreated so that its absence shows that nothing was
 * written.
 */
#include "table_sources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "refdata/encrypted_table_reader.h"
#include "refdata/table_key.h"
#include "support/table_writer.h"
#include "support/tool_process.h"

namespace casemix::tool {
namespace {

namespace fs = std::filesystem;
using casemix::test::ReadWholeFile;
using casemix::test::WriteWholeFile;

TEST(CheckTablePartTest, ReportsEveryRowTheLoaderWouldStopAt) {
  struct Case {
    const char* name;
    TableId table;
    std::string text;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"sound rows", TableId::kLists, "A,B,1\nA,C,\n", {}},
      {"no final line feed", TableId::kValidationLists, "Age,1", {}},
      {"empty part", TableId::kCode, "", {}},
      {"blank line", TableId::kValidationLists, "Age,1\n\nAge,2\n",
       {"p.csv:2: blank line (it would end the table here)"}},
      {"blank first line", TableId::kValidationLists, "\nAge,2\n",
       {"p.csv:1: blank line (it would end the table here)"}},
      {"carriage return", TableId::kValidationLists, "Age,1\r\nAge,2\r\n",
       {"p.csv:1: carriage return (save the file with line feeds only)"}},
      {"too few fields", TableId::kLists, "A,B,1\nA,B\n", {"p.csv:2: 2 fields, the table takes 3"}},
      {"too many fields", TableId::kCombination, "P,R,X,Y\n",
       {"p.csv:1: 4 fields, the table takes 3"}},
      {"last row without line feed of the wrong width", TableId::kLists, "A,B",
       {"p.csv:1: 2 fields, the table takes 3"}},
      {"triggers take extra fields", TableId::kTriggerAndRulesToHrg, "C,F,V,R,AB12C,,G,,extra\n",
       {}},
      {"triggers need eight", TableId::kTriggerAndRulesToHrg, "C,F,V,R,AB12C,,G\n",
       {"p.csv:1: 7 fields, the table takes at least 8"}},
      {"quoted comma is one field", TableId::kValidationLists, "L,\"a,b\"\n", {}},
      {"quoted line feed continues the row; errors name its first line", TableId::kValidationLists,
       "L,\"a\nb\",c\nL,d\n", {"p.csv:1: 3 fields, the table takes 2"}},
      {"unclosed quote", TableId::kValidationLists, "L,1\nL,\"abc\n",
       {"p.csv:2: quoted field not closed before the end of the part"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> errors;
    // The return value and the error list must agree: true exactly when no error is expected.
    EXPECT_EQ(CheckTablePart(LayoutOf(c.table), "p.csv", c.text, errors), c.errors.empty());
    EXPECT_EQ(errors, c.errors);
  }
}

class TableSourcesTest : public ::testing::Test {
 protected:
  // Creates the table's folder on the way, so a test can name a part of any table without setting
  // up folders first.
  void Part(const std::string& relative, const std::string& text) {
    const fs::path path = fs::path(root_.path()) / "src" / relative;
    fs::create_directories(path.parent_path());
    WriteWholeFile(path.string(), text);
  }
  std::string Source() const { return (fs::path(root_.path()) / "src").string(); }
  std::string Destination() const { return (fs::path(root_.path()) / "out").string(); }

  // The smallest sound source: one part with one row per table. Tests spoil a single piece of it,
  // so that any error comes from that piece.
  void AllSixTables() {
    Part("ValidationLists/a.csv", "Age,1\n");
    Part("Lists/a.csv", "Approach,Y534,\n");
    Part("RuleDefs/a.csv", "Always,True,,,,,Default\n");
    Part("TriggerAndRulesToHrg/a.csv", "Core1,ICD,A010,Always,AB12C,,Always,\n");
    Part("Combination/a.csv", "H221,Always,H22A\n");
    Part("Code/a.csv", "HRG6,Error,UZ01,Invalid\n");
  }

  casemix::test::TableFolder root_;
};

TEST_F(TableSourcesTest, JoinsPartsInFileNameOrderWithTheHeaderFirst) {
  // The parts are written out of name order, so the expected order cannot come from the order of
  // creation. Without the added line feed, "L,1,1" and "L,2,2" would run together into one row.
  Part("Lists/b.csv", "L,2,2\n");
  Part("Lists/a.csv", "L,1,1");  // no final line feed: one is added
  Part("Lists/notes.txt", "not a part\n");
  Part("Lists/c.csv.orig", "not a part either\n");
  Part("Combination/z.csv", "P2,R,X2\n");
  Part("Combination/common.csv", "P1,R,X1\n");

  struct Case {
    TableId table;
    std::string text;
  };
  // Neither Combination part holds the header; the join puts it in front, once, ahead of the rows
  // from common.csv and z.csv.
  const Case cases[] = {
      {TableId::kLists, "L,1,1\nL,2,2\n"},
      {TableId::kCombination, "ProcedureCode,Rule,ReplacementCode\nP1,R,X1\nP2,R,X2\n"},
  };
  for (const Case& c : cases) {
    const TableLayout& layout = LayoutOf(c.table);
    SCOPED_TRACE(std::string(layout.name));
    std::string text;
    std::vector<std::string> errors;
    EXPECT_TRUE(JoinTableParts(layout, Source() + "/" + std::string(layout.name), text, errors));
    EXPECT_EQ(text, c.text);
    EXPECT_TRUE(errors.empty());
  }
}

TEST_F(TableSourcesTest, BuildsSixEncipheredTablesTheReaderReads) {
  AllSixTables();
  std::vector<std::string> errors;
  ASSERT_TRUE(BuildTableFolder(Source(), Destination(), "build key", errors)) << errors[0];
  for (const TableLayout& layout : TableLayouts()) {
    SCOPED_TRACE(std::string(layout.name));
    EncryptedTableReader reader;
    ASSERT_TRUE(reader.Open(Destination() + "/" + std::string(TableFileName(layout.table)),
                            "build key", layout.dialect));
    // NextRow gives the number of fields, or 0 at the end of the data, so this also fails for a
    // table without a row. The layout's dialect makes the reader skip a header before that.
    EXPECT_TRUE(layout.AcceptsWidth(reader.NextRow()));
  }
}

TEST_F(TableSourcesTest, WritesNothingWhenAPartOrAFolderIsUnsound) {
  struct Case {
    const char* name;
    const char* relative;  // replaced or removed part
    const char* text;      // nullptr: remove the whole table folder
    std::string error;
  };
  const Case cases[] = {
      {"blank line", "Lists/a.csv", "Approach,Y534,\n\nSite,Z942,\n",
       "Lists/a.csv:2: blank line (it would end the table here)"},
      {"wrong width", "Code/a.csv", "HRG6,UZ01,Invalid\n", "Code/a.csv:1: 3 fields, the table takes 4"},
      {"missing folder", "RuleDefs", nullptr, "/src/RuleDefs\": no such folder (table RuleDefs)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one root, so both trees are cleared first; otherwise a folder left by an
    // earlier case could hide or fake a result.
    fs::remove_all(Source());
    fs::remove_all(Destination());
    AllSixTables();
    if (c.text != nullptr) {
      Part(c.relative, c.text);
    } else {
      fs::remove_all(fs::path(Source()) / c.relative);
    }
    std::vector<std::string> errors;
    EXPECT_FALSE(BuildTableFolder(Source(), Destination(), DefaultTableKey(), errors));
    ASSERT_EQ(errors.size(), 1u);
    // A substring is compared because the missing-folder message begins with the temporary path,
    // which differs from run to run.
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
    EXPECT_FALSE(fs::exists(Destination()));
  }
}

}  // namespace
}  // namespace casemix::tool
