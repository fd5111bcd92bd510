// The casemix program run as a user runs it: exit codes and the messages
// on its two output streams.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "plugin/fingerprint_document.h"
#include "refdata/reference_database.h"
#include "refdata/sha256.h"
#include "refdata/table_key.h"
#include "support/mode_needs.h"
#include "support/table_writer.h"
#include "table_cipher.h"
#include "refdata/table_layout.h"
#include "support/tool_process.h"

namespace casemix::tool {
namespace {

namespace fs = std::filesystem;
using casemix::test::ReadWholeFile;
using casemix::test::RunTool;
using casemix::test::TableFolder;
using casemix::test::ToolOptions;
using casemix::test::ToolRun;
using casemix::test::WriteWholeFile;

const std::string kProgram = CASEMIX_TOOL_PROGRAM;

// Where a test fills the options in braces, the first member holds environment variables and the
// second the text for standard input: {{}, text} sends input alone, and {{{name, value}}, ""} sets
// one variable.
ToolRun Casemix(const std::vector<std::string>& arguments, ToolOptions options = {}) {
  return RunTool(kProgram, arguments, std::move(options));
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class TablesCommandTest : public ::testing::Test {
 protected:
  // Joins without a separator, which works because the folder's path ends in a slash. Other code
  // in these tests relies on the same slash.
  std::string File(const std::string& name) const { return folder_.path() + name; }
  TableFolder folder_;
};

// The tool's output is compared with EncipherTable called in this process with the key the case
// expects. A round trip alone would also succeed if the tool took the wrong key source both times.
TEST_F(TablesCommandTest, EncryptAndDecryptRoundTripWithEachKeySource) {
  // The text has 17 bytes and no closing line feed. Padding makes it 24, so the decrypted file is
  // longer than the plain one and is compared with PadTableText, not with the text itself.
  const std::string text = "Age,1\nAge,2\nSEX,1";
  WriteWholeFile(File("plain.csv"), text);
  WriteWholeFile(File("key.txt"), "file key\r\nsecond line is ignored\n");
  WriteWholeFile(File("key_lf.txt"), "file key\n");

  struct Case {
    const char* name;
    std::vector<std::string> key_arguments;
    ToolOptions options;
    std::string key;  // the key the file must be enciphered with
  };
  // The order of precedence shown here is key file, then environment, then the built-in key. Of a
  // key file the first line counts, without its line ending, so a file saved with CR LF gives the
  // same key as one with LF.
  const Case cases[] = {
      {"built-in default", {}, {}, std::string(DefaultTableKey())},
      {"environment", {}, {{{"CASEMIX_TABLE_KEY", "env key"}}, ""}, "env key"},
      {"key file, CR LF stripped", {"--table-key-file", File("key.txt")}, {}, "file key"},
      {"key file beats the environment", {"--table-key-file", File("key_lf.txt")},
       {{{"CASEMIX_TABLE_KEY", "env key"}}, ""}, "file key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> encrypt = {"tables", "encrypt", File("plain.csv"), File("t.csv.enc")};
    encrypt.insert(encrypt.end(), c.key_arguments.begin(), c.key_arguments.end());
    const ToolRun encrypted = Casemix(encrypt, c.options);
    ASSERT_EQ(encrypted.exit_code, 0) << encrypted.err;
    EXPECT_EQ(ReadWholeFile(File("t.csv.enc")), EncipherTable(text, c.key));

    std::vector<std::string> decrypt = {"tables", "decrypt", File("t.csv.enc"), File("back.csv")};
    decrypt.insert(decrypt.end(), c.key_arguments.begin(), c.key_arguments.end());
    const ToolRun decrypted = Casemix(decrypt, c.options);
    ASSERT_EQ(decrypted.exit_code, 0) << decrypted.err;
    // Exactly the deciphered bytes: the closing line feed and the padding.
    EXPECT_EQ(ReadWholeFile(File("back.csv")), PadTableText(text));
    EXPECT_TRUE(encrypted.out.empty());
    EXPECT_TRUE(decrypted.out.empty());
  }
}

// In this form the enciphered bytes travel through standard output, so any notice printed there
// would end up in the table. The bytes caught from the first run are fed to the second unchanged.
TEST_F(TablesCommandTest, DashMeansStandardInputAndOutput) {
  const std::string text = "Lists,A,1\n";
  const ToolRun encrypted = Casemix({"tables", "encrypt", "-", "-"}, {{}, text});
  ASSERT_EQ(encrypted.exit_code, 0) << encrypted.err;
  EXPECT_EQ(encrypted.out, EncipherTable(text, DefaultTableKey()));

  const ToolRun decrypted = Casemix({"tables", "decrypt", "-", "-"}, {{}, encrypted.out});
  ASSERT_EQ(decrypted.exit_code, 0) << decrypted.err;
  EXPECT_EQ(decrypted.out, PadTableText(text));
}

TEST_F(TablesCommandTest, FailuresExitNonZeroWithAMessageAndNeverShowTheKey) {
  WriteWholeFile(File("plain.csv"), "Age,1\n");
  WriteWholeFile(File("short.enc"), std::string(13, 'x'));
  WriteWholeFile(File("empty_key.txt"), "\r\nkey on the second line\n");
  // Set as the environment key for all the cases below and searched for in both output streams, so
  // that a message quoting the key would fail the test.
  const std::string secret = "Secret-Key-4711";
  // Enciphered with another key than the one every case runs with.
  WriteWholeFile(File("other_key.enc"), EncipherTable("Age,1\nAge,2\n", DefaultTableKey()));

  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;
  };
  // Two cases set precedence between errors. A missing key file fails although the environment
  // holds a usable key, so there is no falling back. With the empty first line the input is also a
  // partial block, yet the expected message is the one about the key.
  const Case cases[] = {
      {"missing input", {"tables", "encrypt", File("absent.csv"), File("out.enc")},
       "casemix tables encrypt: cannot open \"" + File("absent.csv") + "\""},
      {"input is a folder", {"tables", "decrypt", folder_.path(), File("out.csv")},
       "it is a folder"},
      {"output folder missing", {"tables", "encrypt", File("plain.csv"), File("no/such/out.enc")},
       "casemix tables encrypt: cannot create \"" + File("no/such/out.enc") + "\""},
      {"partial block", {"tables", "decrypt", File("short.enc"), File("out.csv")},
       "casemix tables decrypt: \"" + File("short.enc") +
           "\" is 13 bytes long, not a whole number of 8-byte cipher blocks: damaged, or not an "
           "enciphered table"},
      {"key file missing",
       {"tables", "encrypt", File("plain.csv"), File("out.enc"), "--table-key-file",
        File("absent_key.txt")},
       "casemix tables encrypt: key file: cannot open \"" + File("absent_key.txt") + "\""},
      {"key file with an empty first line",
       {"tables", "decrypt", File("short.enc"), File("out.csv"), "--table-key-file",
        File("empty_key.txt")},
       "key file \"" + File("empty_key.txt") + "\" holds no key on its first line"},
      {"check of a missing folder", {"tables", "check", File("absent")},
       "casemix tables check: \"" + File("absent") + "/\" is not a folder"},
      {"decrypt with the wrong key", {"tables", "decrypt", File("other_key.enc"), File("out.csv")},
       "casemix tables decrypt: \"" + File("other_key.enc") +
           "\" deciphers to noise: the key is probably wrong"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = Casemix(c.arguments, {{{"CASEMIX_TABLE_KEY", secret}}, ""});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    EXPECT_FALSE(Contains(run.out + run.err, secret));
  }
  // The failing cases share these two output names, so one check after the loop covers them all.
  // It has to come before any run that is meant to write an output.
  EXPECT_FALSE(fs::exists(File("out.enc")));
  EXPECT_FALSE(fs::exists(File("out.csv")));

  // Asked to, the noise is written all the same.
  const ToolRun forced =
      Casemix({"tables", "decrypt", "--force", File("other_key.enc"), File("forced.csv")},
              {{{"CASEMIX_TABLE_KEY", secret}}, ""});
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  // The content cannot be foreseen in a simple way, but the size can: deciphering turns each
  // 8-byte block into 8 bytes, and the padding is not cut off.
  EXPECT_EQ(ReadWholeFile(File("forced.csv")).size(), ReadWholeFile(File("other_key.enc")).size());

  // A variable that is set but empty is an error. Treating it as unset would quietly encipher the
  // table with the built-in key.
  const ToolRun empty_environment_key =
      Casemix({"tables", "encrypt", File("plain.csv"), File("out.enc")},
          {{{"CASEMIX_TABLE_KEY", ""}}, ""});
  EXPECT_EQ(empty_environment_key.exit_code, 1);
  EXPECT_TRUE(Contains(empty_environment_key.err, "CASEMIX_TABLE_KEY is set but empty"));
}

TEST_F(TablesCommandTest, UsageErrorsExitNonZero) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"tables"},
      {"tables", "encrypt", File("only-one-argument")},
      {"tables", "frobnicate"},
      // The key is never a plain command-line value.
      {"tables", "encrypt", "--table-key", "k", File("a"), File("b")},
  };
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(arguments.empty() ? std::string("no arguments") : arguments.back());
    const ToolRun run = Casemix(arguments);
    EXPECT_NE(run.exit_code, 0);
    // An exit status on POSIX lies between 0 and 255, so -1 cannot come from the program's own
    // exit, yet it would satisfy the check for nonzero above.
    EXPECT_NE(run.exit_code, -1);
    EXPECT_FALSE(run.err.empty());
  }
}

// Plain texts of a folder that meets every need of every mode with one row
// per need, built from the needs table itself.
std::array<std::string, kTableCount> CompleteTables() {
  std::array<std::string, kTableCount> texts;
  // Returns a reference into the array, so the appends below change the text in place. The value
  // of the TableId is the index, here as in WriteTables and TextOf.
  auto text = [&texts](TableId table) -> std::string& { return texts[static_cast<size_t>(table)]; };
  for (const TableLayout& layout : TableLayouts()) {
    // A dialect with a header drops the first row unread. Without this line the first data row
    // would be lost in its place, and with it the need that it meets.
    if (layout.dialect.skip_header) text(layout.table) = std::string(layout.header) + "\n";
  }
  // Has to define "Always", because the trigger rows and the combination row below name that rule
  // and a reference to an unknown rule stops the loading. Plain assignment is fine as this table
  // has no header to keep.
  text(TableId::kRuleDefs) = "Always,True,,,,,Default\n";
  for (const test::NamedNeed& named : test::AllModeNeeds()) {
    const ModeNeed& need = named.need;
    const std::string name(need.name);
    switch (need.kind) {
      case NeedKind::kValidationList:
        text(TableId::kValidationLists) += name + ",X1\n";
        break;
      case NeedKind::kList:
        text(TableId::kLists) += name + ",X1,1\n";
        break;
      // Both kinds end up as a row of chapter, field and value. A need that names no value is met
      // by any, so "X1" stands in; a fixed trigger has to carry its exact value.
      case NeedKind::kTriggerMap:
      case NeedKind::kFixedTrigger:
        text(TableId::kTriggerAndRulesToHrg) += name + "," + std::string(need.field) + "," +
                                                (need.value.empty() ? "X1" : std::string(need.value)) +
                                                ",Always,AB12C,,Always,\n";
        break;
    }
  }
  text(TableId::kCombination) += "H221,Always,H22A\n";
  text(TableId::kCode) = "HRG6,Error,UZ01,Invalid Primary Diagnosis\n";
  return texts;
}

void WriteTables(const TableFolder& folder, const std::array<std::string, kTableCount>& texts,
                 std::string_view key = DefaultTableKey()) {
  // Goes by the layouts, so that name and text of a table cannot drift apart. EncipherTable adds
  // the padding, so the texts may end with or without a line feed.
  for (const TableLayout& layout : TableLayouts()) {
    folder.WriteBytes(TableFileName(layout.table),
                      EncipherTable(texts[static_cast<size_t>(layout.table)], key));
  }
}

// Gives the text itself and not a copy, so that the damage functions below can append, replace or
// erase in place.
std::string& TextOf(std::array<std::string, kTableCount>& texts, TableId table) {
  return texts[static_cast<size_t>(table)];
}

TEST_F(TablesCommandTest, CheckPassesACompleteFolderWithOrWithoutTrailingSlash) {
  WriteTables(folder_, CompleteTables());
  std::string without_slash = folder_.path();
  // Takes off the final slash. The report is expected to show the folder with its slash for both
  // spellings.
  without_slash.pop_back();
  for (const std::string& argument : {folder_.path(), without_slash}) {
    SCOPED_TRACE(argument);
    const ToolRun run = Casemix({"tables", "check", argument});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // A clean check is silent on standard error; the whole report goes to standard output.
    EXPECT_TRUE(run.err.empty()) << run.err;
    EXPECT_TRUE(Contains(run.out, "Reference folder \"" + folder_.path() + "\""));
    EXPECT_TRUE(Contains(run.out, "  RuleDefs.csv.enc: 1 row read, 0 skipped; end of data"));
    EXPECT_TRUE(Contains(run.out, "  NRD: every need met (8)"));
    EXPECT_TRUE(Contains(run.out, "Every table loaded and every mode's needs are met."));
  }
}

TEST_F(TablesCommandTest, CheckAcceptsTablesPaddedAnyWayTheReaderIgnores) {
  // Tables written by other means (padded with quote bytes, no empty lines
  // at the end) check as clean as the tool's own.
  const std::array<std::string, kTableCount> texts = CompleteTables();
  for (const TableLayout& layout : TableLayouts()) {
    folder_.WriteText(layout.table, texts[static_cast<size_t>(layout.table)]);
  }
  const ToolRun run = Casemix({"tables", "check", folder_.path()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
}

TEST_F(TablesCommandTest, CheckExplainsWhatStoppedEachBrokenFolder) {
  // Each case starts from complete tables and spoils one thing, so the messages can be traced to
  // that damage. The expected lines are searched for as parts of the output, which lets a case
  // leave out text that it does not want to fix.
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table must not capture anything; all they
    // need comes in through texts.
    void (*damage)(std::array<std::string, kTableCount>& texts);
    const char* remove_file;  // a table file removed after writing, or nullptr
    std::vector<std::string> errors;  // lines expected on standard error
    std::vector<std::string> report;  // lines expected on standard output
  };
  // Broken references and broken rows differ. A reference to an unknown rule or list ends the
  // loading, and later tables are reported as not read. A blank line or a wrong width ends that
  // one table, and the rows before it stay loaded. Row numbers leave out the header: K401 stands
  // on the third line of the Combination text and is reported as row 2.
  const Case cases[] = {
      {"missing table file", [](auto&) {}, "Code.csv.enc",
       {"casemix tables check: Code.csv.enc: file not opened"},
       {"  Code.csv.enc: file not opened",
        "(a host prepares no mode unless all six tables load"}},
      {"trigger naming a missing rule",
       [](auto& t) {
         // Appended after one row per trigger need, so its row number changes with the needs
         // table. The expected message therefore breaks off before the number, and the part after
         // it is looked for in the report.
         TextOf(t, TableId::kTriggerAndRulesToHrg) += "Core1,ICD,B020,Missing,AB12C,,Always,\n";
       },
       nullptr,
       {"casemix tables check: TriggerAndRulesToHrg.csv.enc: ImportTriggers  - Rule missing from "
        "table (row "},
       {": trigger rule \"Missing\" is not in RuleDefs)",
        "  Combination.csv.enc: not read: loading stopped at the broken reference in "
        "TriggerAndRulesToHrg.csv.enc",
        "  Code.csv.enc: not read"}},
      {"rule naming a missing list",
       [](auto& t) {
         TextOf(t, TableId::kRuleDefs) += "R2,DataItemInList,Diagnosis,1,1,,NoSuchList\n";
       },
       nullptr,
       {"casemix tables check: RuleDefs.csv.enc: InputRules - Rule list missing from list "
        "database (row 2: rule \"R2\" names list \"NoSuchList\", which is not in Lists)"},
       {"  TriggerAndRulesToHrg.csv.enc: not read"}},
      {"combination naming a missing rule",
       [](auto& t) { TextOf(t, TableId::kCombination) += "K401,NoRule,K40A\n"; }, nullptr,
       {"casemix tables check: Combination.csv.enc: ImportCombination - Rule missing from table "
        "(row 2: rule \"NoRule\" is not in RuleDefs)"},
       {}},
      {"blank line inside a table",
       [](auto& t) { TextOf(t, TableId::kCode) = "HRG6,E,UZ01,A\n\nHRG6,E,UZ02,B\nHRG6,E,UZ03,C\n"; },
       nullptr,
       {"casemix tables check: Code.csv.enc: stopped at row 2: a blank line; 2 rows after it not "
        "loaded"},
       {}},
      {"row of the wrong width",
       [](auto& t) { TextOf(t, TableId::kValidationLists) = "Age,1\nAge,2,x\nAge,3\n"; }, nullptr,
       {"casemix tables check: ValidationLists.csv.enc: stopped at row 2: a row of 3 fields (the "
        "table takes 2): Age,2,x; 1 row after it not loaded",
        "casemix tables check: APC: missing validation list \"SEX\": no validation list \"SEX\" "
        "(the item goes unvalidated)"},
       {"  APC: "}},
      {"missing list",
       [](auto& t) {
         std::string& lists = TextOf(t, TableId::kLists);
         // The 10 characters are the whole row with its line feed. Leaving the line feed behind
         // would make a blank line that ends the table, and other lists would go missing too.
         lists.erase(lists.find("PNCO,X1,1\n"), 10);
       },
       nullptr, {"casemix tables check: APC: missing list \"PNCO\": no list \"PNCO\""},
       {"  APC: 1 need of 41 missing", "    MISSING list \"PNCO\": no list \"PNCO\"",
        "  ACC: every need met"}},
      {"fixed trigger value missing",
       [](auto& t) {
         std::string& triggers = TextOf(t, TableId::kTriggerAndRulesToHrg);
         // Changes the value and keeps chapter and field, so the search gets as far as the value
         // and the message can name it as the missing piece.
         const std::string row = "Core7,Default,0,";
         triggers.replace(triggers.find(row), row.size(), "Core7,Default,1,");
       },
       nullptr,
       {"casemix tables check: APC: missing fixed trigger Core7 / \"Default\" / \"0\": Core7 / "
        "\"Default\" has no trigger value \"0\""},
       {}},
      {"optional chapter present without its field",
       [](auto& t) {
         std::string& triggers = TextOf(t, TableId::kTriggerAndRulesToHrg);
         // The optional need excuses an absent chapter, not an incomplete one. Here the UNPCC
         // chapter is still there under another field, so the need counts as missing;
         // CheckPassesWhenTheOptionalChapterIsAbsent covers the other side.
         const std::string row = "UNPCC,TRETSPEF,";
         triggers.replace(triggers.find(row), row.size(), "UNPCC,OPCS,");
       },
       nullptr,
       {"casemix tables check: APC: missing optional trigger map UNPCC / \"TRETSPEF\": chapter "
        "\"UNPCC\" has no trigger field \"TRETSPEF\""},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps a removed or damaged file from reaching the next one.
    TableFolder folder;
    std::array<std::string, kTableCount> texts = CompleteTables();
    c.damage(texts);
    WriteTables(folder, texts);
    // Has to follow WriteTables, which writes all six files and would bring the removed one back.
    if (c.remove_file != nullptr) fs::remove(folder.FilePath(c.remove_file));
    const ToolRun run = Casemix({"tables", "check", folder.path()});
    EXPECT_EQ(run.exit_code, 1);
    for (const std::string& line : c.errors) EXPECT_TRUE(Contains(run.err, line)) << run.err;
    for (const std::string& line : c.report) EXPECT_TRUE(Contains(run.out, line)) << run.out;
    EXPECT_TRUE(Contains(run.err, " problem")) << run.err;
  }
}

TEST_F(TablesCommandTest, CheckPassesWhenTheOptionalChapterIsAbsent) {
  std::array<std::string, kTableCount> texts = CompleteTables();
  std::string& triggers = TextOf(texts, TableId::kTriggerAndRulesToHrg);
  const size_t row = triggers.find("UNPCC,");
  // Erases from the start of the row through its line feed. With the row at 100 and the line feed
  // at 140, that is 140 + 1 - 100 = 41 characters. A line feed left over would be a blank line and
  // stop the table.
  triggers.erase(row, triggers.find('\n', row) + 1 - row);
  WriteTables(folder_, texts);
  const ToolRun run = Casemix({"tables", "check", folder_.path()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "    absent  optional trigger map UNPCC / \"TRETSPEF\": no chapter "
                                "\"UNPCC\" (optional)"));
}

TEST_F(TablesCommandTest, CheckSurvivesDamagedAndForeignFiles) {
  struct Case {
    const char* name;
    std::string file;
    std::string bytes;
    std::string error;
  };
  // 12296 bytes, or 1537 whole blocks, so the size gives no ground for refusal and the content has
  // to. The formula gives the same bytes on each run, starting 7, 158, 53; as 151 is odd, all 256
  // values occur.
  std::string noise(4096 * 3 + 8, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 151 + 7) % 256);
  std::array<std::string, kTableCount> complete = CompleteTables();
  const std::string lists = EncipherTable(TextOf(complete, TableId::kLists), DefaultTableKey());
  // The cases get past different checks. Three bytes less than whole blocks fails by size. The
  // plain RuleDefs row has 24 bytes, three whole blocks, so it is deciphered into something
  // unreadable; its message depends on that content and is matched by its beginning. An empty file
  // is a table without rows, and the fault shows up later as a need that is not met.
  const Case cases[] = {
      {"noise", "Lists.csv.enc", noise, "casemix tables check: Lists.csv.enc: "},
      {"cut short", "Lists.csv.enc", lists.substr(0, lists.size() - 3),
       "casemix tables check: Lists.csv.enc: " + std::to_string(lists.size() - 3) +
           " bytes, not a whole number of 8-byte cipher blocks: damaged, or not an enciphered "
           "table"},
      {"plain text", "RuleDefs.csv.enc", "Always,True,,,,,Default\n",
       "casemix tables check: RuleDefs.csv.enc: "},
      {"empty file", "ValidationLists.csv.enc", "",
       "casemix tables check: APC: missing validation list \"Age\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableFolder folder;
    WriteTables(folder, CompleteTables());
    folder.WriteBytes(c.file, c.bytes);
    const ToolRun run = Casemix({"tables", "check", folder.path()});
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_TRUE(Contains(run.err, c.error)) << run.err;
  }
}

TEST_F(TablesCommandTest, CheckWithTheWrongKeySaysSo) {
  WriteTables(folder_, CompleteTables(), "the right key");
  struct Case {
    const char* name;
    ToolOptions options;
    int exit_code;
  };
  const Case cases[] = {
      {"built-in key", {}, 1},
      {"another key", {{{"CASEMIX_TABLE_KEY", "the wrong key"}}, ""}, 1},
      {"the right key", {{{"CASEMIX_TABLE_KEY", "the right key"}}, ""}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = Casemix({"tables", "check", folder_.path()}, c.options);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    // Tests both directions: the hint must appear when the check fails for the key and must be
    // absent with the right key.
    EXPECT_EQ(Contains(run.err, "casemix tables check: no table deciphers to readable rows: the "
                                "key is probably wrong"),
              c.exit_code != 0)
        << run.err;
    EXPECT_FALSE(Contains(run.out + run.err, "the right key"));
  }
}

TEST_F(TablesCommandTest, BuildFolderReportsTheFaultyPartAndWritesNothing) {
  const fs::path source = fs::path(folder_.path()) / "src";
  for (const TableLayout& layout : TableLayouts()) {
    // Creates the folders of all the tables, so that no missing folder is reported and the blank
    // line in Lists/a.csv is the fault to be found.
    fs::create_directories(source / std::string(layout.name));
  }
  WriteWholeFile((source / "Lists" / "a.csv").string(), "Approach,Y534,\n\nSite,Z942,\n");
  const std::string destination = folder_.path() + "out";
  const ToolRun run = Casemix({"tables", "build-folder", source.string(), destination});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(Contains(run.err, "casemix tables build-folder: Lists/a.csv:2: blank line (it would "
                                "end the table here)"))
      << run.err;
  EXPECT_TRUE(Contains(run.err, "casemix tables build-folder: no table written"));
  // The destination is not even created, so a failed build cannot be taken for a finished one.
  EXPECT_FALSE(fs::exists(destination));
}

// Snapshot of every file of a folder, by name.
std::map<std::string, std::string> FolderFiles(const std::string& folder) {
  // A map sorts by name, while a directory iterator gives entries in no set order, so two
  // snapshots can be compared directly. Entries are read as files, without descending into
  // folders.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
  }
  return files;
}

// A full disk, as the system's limit on the size of a file the tool may
// write: the write fails, the file it would replace is kept, and the
// message gives the system's reason.
TEST_F(TablesCommandTest, AFailedWriteKeepsTheFileItWouldReplaceAndSaysWhy) {
  WriteWholeFile(File("small.csv"), "Age,1\n");
  // 20003 bytes, padded to 20008, is far above the limit of 4096 set below, while the 8 bytes from
  // small.csv are written without a limit and become the file to be kept.
  WriteWholeFile(File("large.csv"), std::string(20000, 'a') + ",1\n");
  ASSERT_EQ(Casemix({"tables", "encrypt", File("small.csv"), File("table.enc")}).exit_code, 0);
  const auto before = FolderFiles(folder_.path());
  ToolOptions full_disk;
  full_disk.file_size_limit = 4096;
  const ToolRun encrypt =
      Casemix({"tables", "encrypt", File("large.csv"), File("table.enc")}, full_disk);
  EXPECT_EQ(encrypt.exit_code, 1);
  EXPECT_TRUE(Contains(encrypt.err, "casemix tables encrypt: cannot write \"" + File("table.enc") +
                                        "\": File too large"))
      << encrypt.err;
  // Comparing the whole folder, not just table.enc, also catches a partly written temporary file.
  EXPECT_EQ(FolderFiles(folder_.path()), before);  // the table kept, nothing left beside it

  const std::string built = File("built");
  // A first build without a limit gives a complete folder, which the limited build then tries to
  // replace. All its files must stay as they were, so a mix of old and new tables would fail too.
  ASSERT_EQ(Casemix({"tables", "build-folder", CASEMIX_SAMPLE_SOURCE_DIR, built}).exit_code, 0);
  const auto folder_before = FolderFiles(built);
  full_disk.file_size_limit = 1024;  // below the largest sample table
  const ToolRun build =
      Casemix({"tables", "build-folder", CASEMIX_SAMPLE_SOURCE_DIR, built}, full_disk);
  EXPECT_EQ(build.exit_code, 1);
  EXPECT_TRUE(Contains(build.err, ": File too large")) << build.err;
  EXPECT_EQ(FolderFiles(built), folder_before);
}

// The fingerprint of the sample set, from the files alone: each table's
// size and SHA-256, the rows the loader reads, and the set id over the six.
TEST(SampleReferenceSetTest, FingerprintNamesEachTableAndTheSet) {
  const std::string folder = CASEMIX_SAMPLE_REFERENCE_DIR;
  std::string lines;
  // The set id is the SHA-256 of one line per table, "name size hash", in the order of the TableId
  // values. A change to a line, or to the order, gives another id, so this loop has to keep the
  // exact format.
  for (size_t i = 0; i < kTableCount; ++i) {
    const std::string file(TableFileName(static_cast<TableId>(i)));
    const std::string bytes = ReadWholeFile(folder + "/" + file);
    lines += file + " " + std::to_string(bytes.size()) + " " + Sha256Hex(bytes) + "\n";
  }
  const std::string set_id = Sha256Hex(lines);

  const ToolRun text = RunTool(kProgram, {"tables", "fingerprint", folder});
  ASSERT_EQ(text.exit_code, 0) << text.err;
  EXPECT_TRUE(Contains(text.out, "Set id: " + set_id + "\n")) << text.out;
  EXPECT_TRUE(Contains(text.out, "fingerprint.json: matches\n")) << text.out;
  ReferenceDatabase database;
  ASSERT_TRUE(database.Load(folder + "/", DefaultTableKey()));
  for (size_t i = 0; i < kTableCount; ++i) {
    const TableFingerprint& table = database.fingerprint().tables[i];
    EXPECT_TRUE(Contains(text.out, std::to_string(table.rows) + " rows  " + table.sha256 + "\n"))
        << table.file;
    // The fingerprint's row count must agree with the loader's own report for the same table.
    EXPECT_EQ(table.rows, database.Report(static_cast<TableId>(i)).rows_read);
  }

  // --json is the form of the fingerprint.json that build-folder writes.
  const ToolRun json = RunTool(kProgram, {"tables", "fingerprint", "--json", folder});
  ASSERT_EQ(json.exit_code, 0) << json.err;
  // Compared byte for byte, so a change in the layout of the JSON also calls for a new
  // fingerprint.json in the sample folder.
  EXPECT_EQ(json.out, ReadWholeFile(folder + "/fingerprint.json"));
  EXPECT_EQ(json.out, FingerprintJson(database.fingerprint(), true));
  EXPECT_EQ(database.fingerprint().set_id, set_id);
}

TEST_F(TablesCommandTest, FingerprintOfAnIncompleteFolderFails) {
  // The fixture's folder has had no table written to it, so the first table in order is the one
  // named.
  const ToolRun run = Casemix({"tables", "fingerprint", folder_.path()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(Contains(run.err, "casemix tables fingerprint: ValidationLists.csv.enc: file not "
                                "opened in"))
      << run.err;
  EXPECT_TRUE(Contains(run.err, "the folder holds no whole set of six tables")) << run.err;
}

TEST(SampleReferenceSetTest, ChecksClean) {
  const ToolRun run = RunTool(kProgram, {"tables", "check", CASEMIX_SAMPLE_REFERENCE_DIR});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  for (const std::string& mode : test::ModeNames()) {
    EXPECT_TRUE(Contains(run.out, "  " + mode + ": every need met")) << mode;
  }
}

// Sample sources and sample tables have to change together: an edit to one side alone fails here.
// The comparison also requires the build to be repeatable, with the same bytes from the same
// sources. The count at the end allows the six tables and fingerprint.json.
TEST(SampleReferenceSetTest, BuildsTheSameTablesFromItsSources) {
  TableFolder out;
  const ToolRun run =
      RunTool(kProgram, {"tables", "build-folder", CASEMIX_SAMPLE_SOURCE_DIR, out.path()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  for (const TableLayout& layout : TableLayouts()) {
    const std::string file(TableFileName(layout.table));
    SCOPED_TRACE(file);
    EXPECT_EQ(ReadWholeFile(out.path() + file),
              ReadWholeFile(std::string(CASEMIX_SAMPLE_REFERENCE_DIR) + "/" + file));
  }
  EXPECT_EQ(ReadWholeFile(out.path() + "fingerprint.json"),
            ReadWholeFile(std::string(CASEMIX_SAMPLE_REFERENCE_DIR) + "/fingerprint.json"));
  // Nothing else: no temporary file, no lock.
  EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()),
            static_cast<long>(kTableCount) + 1);
}

}  // namespace
}  // namespace casemix::tool
