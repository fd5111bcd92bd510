// A small admitted care reference set for the mode and spell grouping tests:
// every list and trigger map the mode needs to prepare, and a handful of
// codes that take each route (diagnosis, procedure, trauma, coding errors,
// unbundling, palliative care, PBC and BP).
//
//   diagnoses  A01 -> AA01A (DiagHier 1, PBC 01A), B01 -> BB01B (DiagHier 5),
//              C01 -> CC01C (DiagHier 2), R69X -> WD22Z (not coded: PNCO),
//              Q999 -> UZ01Z with UZ02, S001 -> trauma VA01Z
//   procedures H011 -> FF01A (ProcHier 3), K011 -> EB01A (ProcHier 2),
//              X999 -> UZ01Z with UZ05 (ProcHier 4), X701 unbundled SB01Z,
//              U501 unbundled VC01Z with rehabilitation days
//   others     TRETSPEF 315 -> palliative SD01A; HRG FF01A -> BP code BP01
#ifndef CASEMIX_TESTS_SUPPORT_APC_TABLES_H_
#define CASEMIX_TESTS_SUPPORT_APC_TABLES_H_

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "records/episode_record.h"
#include "support/reference_builder.h"

namespace casemix::test {

struct ApcRows {
  TableRows validation_lists;
  TableRows lists;
  TableRows rules;
  TableRows triggers;
};

inline ApcRows ApcReferenceRows() {
  ApcRows rows;
  auto valid = [&rows](const std::string& list,
                       const std::vector<std::string>& codes) {
    for (const std::string& code : codes) rows.validation_lists.push_back({list, code});
  };
  valid("Age", {"0", "40", "41", "45", "70"});
  valid("SEX", {"1", "2"});
  valid("ADMISORC", {"19", "51"});
  valid("ADMIMETH", {"11", "21"});
  valid("DISDEST", {"19", "51"});
  valid("DISMETH", {"1", "4"});
  valid("MAINSPEF", {"100", "300"});
  valid("TRETSPEF", {"100", "300", "315"});
  valid("NEOCARE", {"0", "8"});
  valid("ICD", {"A01", "B01", "C01", "R69X", "Q999", "S001"});
  valid("OPCS", {"H011", "K011", "X999", "X701", "U501", "Y701", "Z941"});
  valid("CLASSPAT", {"1", "2"});
  std::vector<std::string> days;
  for (int d = 0; d <= 20; ++d) days.push_back(std::to_string(d));
  days.push_back("400");
  valid("EpiDur", days);

  rows.lists = {
      {"Approach", "Y701", "1"}, {"Site", "Z941", "1"},
      {"Nothing", "~", "1"},     {"MTPH", "W999", "1"},
      {"ProcHier", "H011", "3"}, {"ProcHier", "K011", "2"},
      {"ProcHier", "X999", "4"}, {"DiagHier", "A01", "1"},
      {"DiagHier", "B01", "5"},  {"DiagHier", "C01", "2"},
      {"PNCO", "R69X", "1"},
  };
  rows.rules = {
      {"T", "True", "", "", "", "", ""},
      // Never holds: "SEX" is never "~".
      {"Never", "DataItemInList", "SEX", "1", "1", "", "Nothing"},
  };
  auto trigger = [&rows](const std::string& chapter, const std::string& field,
                         const std::string& value, const std::string& hrg,
                         const std::string& rule = "T",
                         const std::string& error = "") {
    rows.triggers.push_back({chapter, field, value, rule, hrg, "", "T", error});
  };
  trigger("Core1", "ICD", "A01", "AA01A");
  trigger("Core1", "ICD", "B01", "BB01B");
  trigger("Core1", "ICD", "C01", "CC01C");
  trigger("Core1", "ICD", "R69X", "WD22Z");
  trigger("Core1", "ICD", "Q999", "UZ01Z", "T", "UZ02");
  trigger("Core1", "OPCS", "H011", "FF01A");
  trigger("Core1", "OPCS", "K011", "EB01A");
  trigger("Core1", "OPCS", "X999", "UZ01Z", "T", "UZ05");
  trigger("Core4", "ICD", "S001", "VA01Z");
  trigger("Core4", "OPCS", "W999", "VA02Z");
  trigger("Core3", "HRG6", "ZZ", "VZ01Z");
  trigger("Core7", "Default", "0", "JB01Z", "Never");
  trigger("Core5", "Default", "0", "UZ01Z", "Never");
  trigger("PBC1", "ICD", "A01", "01A");
  trigger("ABP1", "HRG7", "FF01A", "BP01");
  trigger("Uassess", "OPCS", "W001", "XA01Z", "Never");
  trigger("UChem1", "OPCS", "X701", "SB01Z");
  trigger("UChem2", "OPCS", "W002", "SB02Z", "Never");
  trigger("UDrugs", "OPCS", "W003", "XD01Z", "Never");
  trigger("URad", "OPCS", "W004", "RD01A", "Never");
  trigger("URadiot1", "OPCS", "W005", "SC01Z", "Never");
  trigger("URadiot2", "OPCS", "W006", "SC02Z", "Never");
  trigger("Urehab", "OPCS", "U501", "VC01Z");
  trigger("URenal", "OPCS", "W007", "LE01A", "Never");
  trigger("USPC1", "TRETSPEF", "315", "SD01A");
  trigger("USPC3", "SPC", "SPC3", "SD02A", "Never");
  return rows;
}

inline ReferenceBuilder BuilderOf(const ApcRows& rows) {
  ReferenceBuilder builder;
  builder.ValidationLists(rows.validation_lists)
      .Lists(rows.lists)
      .Rules(rows.rules)
      .Triggers(rows.triggers);
  return builder;
}

inline ReferenceBuilder ApcTables() { return BuilderOf(ApcReferenceRows()); }

// An episode that passes every input check, with the given codes.
inline EpisodeRecord ApcEpisode(const std::string& id,
                                const std::vector<std::string>& diagnoses,
                                const std::vector<std::string>& procedures = {}) {
  EpisodeRecord episode;
  episode.SetItem("Id", id);
  episode.SetItem("PROCODET", "1");
  episode.SetItem("Age", "40");
  episode.SetItem("SEX", "1");
  episode.SetItem("CLASSPAT", "1");
  episode.SetItem("ADMISORC", "19");
  episode.SetItem("ADMIMETH", "21");
  episode.SetItem("DISDEST", "19");
  episode.SetItem("DISMETH", "1");
  episode.SetItem("EpiDur", "2");
  episode.SetItem("MAINSPEF", "100");
  episode.SetItem("TRETSPEF", "100");
  episode.GetList("Diagnosis") = diagnoses;
  if (!procedures.empty()) episode.GetList("Procedure") = procedures;
  return episode;
}

}  // namespace casemix::test

#endif  // CASEMIX_TESTS_SUPPORT_APC_TABLES_H_
