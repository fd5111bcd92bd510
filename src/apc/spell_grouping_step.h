// Grouping a spell of several episodes as a whole: the spell procedure list
// that the chapters read on the spell record, and SpellGroupingStep, which
// chooses the dominant episode (the one that reports the spell) and derives
// the spell's diagnosis list, patient and admission items and summed
// durations.
//
// SpellGroupingStep holds non-owning pointers to the "ProcHier", "DiagHier"
// and "PNCO" lists of the reference database it was prepared with, valid
// until that database is loaded again. Read-only after Prepare; Run writes
// only the spell and episodes it is given, one request at a time.
#ifndef CASEMIX_APC_SPELL_GROUPING_STEP_H_
#define CASEMIX_APC_SPELL_GROUPING_STEP_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/episode_record.h"
#include "refdata/reference_database.h"
#include "refdata/reference_types.h"

namespace casemix {

// Builds the spell's "Procedure" list, `procedure_origins` and "ProcedureOld"
// from the episodes, appending to whatever the spell already holds (each is
// found or created empty). For every episode in order, a run of empty
// (deleted) codes before a kept code becomes one "" entry, deleted codes at
// the end of an episode leave nothing, and "|" separates one episode from the
// next; every entry's origin is the episode it came from. The episodes'
// "ProcedureOld" lists are concatenated. Entries the spell held before have
// no origin (null), so that the two lists always have the same length.
void AssembleSpellProcedures(SpellRecord& spell);

class SpellGroupingStep {
 public:
  static constexpr std::string_view kProcedureHierarchyList = "ProcHier";
  static constexpr std::string_view kDiagnosisHierarchyList = "DiagHier";
  static constexpr std::string_view kNonCodedList = "PNCO";
  // The spell-level error of a spell without episodes.
  static constexpr std::string_view kZeroEpisodeField = "SPELL";
  static constexpr std::string_view kZeroEpisodeMessage = "Zero episode spell";
  // A dominance score that no diagnosis can overturn.
  static constexpr int32_t kFixedScore = 9999;

  // Drops any earlier preparation, then fetches the three lists; false (and
  // unprepared) when one is missing.
  bool Prepare(const ReferenceDatabase& database);
  // For tests and tools that build lists by hand; prepared when all are set.
  void SetLists(const ReferenceList* procedure_hierarchy,
                const ReferenceList* diagnosis_hierarchy,
                const ReferenceList* non_coded);

  bool prepared() const { return non_coded_ != nullptr; }

  // False when unprepared (nothing written) or when the spell has no
  // episodes (the "Zero episode spell" error added, nothing else written).
  // Otherwise marks the dominant episode with "SpellReportFlag" "1" and
  // writes on the spell "ADMIMETH", "ADMISORC", "PSSCLASSPAT", "PSSAge" from
  // the first episode, "Age", "SEX", "CLASSPAT", "MAINSPEF", "TRETSPEF",
  // "NEOCARE" from the dominant one, "PDiag"/"SDiag" unless present,
  // "DISMETH", "DISDEST" from the last, the cleaned "Diagnosis" list, the
  // appended "UnbundledHRG" entries and the summed "EpiDur",
  // "SpellEpiDurValue", "CRITICALCAREDAYS" and "SpellReportingEpiDur"; true.
  //
  // An item copied from an episode that the episode does not hold (in
  // practice an optional "NEOCARE" the dominant episode was sent without) is
  // not created on the spell: grouping goes on, and a rule that reads it
  // finds it absent, as it would on the episode. A spell "Procedure" entry
  // without an origin episode never decides dominance. The spell's
  // "Procedure", "Diagnosis" and "UnbundledHRG" are created when absent; the
  // episodes are read without creating anything but "SpellReportFlag".
  bool Run(SpellRecord& spell) const;

 private:
  // The episode that reports the spell so far, the score it won by, and the
  // code that gave it (for the trace).
  struct Dominance {
    enum class By : uint8_t { kFirstEpisode, kTrauma, kProcedure, kDiagnosis };
    EpisodeRecord* episode = nullptr;
    int32_t score = -1;
    By by = By::kFirstEpisode;
    const std::string* code = nullptr;
    int32_t value = 0;
  };
  // Traces the dominant episode and what made it so.
  static void TraceDominance(const SpellRecord& spell, const EpisodeRecord& dominant,
                             const Dominance& dominance, const ReferenceList& procedures,
                             const ReferenceList& diagnoses);

  // The episode of the most dominant of the spell's `procedures`, when its
  // hierarchy value is above 2; otherwise none.
  Dominance DominanceByProcedure(const SpellRecord& spell,
                                 const std::vector<std::string>& procedures) const;
  // Appends the episodes' diagnoses to the spell's `diagnoses` in order, the
  // dominant episode's codes first; a diagnosis of higher hierarchy value
  // than the score so far makes its episode dominant (unless the score is
  // fixed). True when some episode lacks a coded diagnosis, so that the
  // "not coded" codes are to be blanked.
  bool AssembleDiagnoses(SpellRecord& spell, std::vector<std::string>& diagnoses,
                         Dominance& dominance) const;
  // Blanks repeats of the primary diagnosis and, when asked, the codes of
  // the "not coded" list.
  void BlankRepeatedDiagnoses(std::vector<std::string>& diagnoses, bool strip_non_coded) const;
  // The summed "EpiDur", "SpellEpiDurValue" and "CRITICALCAREDAYS" of the
  // episodes, and "SpellReportingEpiDur".
  static void SetDurationTotals(SpellRecord& spell);

  const ReferenceList* procedure_hierarchy_ = nullptr;
  const ReferenceList* diagnosis_hierarchy_ = nullptr;
  const ReferenceList* non_coded_ = nullptr;
};

}  // namespace casemix

#endif  // CASEMIX_APC_SPELL_GROUPING_STEP_H_
