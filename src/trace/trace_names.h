// The names a trace gives its steps and decisions, each written once with
// the text the text form shows for it. The names are those of the JSON form
// ("Step" of a step event, "Decision" of a decision event), stable from one
// version of the trace to the next; docs/explain.md lists them.
//
// Constant data; safe from any thread.
#ifndef CASEMIX_TRACE_TRACE_NAMES_H_
#define CASEMIX_TRACE_TRACE_NAMES_H_

#include <string_view>

// X(constant, name, text) for every step.
#define CASEMIX_TRACE_STEPS(X)                                                                  \
  X(kInputChecks, "InputChecks", "input checks")                                                \
  X(kDurations, "Durations", "durations net of critical care, rehabilitation and palliative "   \
                             "care days")                                                       \
  X(kDiagnosisCc, "DiagnosisCC", "diagnoses the complication rules read (DiagnosisCC)")        \
  X(kCombination, "Combination", "procedure combinations")                                      \
  X(kUnbundling, "Unbundling", "unbundled HRGs")                                                \
  X(kPalliativeCare, "PalliativeCare", "specialist palliative care")                            \
  X(kTraumaChapter, "TraumaChapter", "trauma chapter (Core4)")                                  \
  X(kBurnsChapter, "BurnsChapter", "burns chapter (Core7, Core3)")                              \
  X(kProcedureChapter, "ProcedureChapter", "procedure chapter (Core1 / OPCS)")                  \
  X(kExceptionChapter, "ExceptionChapter", "global exception chapter (Core5)")                  \
  X(kDiagnosisChapter, "DiagnosisChapter", "diagnosis chapter (Core1 / ICD)")                   \
  X(kChooseHrg, "ChooseHrg", "choice of the HRG among the candidates")                          \
  X(kPbc, "Pbc", "PBC category (PBC1 / ICD)")                                                   \
  X(kEpisodeOutcome, "EpisodeOutcome", "outcome of the episode")                                \
  X(kSpellChecks, "SpellChecks", "spell checks")                                                \
  X(kSpellOutputs, "SpellOutputs", "spell items from the one episode")                          \
  X(kSpellProcedures, "SpellProcedures", "spell procedure list")                                \
  X(kSpellGrouping, "SpellGrouping", "dominant episode and spell items")                        \
  X(kRepeatedErrors, "RepeatedErrors", "coding errors the episodes report already")             \
  X(kAdmissionClassification, "AdmissionClassification", "admission classification")           \
  X(kBp, "Bp", "BP code (ABP1 / HRG7)")                                                         \
  X(kSpellOutcome, "SpellOutcome", "outcome of the spell")                                      \
  X(kAccDays, "AccDays", "organ support days (ACCDays)")                                        \
  X(kUnitFunction, "UnitFunction", "unit function (ACC1 / ACC_CCUF)")                           \
  X(kCriticalCareDays, "CriticalCareDays", "length of the period and the consistency flag")     \
  X(kActivityCodes, "ActivityCodes", "activity codes of the day")                               \
  X(kDischargeMethod, "DischargeMethod", "discharge method of the day")                         \
  X(kWeightBand, "WeightBand", "weight band")                                                   \
  X(kDayHrg, "DayHrg", "HRG of the day")                                                        \
  X(kArrivedCodes, "ArrivedCodes", "procedures as they arrived (ProcedureOld)")                 \
  X(kHrgSelection, "HrgSelection", "choice of the HRG")                                         \
  X(kAlternativeHrg, "AlternativeHrg", "alternative HRG (Core6 / MAINSPEF)")                    \
  X(kPairs, "Pairs", "investigation and treatment pairs (EM / Combination)")                    \
  X(kPatientGroup, "PatientGroup", "patient group (EM / AEPatGroup)")                           \
  X(kVirusMarkers, "VirusMarkers", "blood-borne virus markers (RenalBBV)")                      \
  X(kModality, "Modality", "renal modality (Renal / RenalMod)")

// X(constant, name, text) for every decision.
#define CASEMIX_TRACE_DECISIONS(X)                                                          \
  X(kNetDuration, "NetDuration", "net duration")                                            \
  X(kLeftOut, "LeftOut", "left out")                                                        \
  X(kCombined, "Combined", "combined")                                                      \
  X(kDeleted, "Deleted", "codes used up")                                                   \
  X(kUnbundled, "Unbundled", "unbundled HRG")                                               \
  X(kPalliativeHrg, "PalliativeHrg", "palliative care HRG")                                 \
  X(kDominantProcedure, "DominantProcedure", "dominant procedure")                          \
  X(kDominantTraumaProcedure, "DominantTraumaProcedure", "dominant trauma procedure")       \
  X(kCandidate, "Candidate", "candidate")                                                   \
  X(kChosenHrg, "ChosenHrg", "HRG")                                                         \
  X(kCategory, "Category", "category")                                                      \
  X(kGrouped, "Grouped", "grouped")                                                         \
  X(kFailed, "Failed", "failed")                                                            \
  X(kDominantEpisode, "DominantEpisode", "dominant episode")                                \
  X(kClassified, "Classified", "classified")                                                \
  X(kBpCode, "BpCode", "BP code")                                                           \
  X(kDays, "Days", "days")                                                                  \
  X(kFlagged, "Flagged", "flagged")                                                         \
  X(kDominantCode, "DominantCode", "dominant activity code")                                \
  X(kCodeAdded, "CodeAdded", "activity code added")                                         \
  X(kCodeBlanked, "CodeBlanked", "activity code blanked")                                   \
  X(kLongRun, "LongRun", "long run")                                                        \
  X(kRoute, "Route", "route")                                                               \
  X(kPairKept, "PairKept", "pair kept")                                                     \
  X(kReplaced, "Replaced", "replaced")                                                      \
  X(kNotReplaced, "NotReplaced", "not replaced")                                            \
  X(kDefaulted, "Defaulted", "defaulted")

namespace casemix {

namespace trace_steps {
#define CASEMIX_TRACE_NAME_CONSTANT(constant, name, text) \
  inline constexpr std::string_view constant = name;
CASEMIX_TRACE_STEPS(CASEMIX_TRACE_NAME_CONSTANT)
}  // namespace trace_steps

namespace trace_decisions {
CASEMIX_TRACE_DECISIONS(CASEMIX_TRACE_NAME_CONSTANT)
#undef CASEMIX_TRACE_NAME_CONSTANT
}  // namespace trace_decisions

// The text of step or decision `name`; `name` itself when it is neither.
std::string_view StepText(std::string_view name);
std::string_view DecisionText(std::string_view name);

}  // namespace casemix

#endif  // CASEMIX_TRACE_TRACE_NAMES_H_
