/*
 * Generates full-size reference tables by appending seeded random rows to a small sample, then
 * enciphers and writes them. MakeCodeSpace draws the codes, BulkBuilder turns them into rows, and
 * BuildReferenceTables joins header, sample and bulk text for each table before
 * WriteEncipheredTables pads and encrypts it. The codes depend on the seed alone, so a caller must
 * pass MakeCodeSpace the seed of the tables to get the codes they hold. ReadSampleValues and
 * ReadSampleTriggers stand apart from this path and collect what the sample text itself lists.
 */
#include "support/synthetic_reference.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "refdata/blowfish.h"

namespace casemix::bench {
namespace {

constexpr size_t kDiagnosisCount = 12000;
constexpr size_t kProcedureCount = 11000;
constexpr size_t kApproachCount = 200;
constexpr size_t kSiteCount = 300;
// Must not exceed kProcedureCount: MakeCodeSpace draws until it has this many combinations with
// different first procedures, and would otherwise never end.
constexpr size_t kCombinationCount = 3000;
constexpr size_t kCcListCount = 100;
constexpr size_t kProcedureListCount = 450;
constexpr size_t kNestListCount = 60;
constexpr size_t kAgeListCount = 20;
constexpr size_t kGeneralRuleCount = 5000;
constexpr size_t kUnbundlingCodes = 120;
constexpr size_t kPbcCodes = 5000;
constexpr size_t kTraumaDiagnoses = 400;
constexpr size_t kTraumaProcedures = 300;

// Indexed by TableId, like the sample, bulk and output arrays. An entry out of order would join
// the sample of one table to the bulk rows of another.
constexpr const char* kTableFolders[kTableCount] = {
    "ValidationLists", "Lists", "RuleDefs", "TriggerAndRulesToHrg", "Combination", "Code"};

constexpr const char* kUnbundlingChapters[] = {"Uassess", "UChem1",   "UChem2",
                                               "UDrugs",  "URad",     "URadiot1",
                                               "URadiot2", "Urehab",  "URenal"};

// Pads with zeros up to the given digits but never cuts a longer number: 'A' and 7 give "A007",
// '0' and 12 with one digit give "012".
std::string Code(char letter, int number, int digits = 3) {
  std::string text(1, letter);
  std::string n = std::to_string(number);
  text.append(static_cast<size_t>(digits) - std::min(n.size(), static_cast<size_t>(digits)), '0');
  return text + n;
}

std::string Numbered(const char* stem, size_t number) {
  std::string n = std::to_string(number);
  return std::string(stem) + std::string(n.size() < 5 ? 5 - n.size() : 0, '0') + n;
}

// The codes the sample already files, so the bulk never shares a trigger
// value with it.
std::set<std::string> SampleCodes() {
  return {"A010", "A011", "I210", "I219", "J180", "J189", "K358", "N180", "R69X", "S720",
          "S721", "T300", "T310", "T311", "U071", "Z515", "H221", "H222", "H229", "K401",
          "K402", "W371", "W381", "U211", "U051", "U052", "U504", "X403", "X621", "X622",
          "X623", "X651", "X671", "X701", "X721", "X921", "Y534", "Y769", "Z942", "Z943"};
}

// Lists every code of the given letters, 1000 a letter less the excluded ones, shuffles the list
// and keeps the first count of them. Drawing this way yields no code twice, and a count beyond the
// pool returns the whole pool. The sort makes the result's order independent of the shuffle.
std::vector<std::string> DrawCodes(Random& random, const std::string& letters, size_t count,
                                   const std::set<std::string>& excluded) {
  std::vector<std::string> all;
  for (char letter : letters) {
    for (int n = 0; n < 1000; ++n) {
      std::string code = Code(letter, n);
      if (excluded.count(code) == 0) all.push_back(std::move(code));
    }
  }
  for (size_t i = all.size(); i > 1; --i) std::swap(all[i - 1], all[random.Below(i)]);
  all.resize(std::min(count, all.size()));
  std::sort(all.begin(), all.end());
  return all;
}

class TableText {
 public:
  // Copies the cells before returning, so callers may pass temporaries such as std::to_string
  // results. Nothing is quoted or escaped, so a cell must hold no comma or newline. An empty last
  // cell still gets its comma: "SEXLIST", "1", "" becomes "SEXLIST,1,".
  void Row(std::initializer_list<std::string_view> cells) {
    bool first = true;
    for (std::string_view cell : cells) {
      if (!first) text_.push_back(',');
      text_.append(cell);
      first = false;
    }
    text_.push_back('\n');
    ++rows_;
  }
  std::string& text() { return text_; }
  size_t rows() const { return rows_; }

 private:
  std::string text_;
  size_t rows_ = 0;
};

// Equals the number of rows only if the last one ends in a newline, which ReadSampleTables sees
// to.
size_t CountLines(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Yields an empty string, not an error, when the file cannot be opened.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The HRG a bulk code triggers: two letters from the code's chapter, two
// digits and a split letter.
std::string HrgFor(Random& random, const std::string& code) {
  // Code "A010" may give "DC42B". Numbers start at 10 so that the result has five characters, and
  // the first four, which TriggerRows takes as the root, leave out just the split letter.
  std::string hrg;
  hrg.push_back(BulkHrgChapter(code));
  hrg.push_back(static_cast<char>('A' + random.Below(26)));
  const int number = random.Between(10, 99);
  hrg.append(std::to_string(number));
  hrg.push_back(static_cast<char>('A' + random.Below(5)));
  return hrg;
}

// Builds the bulk rows of all six tables.
class BulkBuilder {
 public:
  // Keeps a reference to codes, which must outlive the builder. The seed is altered so that the
  // rows do not replay the random stream MakeCodeSpace draws from the same seed.
  BulkBuilder(const CodeSpace& codes, uint64_t seed) : codes_(codes), random_(seed ^ 0x5EED) {}

  // The order matters: rules pick from the list names that BuildLists records, and triggers pick
  // from the rules and gates that BuildRules records. All steps also share one random stream, so
  // moving one changes the rows of those after it.
  void Build() {
    BuildValidationLists();
    BuildLists();
    BuildRules();
    BuildTriggers();
    BuildCombinations();
    BuildCodes();
  }

  std::array<TableText, kTableCount>& tables() { return tables_; }

 private:
  TableText& Table(TableId id) { return tables_[static_cast<size_t>(id)]; }

  void BuildValidationLists() {
    TableText& t = Table(TableId::kValidationLists);
    // The sample lists episode orders 1 to 20; a spell may have 87 episodes.
    for (int order = 21; order <= 87; ++order) t.Row({"EPIORDER", std::to_string(order)});
    for (const auto& code : codes_.diagnoses) t.Row({"ICD", code});
    for (const auto& code : codes_.procedures) t.Row({"OPCS", code});
    for (const auto& code : codes_.approaches) t.Row({"OPCS", code});
    for (const auto& code : codes_.sites) t.Row({"OPCS", code});
    for (const auto& [first, second] : codes_.combinations) {
      t.Row({"OPCS", first + "+" + second});
    }
  }

  void BuildLists() {
    TableText& t = Table(TableId::kLists);
    for (const auto& code : codes_.diagnoses) {
      t.Row({"DiagHier", code, std::to_string(random_.Between(0, 9))});
    }
    for (const auto& code : codes_.procedures) {
      t.Row({"ProcHier", code, std::to_string(random_.Between(1, 20))});
    }
    for (const auto& [first, second] : codes_.combinations) {
      t.Row({"ProcHier", first + "+" + second, std::to_string(random_.Between(10, 25))});
    }
    for (const auto& code : codes_.approaches) t.Row({"Approach", code, "2"});
    for (const auto& code : codes_.sites) t.Row({"Site", code, "3"});

    // Complication lists over diagnoses: a few hundred codes each, values 1
    // to 3 so that sums over them mean something.
    for (size_t i = 0; i < kCcListCount; ++i) {
      const std::string name = Numbered("CCL", i) + "_CC";
      cc_lists_.push_back(name);
      const int size = random_.Between(300, 500);
      for (int k = 0; k < size; ++k) {
        // Codes are picked with replacement, so a list can hold the same code twice, with
        // different values.
        t.Row({name, random_.Pick(codes_.diagnoses), std::to_string(random_.Between(1, 3))});
      }
    }
    for (size_t i = 0; i < kProcedureListCount; ++i) {
      const std::string name = Numbered("PRL", i);
      procedure_lists_.push_back(name);
      const int size = random_.Between(60, 300);
      for (int k = 0; k < size; ++k) {
        t.Row({name, random_.Pick(codes_.procedures), std::to_string(random_.Between(1, 4))});
      }
    }
    // Nest lists: head procedures with value 1, approach codes 2, site codes 3.
    for (size_t i = 0; i < kNestListCount; ++i) {
      const std::string name = Numbered("NST", i);
      nest_lists_.push_back(name);
      const int heads = random_.Between(100, 250);
      for (int k = 0; k < heads; ++k) t.Row({name, random_.Pick(codes_.procedures), "1"});
      for (const auto& code : codes_.approaches) t.Row({name, code, "2"});
      for (const auto& code : codes_.sites) t.Row({name, code, "3"});
    }
    for (size_t i = 0; i < kAgeListCount; ++i) {
      const std::string name = Numbered("AGE", i);
      age_lists_.push_back(name);
      const int low = random_.Between(0, 90);
      // Caps the band at age 120: a low of 90 with a width of 40 ends at 120, not 130.
      const int high = std::min(120, low + random_.Between(1, 40));
      for (int age = low; age <= high; ++age) t.Row({name, std::to_string(age), ""});
    }
    // Index i ties three tables together. For combination 7, list CMB00007 holds its second code,
    // rule CMR00007 tests that list, and the Combination row of its first code names CMR00007.
    for (size_t i = 0; i < codes_.combinations.size(); ++i) {
      t.Row({Numbered("CMB", i), codes_.combinations[i].second, "1"});
    }
  }

  // One condition row of a general rule, by a realistic mix of kinds.
  void ConditionRow(TableText& t, const std::string& rule) {
    // One draw from 0 to 99 is compared with running totals, so each kind's share is the gap
    // between two limits: 62 is still a plain procedure condition (45 to 62, 18 %), 63 the first
    // summing one. A new kind must take its share from a neighbour.
    const size_t roll = random_.Below(100);
    if (roll < 30) {
      const std::string start = std::to_string(random_.Between(1, 2));
      t.Row({rule, "DataItemInList", "Diagnosis", start, "20", "", random_.Pick(cc_lists_)});
    } else if (roll < 45) {
      t.Row({rule, "DataItemInList", "Age", "", "", "", random_.Pick(age_lists_)});
    } else if (roll < 63) {
      const std::string start = std::to_string(random_.Between(1, 3));
      t.Row({rule, "DataItemInList", "Procedure", start, "12", "", random_.Pick(procedure_lists_)});
    } else if (roll < 70) {
      t.Row({rule, "SumListValues", "Procedure", "1", "12",
             std::to_string(random_.Between(2, 6)), random_.Pick(procedure_lists_)});
    } else if (roll < 75) {
      t.Row({rule, "SumDistinctValues", "Diagnosis", "2", "20",
             std::to_string(random_.Between(2, 5)), random_.Pick(cc_lists_)});
    } else if (roll < 82) {
      t.Row({rule, "NestedDataItemInList", "Procedure", "1", "12",
             std::to_string(random_.Between(2, 3)), random_.Pick(nest_lists_)});
    } else if (roll < 87) {
      t.Row({rule, "RelDataItemInList", "Procedure", "", "", "", random_.Pick(nest_lists_)});
    } else if (roll < 90) {
      t.Row({rule, "NextDataItemInList", "Procedure", "", "", "", random_.Pick(procedure_lists_)});
    } else if (roll < 95) {
      t.Row({rule, "AllDataItemInList", "Procedure", "1", "12", "",
             random_.Pick(procedure_lists_)});
    } else if (roll < 98) {
      t.Row({rule, "DataItemInList", "SEX", "", "", "", "SEXLIST"});
    } else {
      t.Row({rule, "True", "", "", "", "", "Default"});
    }
  }

  void BuildRules() {
    // These rows belong to the Lists table although rules are built here: ConditionRow names
    // SEXLIST, and BuildLists does not create it.
    Table(TableId::kLists).Row({"SEXLIST", "1", ""});
    Table(TableId::kLists).Row({"SEXLIST", "2", ""});
    TableText& t = Table(TableId::kRuleDefs);
    // Serves as both rule and gate wherever a trigger row must pass whatever the spell holds.
    t.Row({"BulkAlways", "True", "", "", "", "", "Default"});
    for (size_t i = 0; i < kGeneralRuleCount; ++i) {
      const std::string name = Numbered("RUL", i);
      rules_.push_back(name);
      const int conditions = random_.Between(1, 6);
      for (int c = 0; c < conditions; ++c) ConditionRow(t, name);
    }
    // Gates: age bands, mostly.
    for (size_t i = 0; i < age_lists_.size(); ++i) {
      const std::string name = Numbered("GAT", i);
      gates_.push_back(name);
      t.Row({name, "DataItemInList", "Age", "", "", "", age_lists_[i]});
    }
    for (size_t i = 0; i < codes_.combinations.size(); ++i) {
      t.Row({Numbered("CMR", i), "NextDataItemInList", "Procedure", "", "", "",
             Numbered("CMB", i)});
    }
  }

  // Rows of one trigger value: one to three gate groups of one to three
  // rows, the last row of the last group always passing.
  void TriggerRows(TableText& t, const std::string& chapter, const std::string& field,
                   const std::string& value, const std::string& hrg_seed) {
    // Half the values get one group, 35 % two and 15 % three. A roll of 60 gives two: the first
    // behind a random age gate with random rules, the second behind BulkAlways and ending in a
    // BulkAlways row.
    const size_t roll = random_.Below(100);
    const int groups = roll < 50 ? 1 : roll < 85 ? 2 : 3;
    for (int g = 0; g < groups; ++g) {
      const bool last_group = g == groups - 1;
      // The conditional makes a new string in both cases, and binding it to a const reference
      // keeps it alive to the end of the loop body.
      const std::string& gate = last_group ? std::string("BulkAlways") : random_.Pick(gates_);
      const int rows = random_.Between(1, 3);
      for (int r = 0; r < rows; ++r) {
        const bool last_row = last_group && r == rows - 1;
        const std::string& rule = last_row ? std::string("BulkAlways") : random_.Pick(rules_);
        std::string hrg = HrgFor(random_, hrg_seed);
        const char* error = random_.Percent(1) ? "UZ02" : "";
        // Keeps the root without the split letter, "DC42" for "DC42B", for the Core3 rows that
        // BuildTriggers adds later. Only diagnosis triggers supply roots.
        if (chapter == "Core1" && field == "ICD") hrg_roots_.insert(hrg.substr(0, 4));
        // Holds whole HRGs, not roots, and stops growing at 4000 different ones. Diagnoses are
        // handled before procedures and so fill it first.
        if (hrg_roots_all_.size() < 4000) hrg_roots_all_.insert(hrg);
        t.Row({chapter, field, value, rule, hrg, "", gate, error});
      }
    }
  }

  void BuildTriggers() {
    TableText& t = Table(TableId::kTriggerAndRulesToHrg);
    for (const auto& code : codes_.diagnoses) TriggerRows(t, "Core1", "ICD", code, code);
    for (const auto& code : codes_.procedures) TriggerRows(t, "Core1", "OPCS", code, code);
    for (const auto& [first, second] : codes_.combinations) {
      const std::string code = first + "+" + second;
      t.Row({"Core1", "OPCS", code, "BulkAlways", HrgFor(random_, first), "", "BulkAlways", ""});
    }
    // The step of 29 spreads the picks over the sorted diagnoses: the last index is 399 * 29 =
    // 11571, below 12000, so no diagnosis repeats. The procedures below work alike with 31.
    for (size_t i = 0; i < kTraumaDiagnoses; ++i) {
      t.Row({"Core4", "ICD", codes_.diagnoses[i * 29 % codes_.diagnoses.size()], "BulkAlways",
             "VA" + std::to_string(random_.Between(10, 99)) + "Z", "", "BulkAlways", ""});
    }
    for (size_t i = 0; i < kTraumaProcedures; ++i) {
      t.Row({"Core4", "OPCS", codes_.procedures[i * 31 % codes_.procedures.size()], "BulkAlways",
             "VA" + std::to_string(random_.Between(10, 99)) + "A", "", "BulkAlways", ""});
    }
    // Here the index wraps, 1715 * 7 = 12005 becoming 5, but 7 and 12000 share no factor, so the
    // 5000 diagnoses are still all different.
    for (size_t i = 0; i < kPbcCodes; ++i) {
      // One digit, a number from 1 to 23 without padding and a letter from A to C, such as "05B"
      // or "112C".
      const std::string pbc = Code(static_cast<char>('0' + random_.Below(2)),
                                   random_.Between(1, 23), 1) +
                              static_cast<char>('A' + random_.Below(3));
      t.Row({"PBC1", "ICD", codes_.diagnoses[i * 7 % codes_.diagnoses.size()], "BulkAlways",
             pbc, "", "BulkAlways", ""});
    }
    size_t offset = 0;
    for (const char* chapter : kUnbundlingChapters) {
      for (size_t i = 0; i < kUnbundlingCodes; ++i) {
        // Each chapter starts 997 codes after the one before and takes every 13th code.
        // Neighbouring ranges overlap, yet no code is shared, because 997 times a chapter distance
        // of 1 to 8 is never a multiple of 13.
        const std::string& code =
            codes_.procedures[(offset * 997 + i * 13) % codes_.procedures.size()];
        t.Row({chapter, "OPCS", code, "BulkAlways",
               std::string(chapter).substr(1, 2) + std::to_string(random_.Between(10, 99)) + "Z",
               "", "BulkAlways", ""});
      }
      ++offset;
    }
    // About 40 % of the roots get two rows, the gated one first: "DC42" leads to "DC42B" behind a
    // random age gate, then to "DC42A" behind BulkAlways. The set must already be filled by the
    // diagnosis triggers above.
    for (const std::string& root : hrg_roots_) {
      if (!random_.Percent(40)) continue;
      t.Row({"Core3", "HRG6", root, random_.Pick(gates_), root + "B", "", "BulkAlways", ""});
      t.Row({"Core3", "HRG6", root, "BulkAlways", root + "A", "", "BulkAlways", ""});
    }
    size_t bp = 0;
    for (const std::string& hrg : hrg_roots_all_) {
      // Takes every tenth HRG in sorted order, at most 400 of them.
      if (bp++ % 10 != 0) continue;
      t.Row({"ABP1", "HRG7", hrg, "BulkAlways", "BP" + std::to_string(random_.Between(10, 60)),
             "", "BulkAlways", ""});
    }
  }

  void BuildCombinations() {
    TableText& t = Table(TableId::kCombination);
    for (size_t i = 0; i < codes_.combinations.size(); ++i) {
      const auto& [first, second] = codes_.combinations[i];
      t.Row({first, Numbered("CMR", i), first + "+" + second});
    }
  }

  void BuildCodes() {
    TableText& t = Table(TableId::kCode);
    // Codes repeat after 1000 rows with a new description: rows 4 and 1004 both describe "U004Z".
    // The remainder keeps the number within three digits.
    for (int i = 0; i < 12000; ++i) {
      t.Row({i % 4 == 0 ? "HRG6" : "HRG5", "", Code(i % 4 == 0 ? 'U' : 'Q', i % 1000) + "Z",
             "Synthetic group description number " + std::to_string(i)});
    }
  }

  const CodeSpace& codes_;
  Random random_;
  std::array<TableText, kTableCount> tables_;
  std::vector<std::string> cc_lists_, procedure_lists_, nest_lists_, age_lists_;
  std::vector<std::string> rules_, gates_;
  // Ordered sets, so that BuildTriggers walks them in the same order on every run and its random
  // draws fall on the same entries.
  std::set<std::string> hrg_roots_, hrg_roots_all_;
};

}  // namespace

// Every draw comes from one stream, so changing a count or the order of these calls changes the
// codes drawn after it.
CodeSpace MakeCodeSpace(uint64_t seed) {
  Random random(seed);
  const std::set<std::string> excluded = SampleCodes();
  CodeSpace codes;
  codes.diagnoses = DrawCodes(random, "ABCDEFGHIJKLMNOPQRSTUVWX", kDiagnosisCount, excluded);
  codes.procedures = DrawCodes(random, "ABCDEFGHJKLMNOPQRSTUVWX", kProcedureCount, excluded);
  codes.approaches = DrawCodes(random, "Y", kApproachCount, excluded);
  codes.sites = DrawCodes(random, "Z", kSiteCount, excluded);
  std::set<std::string> firsts;
  while (codes.combinations.size() < kCombinationCount) {
    const std::string& first = random.Pick(codes.procedures);
    // A first code already used is drawn again, so each has one combination at most; second codes
    // may repeat.
    if (!firsts.insert(first).second) continue;
    codes.combinations.emplace_back(first, random.Pick(codes.procedures));
  }
  return codes;
}

size_t PlainTables::TotalBytes() const {
  size_t total = 0;
  for (const std::string& t : text) total += t.size();
  return total;
}

size_t PlainTables::TotalRows() const {
  size_t total = 0;
  for (size_t r : rows) total += r;
  return total;
}

// Returns one text for each table, its .csv parts joined in order of path. A missing folder
// throws, while a folder without .csv files gives an empty text.
std::array<std::string, kTableCount> ReadSampleTables(const std::string& sample_folder) {
  std::array<std::string, kTableCount> tables;
  for (size_t i = 0; i < kTableCount; ++i) {
    const std::filesystem::path folder = std::filesystem::path(sample_folder) / kTableFolders[i];
    if (!std::filesystem::is_directory(folder)) {
      throw std::runtime_error("no sample table folder " + folder.string());
    }
    std::vector<std::filesystem::path> parts;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() == ".csv") parts.push_back(entry.path());
    }
    // Directory iteration has no fixed order; sorting keeps the joined text the same on every
    // machine.
    std::sort(parts.begin(), parts.end());
    for (const auto& part : parts) {
      std::string text = ReadFile(part);
      // Without this, the last row of one part would run into the first row of the next.
      if (!text.empty() && text.back() != '\n') text.push_back('\n');
      tables[i] += text;
    }
  }
  return tables;
}

// Splits at the first comma only, so "EPIORDER,20" files "20" under "EPIORDER" and later commas
// stay in the value. Lines without a comma are skipped; duplicates are kept.
SampleValues ReadSampleValues(const std::string& validation_lists_text) {
  SampleValues values;
  std::istringstream in(validation_lists_text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    values[line.substr(0, comma)].push_back(line.substr(comma + 1));
  }
  return values;
}

// Moves the first letter on by three, wrapping after Z: 'A' gives 'D' and 'X' gives 'A'. The code
// must start with a capital letter.
char BulkHrgChapter(const std::string& code) {
  return static_cast<char>('A' + (code[0] - 'A' + 3) % 26);
}

// An unknown pair gives a shared empty Field, so callers need no check. A found reference lives
// only as long as this object's fields.
const SampleTriggers::Field& SampleTriggers::Of(const std::string& chapter,
                                                const std::string& field) const {
  static const Field kNone;
  const auto it = fields.find({chapter, field});
  return it == fields.end() ? kNone : it->second;
}

bool IsErrorGroup(std::string_view hrg) { return hrg.substr(0, 2) == "UZ"; }

// Splits the trigger values of each chapter and field by whether any row gives a real group. A
// value with rows for "UZ01Z" and "DC42B" is grouping, whichever comes first; one with only "UZ"
// rows is error_only.
SampleTriggers ReadSampleTriggers(const std::string& trigger_text) {
  // chapter, trigger field, trigger value, trigger rule, HRG, ...
  struct Seen {
    // Keeps the values in the order of first appearance, which the sorted map beside it loses.
    std::vector<std::string> order;
    std::map<std::string, bool> grouping;
  };
  std::map<std::pair<std::string, std::string>, Seen> seen;
  std::istringstream in(trigger_text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
    if (cells.size() < 5) continue;
    Seen& field = seen[{cells[0], cells[1]}];
    auto [it, fresh] = field.grouping.emplace(cells[2], false);
    if (fresh) field.order.push_back(cells[2]);
    if (!IsErrorGroup(cells[4])) it->second = true;
  }
  SampleTriggers triggers;
  for (const auto& [key, field] : seen) {
    SampleTriggers::Field& out = triggers.fields[key];
    for (const std::string& value : field.order) {
      (field.grouping.at(value) ? out.grouping : out.error_only).push_back(value);
    }
  }
  return triggers;
}

// Puts the sample rows before the bulk rows. The header line is part of the text, and so of
// TotalBytes, but is not counted in rows.
PlainTables BuildReferenceTables(const std::array<std::string, kTableCount>& sample,
                                 uint64_t seed) {
  const CodeSpace codes = MakeCodeSpace(seed);
  BulkBuilder builder(codes, seed);
  builder.Build();
  PlainTables tables;
  for (size_t i = 0; i < kTableCount; ++i) {
    const auto id = static_cast<TableId>(i);
    std::string text;
    if (TableSkipsHeader(id)) text = "column1,column2,column3\n";
    text += sample[i];
    text += builder.tables()[i].text();
    tables.rows[i] = CountLines(sample[i]) + builder.tables()[i].rows();
    tables.text[i] = std::move(text);
  }
  return tables;
}

size_t WriteEncipheredTables(const PlainTables& tables, const std::string& folder,
                             const std::string& key) {
  const Blowfish cipher(key);
  size_t written = 0;
  for (size_t i = 0; i < kTableCount; ++i) {
    // A copy, because Encrypt works in place and the plain tables must stay readable. Padding
    // fills the last 8-byte block: 13 bytes get 3 more, while 16 get none thanks to the outer
    // remainder.
    std::string bytes = tables.text[i];
    // Quote bytes pad the last block: the reader drops them.
    bytes.append((8 - bytes.size() % 8) % 8, '"');
    cipher.Encrypt(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    // Plain joining, so folder must end with '/'.
    const std::string path = folder + std::string(TableFileName(static_cast<TableId>(i)));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Also catches a file that could not be opened, since the write to it then fails too.
    if (!out) throw std::runtime_error("cannot write " + path);
    written += bytes.size();
  }
  return written;
}

// mkdtemp creates the folder and overwrites the X's in pattern with the name it chose, so pattern
// is the real path afterwards. Removing the folder is left to the caller.
std::string MakeTemporaryFolder(const std::string& stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create " + pattern);
  return pattern + "/";
}

}  // namespace casemix::bench
