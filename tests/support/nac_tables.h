// Reference rows of the NAC tests: a few codes per route, written in code.
//
// Procedure codes and what they show:
//   P100 (ProcHier 3)  Core1 row "FZ01A": the procedure route.
//   P200 (ProcHier 5)  Core1 row "UZ01Z" with UZ05: an error from the
//                      procedure chapter.
//   Q100 (ProcHier 8)  no Core1 rows: dominant, yet gives no "ProcHRG", so
//                      the assessment codes beside it are looked at.
//   X621, X628         Core1 rows whose rule lists them in "Assess": with
//                      the DGVP flag on (procedure chapter) a lone code is
//                      passed over, with it off (assessment route) it holds.
//                      X628 is valued 0.
//   X624, X625         valued 1 like X621, Core1 rows "WF12A" (UZ05 error
//                      code) and "WF13A".
//   X626, X627, X629   not in ProcHier, valued -1, valued 2 without rows.
//   X622, X623         the multi-professional codes, not in ProcHier.
//   C101 (ProcHier 9)  UChem1 "SB01Z"; C201 followed by C202 combines into
//                      "C2+2", UChem2 "SB02Z".
//   D101               UDrugs row fails, URad "RD01Z".
//   D102               UDrugs "XD02Z" and URadiot1 "SC01Z".
//   A101               Uassess "VA01Z"; R101 Urehab "VC40Z".
//   E101, E102, E103   "UZ01Z" rows: URenal with UZ05, URadiot2 with UZ06,
//                      URad without an error code.
// TRETSPEF 315 gives USPC2 "SD01A", 316 "UZ99", 317 a failing row; MAINSPEF
// 300 gives Core6 "AA30Z", 999 "UZ01Z", 555 a rule that cannot be evaluated.
// Core5 "Default" gives "WD01Z" for SEX 2.
#ifndef CASEMIX_TESTS_SUPPORT_NAC_TABLES_H_
#define CASEMIX_TESTS_SUPPORT_NAC_TABLES_H_

#include <functional>
#include <string>
#include <vector>

#include "support/reference_builder.h"

namespace casemix::test {

struct NacRows {
  TableRows validation_lists;
  TableRows lists;
  TableRows rules;
  TableRows triggers;
  TableRows combinations;
};

inline NacRows NacTableRows() {
  NacRows rows;
  rows.validation_lists = {
      {"Age", "45"},       {"SEX", "1"},        {"SEX", "2"},        {"MAINSPEF", "100"},
      {"MAINSPEF", "300"}, {"MAINSPEF", "555"}, {"MAINSPEF", "999"}, {"TRETSPEF", "100"},
      {"TRETSPEF", "315"}, {"TRETSPEF", "316"}, {"TRETSPEF", "317"}, {"FIRSTATT", "1"},
      {"FIRSTATT", "2"},   {"FIRSTATT", "3"},   {"FIRSTATT", "4"},   {"FIRSTATT", "5"},
  };
  for (const char* code : {"P100", "P200", "Q100", "X621", "X622", "X623", "X624", "X625",
                           "X626", "X627", "X628", "X629", "C101", "C201", "C202", "D101",
                           "D102", "A101", "R101", "E101", "E102", "E103", "Y1", "Z1"}) {
    rows.validation_lists.push_back({"OPCS", code});
  }
  rows.lists = {
      {"Approach", "Y1", "1"}, {"Site", "Z1", "1"},     {"ProcHier", "P100", "3"},
      {"ProcHier", "P200", "5"}, {"ProcHier", "Q100", "8"}, {"ProcHier", "C101", "9"},
      {"ProcHier", "X621", "1"}, {"ProcHier", "X624", "1"}, {"ProcHier", "X625", "1"},
      {"ProcHier", "X627", "-1"}, {"ProcHier", "X628", "0"}, {"ProcHier", "X629", "2"},
      {"Assess", "X621", "1"},   {"Assess", "X628", "1"},   {"C202List", "C202", "1"},
      {"FemaleSex", "2", "1"},   {"NoAge", "0", "1"},
  };
  rows.rules = {
      {"Always", "True", "", "", "", "", ""},
      {"HasAssessment", "DataItemInList", "Procedure", "1", "99", "", "Assess"},
      {"NextIsC202", "NextDataItemInList", "Procedure", "", "", "", "C202List"},
      {"Female", "DataItemInList", "SEX", "", "", "", "FemaleSex"},
      {"Never", "DataItemInList", "Age", "", "", "", "NoAge"},
      {"Broken", "DGVPInList", "Age", "", "", "", "NoAge"},
  };
  rows.triggers = {
      {"Uassess", "OPCS", "A101", "Always", "VA01Z", "", "Always", ""},
      {"UChem1", "OPCS", "C101", "Always", "SB01Z", "", "Always", ""},
      {"UChem2", "OPCS", "C2+2", "Always", "SB02Z", "", "Always", ""},
      {"UDrugs", "OPCS", "D101", "Never", "XD01Z", "", "Always", ""},
      {"UDrugs", "OPCS", "D102", "Always", "XD02Z", "", "Always", ""},
      {"URad", "OPCS", "D101", "Always", "RD01Z", "", "Always", ""},
      {"URad", "OPCS", "E103", "Always", "UZ01Z", "", "Always", ""},
      {"URadiot1", "OPCS", "D102", "Always", "SC01Z", "", "Always", ""},
      {"URadiot2", "OPCS", "E102", "Always", "UZ01Z", "", "Always", "UZ06"},
      {"Urehab", "OPCS", "R101", "Always", "VC40Z", "", "Always", ""},
      {"URenal", "OPCS", "E101", "Always", "UZ01Z", "", "Always", "UZ05"},
      {"USPC2", "TRETSPEF", "315", "Always", "SD01A", "", "Always", ""},
      {"USPC2", "TRETSPEF", "316", "Always", "UZ99", "", "Always", ""},
      {"USPC2", "TRETSPEF", "317", "Never", "SD02A", "", "Always", ""},
      {"Core1", "OPCS", "P100", "Always", "FZ01A", "", "Always", ""},
      {"Core1", "OPCS", "P200", "Always", "UZ01Z", "", "Always", "UZ05"},
      {"Core1", "OPCS", "X621", "HasAssessment", "WF11A", "", "Always", ""},
      {"Core1", "OPCS", "X624", "Always", "WF12A", "", "Always", "UZ05"},
      {"Core1", "OPCS", "X625", "Always", "WF13A", "", "Always", ""},
      {"Core1", "OPCS", "X628", "HasAssessment", "WF14A", "", "Always", ""},
      {"Core5", "Default", "0", "Female", "WD01Z", "", "Always", ""},
      {"Core6", "MAINSPEF", "300", "Always", "AA30Z", "", "Always", ""},
      {"Core6", "MAINSPEF", "555", "Broken", "AA55Z", "", "Always", ""},
      {"Core6", "MAINSPEF", "999", "Always", "UZ01Z", "", "Always", ""},
  };
  rows.combinations = {{"C201", "NextIsC202", "C2+2"}};
  return rows;
}

// Keeps the rows of `rows` for which `drop` is false.
inline TableRows Without(const TableRows& rows,
                         const std::function<bool(const std::vector<std::string>&)>& drop) {
  TableRows kept;
  for (const auto& row : rows) {
    if (!drop(row)) kept.push_back(row);
  }
  return kept;
}

inline ReferenceDatabase BuildNacDatabase(const NacRows& rows) {
  ReferenceBuilder builder;
  builder.ValidationLists(rows.validation_lists)
      .Lists(rows.lists)
      .Rules(rows.rules)
      .Triggers(rows.triggers)
      .Combinations(rows.combinations);
  return builder.Build();
}

}  // namespace casemix::test

#endif  // CASEMIX_TESTS_SUPPORT_NAC_TABLES_H_
