/*
 * Merges the episodes of a spell into spell-level lists and items and decides which episode
 * reports the spell. AssembleSpellProcedures has to run before SpellGroupingStep::Run, since Run
 * ranks the spell's procedures through procedure_origins and does not fill them itself. Run then
 * passes one Dominance value through the stages: procedures set it, trauma in the first episode
 * overrides it, and diagnoses may raise it while its score is below kFixedScore. Origins and
 * Dominance hold raw pointers into spell.episodes, so that container must not be reallocated or
 * reordered in between.
 */
#include "apc/spell_grouping_step.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "apc/reporting_duration.h"
#include "records/item_names.h"
#include "records/text_number.h"
#include "rules/trace_rows.h"
#include "trace/trace_names.h"
#include "trace/trace_step.h"

namespace casemix {
namespace {

constexpr std::string_view kEpisodeSeparator = "|";

// Items the spell takes from one of its episodes, under the same name.
constexpr ItemName kFromFirst[] = {items::kAdmimeth, items::kAdmisorc};
// CLASSPAT is taken from the dominant episode, and SetDurationTotals reads it back from the spell,
// so this copy has to come before the totals.
constexpr ItemName kFromDominant[] = {
    items::kAge,      items::kSex,      items::kClasspat,
    items::kMainSpef, items::kTretSpef, items::kNeocare};
constexpr ItemName kFromLast[] = {items::kDismeth, items::kDisdest};

// Copies `from_name` of `from` to `to_name` of `to` when `from` holds it;
// otherwise `to` is left as it is.
void CopyItem(const EpisodeRecord& from, ItemName from_name,
              EpisodeRecord& to, ItemName to_name) {
  // An item that is present but empty is copied too and replaces the spell's value; an absent one
  // changes nothing.
  if (const std::string* value = from.FindItem(from_name)) {
    to.SetItem(to_name, *value);
  }
}

bool AnyInList(const std::vector<std::string>& codes,
               const ReferenceList& list) {
  for (const std::string& code : codes) {
    if (list.Contains(code)) return true;
  }
  return false;
}

}  // namespace

// Procedures and origins grow in step, one origin per entry. Episodes with the codes [A, "", "",
// B, ""] and [C] give A, "", B, "|", C, where the first four entries belong to episode one and C
// to episode two. The function appends without clearing, so a second call on the same spell would
// add the episodes' codes again.
void AssembleSpellProcedures(SpellRecord& spell) {
  std::vector<std::string>& procedures = spell.GetList(items::kProcedure);
  std::vector<std::string>& procedures_old = spell.GetList(items::kProcedureOld);
  std::vector<EpisodeRecord*>& origins = spell.procedure_origins;
  // Entries sent with the request at spell level came from no episode.
  origins.resize(procedures.size(), nullptr);

  const size_t count = spell.episodes.size();
  // At most every code, a blank before each and a separator per episode.
  size_t codes_total = 0;
  size_t old_total = 0;
  for (const EpisodeRecord& episode : spell.episodes) {
    if (const auto* codes = episode.FindList(items::kProcedure)) codes_total += codes->size();
    if (const auto* codes = episode.FindList(items::kProcedureOld)) old_total += codes->size();
  }
  procedures.reserve(procedures.size() + 2 * codes_total + count);
  origins.reserve(origins.size() + 2 * codes_total + count);
  procedures_old.reserve(procedures_old.size() + old_total);
  for (size_t e = 0; e < count; ++e) {
    EpisodeRecord& episode = spell.episodes[e];
    if (const std::vector<std::string>* codes =
            episode.FindList(items::kProcedure)) {
      // Declared inside the episode loop, so blanks at the end of one episode are dropped and do
      // not turn into a blank before the next episode's first code.
      bool pending = false;
      for (const std::string& code : *codes) {
        if (code.empty()) {
          pending = true;
          continue;
        }
        if (pending) {
          procedures.emplace_back();
          origins.push_back(&episode);
          pending = false;
        }
        procedures.push_back(code);
        origins.push_back(&episode);
      }
    }
    // Written even when the episode has no procedures, so n episodes always add n - 1 separators.
    // The separator's origin is the episode before it.
    if (e + 1 < count) {
      procedures.emplace_back(kEpisodeSeparator);
      origins.push_back(&episode);
    }
    if (const std::vector<std::string>* old_codes =
            episode.FindList(items::kProcedureOld)) {
      procedures_old.insert(procedures_old.end(), old_codes->begin(),
                            old_codes->end());
    }
  }
}

bool SpellGroupingStep::Prepare(const ReferenceDatabase& database) {
  // Passing nulls first makes the step unprepared before the database is searched.
  SetLists(nullptr, nullptr, nullptr);
  SetLists(database.FindList(kProcedureHierarchyList),
           database.FindList(kDiagnosisHierarchyList),
           database.FindList(kNonCodedList));
  return prepared();
}

void SpellGroupingStep::SetLists(const ReferenceList* procedure_hierarchy,
                                 const ReferenceList* diagnosis_hierarchy,
                                 const ReferenceList* non_coded) {
  // All three or none, so that prepared() speaks for every list.
  if (procedure_hierarchy == nullptr || diagnosis_hierarchy == nullptr ||
      non_coded == nullptr) {
    procedure_hierarchy_ = diagnosis_hierarchy_ = non_coded_ = nullptr;
    return;
  }
  procedure_hierarchy_ = procedure_hierarchy;
  diagnosis_hierarchy_ = diagnosis_hierarchy;
  non_coded_ = non_coded;
}

// Finds the highest hierarchy value among entries that have an origin. The comparison is strict,
// so the earliest entry wins a tie: values 3, 5, 5 choose the second entry. A best value of 2 or
// less returns an empty Dominance and leaves the choice to the diagnoses. The returned code points
// into `procedures`, which must stay unchanged while the result is in use.
SpellGroupingStep::Dominance SpellGroupingStep::DominanceByProcedure(
    const SpellRecord& spell, const std::vector<std::string>& procedures) const {
  // The episode of the most dominant procedure decides, but only above 2.
  EpisodeRecord* candidate = nullptr;
  const std::string* code = nullptr;
  int32_t best = -1;
  // The shorter length bounds the loop, so entries without a matching origin slot are ignored
  // instead of being read past the end.
  const size_t positions = std::min(procedures.size(), spell.procedure_origins.size());
  for (size_t i = 0; i < positions; ++i) {
    EpisodeRecord* origin = spell.procedure_origins[i];
    if (origin == nullptr) continue;
    const int32_t* value = procedure_hierarchy_->Find(procedures[i]);
    if (value != nullptr && *value > best) {
      candidate = origin;
      code = &procedures[i];
      best = *value;
    }
  }
  if (best > 2 && candidate != nullptr) {
    // The score becomes kFixedScore so that AssembleDiagnoses cannot overturn the choice; the real
    // hierarchy value is kept in `value` for the trace.
    return Dominance{candidate, kFixedScore, Dominance::By::kProcedure, code, best};
  }
  return Dominance{};
}

// Builds the list and settles dominance in one pass. If the first codes of three episodes have the
// values 3, 1 and 5 and no score is fixed, episode one goes in, episode two is appended, and
// episode three takes over and is inserted in front, giving the order 3, 1, 2. An episode already
// chosen by procedure or trauma is likewise put in front when its turn comes.
bool SpellGroupingStep::AssembleDiagnoses(SpellRecord& spell, std::vector<std::string>& diagnoses,
                                          Dominance& dominance) const {
  diagnoses.reserve(30);
  bool strip_non_coded = false;
  for (EpisodeRecord& episode : spell.episodes) {
    const std::vector<std::string>* codes = std::as_const(episode).FindList(items::kDiagnosis);
    const bool no_codes = codes == nullptr || codes->empty();
    if (no_codes) {
      // An empty entry holds the primary position when the list has nothing yet. If the first
      // episode has no codes and the second has [X] without becoming dominant, the result is ["",
      // X]. If the second does become dominant, its block goes in front of the blank.
      if (diagnoses.empty()) diagnoses.emplace_back();
    } else {
      if (dominance.score < kFixedScore) {
        const int32_t* value = diagnosis_hierarchy_->Find(codes->front());
        // The score starts at -1, so a value of 0 can win. An equal value does not displace the
        // earlier episode.
        if (value != nullptr && *value > dominance.score) {
          dominance = Dominance{&episode, *value, Dominance::By::kDiagnosis, &codes->front(),
                                *value};
        }
      }
      // Decided as we go: an episode that was dominant when visited keeps
      // its block at the front even if a later one overtakes it.
      if (dominance.episode == &episode) {
        diagnoses.insert(diagnoses.begin(), codes->begin(), codes->end());
      } else {
        diagnoses.insert(diagnoses.end(), codes->begin(), codes->end());
      }
    }
    // The flag is set as soon as one episode has no codes, or has codes of which none is in
    // non_coded_. It stays false only when each episode holds at least one code from that list.
    if (!strip_non_coded && (no_codes || !AnyInList(*codes, *non_coded_))) {
      strip_non_coded = true;
    }
  }
  return strip_non_coded;
}

void SpellGroupingStep::BlankRepeatedDiagnoses(std::vector<std::string>& diagnoses,
                                               bool strip_non_coded) const {
  // Entries are blanked, never removed: a repeat of the primary code, and,
  // when some episode lacked a coded diagnosis, every "not coded" code.
  for (size_t i = 0; i < diagnoses.size(); ++i) {
    std::string& code = diagnoses[i];
    // Positions are kept, so [A, B, A] becomes [A, B, ""], while a repeat of a code other than the
    // first, as in [A, B, B], stays. When the first entry is itself cleared by the branch below,
    // later entries are compared with "", but repeats of the cleared code are in the same list and
    // are cleared there as well.
    if (i > 0 && code == diagnoses.front()) {
      code.clear();
    } else if (strip_non_coded && non_coded_->Contains(code)) {
      code.clear();
    }
  }
}

// Needs the spell's CLASSPAT to be in place already. Two episodes of zero days with classification
// "1" give an EpiDur of "0" but a reporting duration of "1".
void SpellGroupingStep::SetDurationTotals(SpellRecord& spell) {
  int64_t duration = 0;
  int64_t duration_value = 0;
  int64_t critical_care_days = 0;
  for (const EpisodeRecord& episode : spell.episodes) {
    duration = SaturatingAdd(duration, LeadingInteger(episode.ItemOrEmpty(items::kEpiDur)));
    duration_value =
        SaturatingAdd(duration_value, LeadingInteger(episode.ItemOrEmpty(items::kEpiDurValue)));
    critical_care_days = SaturatingAdd(
        critical_care_days, LeadingInteger(episode.ItemOrEmpty(items::kCriticalCareDays)));
  }
  const std::string duration_text = DecimalText(duration);
  spell.SetItem(items::kEpiDur, duration_text);
  spell.SetItem(items::kSpellEpiDurValue, DecimalText(duration_value));
  spell.SetItem(items::kCriticalCareDays, DecimalText(critical_care_days));
  // ReportingDuration may return a view of duration_text, so that string has to outlive this call.
  spell.SetItem(items::kSpellReportingEpiDur,
                ReportingDuration(duration_text, duration, spell.ItemOrEmpty(items::kClasspat)));
}

// Call only while a trace is active, because ActiveTrace() is dereferenced without a test.
void SpellGroupingStep::TraceDominance(const SpellRecord& spell, const EpisodeRecord& dominant,
                                       const Dominance& dominance,
                                       const ReferenceList& procedures,
                                       const ReferenceList& diagnoses) {
  size_t number = 1;
  for (size_t e = 0; e < spell.episodes.size(); ++e) {
    // Matches by address, so `dominant` must be an element of spell.episodes and not a copy. The
    // number reported counts from 1.
    if (&spell.episodes[e] == &dominant) number = e + 1;
  }
  std::string because;
  TableRow entry;
  // A null episode means that no stage decided and Run fell back to the first one. `code` is
  // dereferenced just for the procedure and diagnosis cases, the two that set it.
  switch (dominance.episode == nullptr ? Dominance::By::kFirstEpisode : dominance.by) {
    case Dominance::By::kTrauma:
      because = "the first episode has a trauma HRG, which outranks everything";
      break;
    case Dominance::By::kProcedure:
      because = "it holds " + *dominance.code + ", the procedure of the highest ProcHier value (" +
                std::to_string(dominance.value) + ", above 2)";
      entry = ListEntryRow(procedures, *dominance.code);
      break;
    case Dominance::By::kDiagnosis:
      because = "its primary diagnosis " + *dominance.code +
                " has the highest DiagHier value (" + std::to_string(dominance.value) +
                "; no procedure above 2 decided)";
      entry = ListEntryRow(diagnoses, *dominance.code);
      break;
    case Dominance::By::kFirstEpisode:
      because = "no trauma HRG, procedure above 2 or primary diagnosis in DiagHier decided";
      break;
  }
  TraceEvent event =
      DecisionEvent(trace_decisions::kDominantEpisode, std::to_string(number), because);
  event.Number(trace_fields::kEpisode, static_cast<int64_t>(number));
  event.Entry(std::move(entry));
  ActiveTrace()->Add(std::move(event));
}

bool SpellGroupingStep::Run(SpellRecord& spell) const {
  if (!prepared()) return false;
  if (spell.episodes.empty()) {
    spell.AddError(ErrorEntry::Custom(kZeroEpisodeField, kZeroEpisodeMessage));
    return false;
  }
  const std::vector<std::string>& procedures = spell.GetList(items::kProcedure);
  std::vector<std::string>& diagnoses = spell.GetList(items::kDiagnosis);
  std::vector<std::string>& unbundled = spell.GetList(items::kUnbundledHrg);
  EpisodeRecord& first = spell.episodes.front();
  // In a spell with one episode this is the same object as `first`.
  const EpisodeRecord& last = spell.episodes.back();

  // Procedures go first because a result above 2 carries the fixed score, which AssembleDiagnoses
  // respects later.
  Dominance dominance = DominanceByProcedure(spell, procedures);
  for (ItemName name : kFromFirst) CopyItem(first, name, spell, name);
  CopyItem(first, items::kClasspat, spell, items::kPssClasspat);
  CopyItem(first, items::kAge, spell, items::kPssAge);
  // Trauma in the first episode outranks any procedure.
  if (!first.ItemOrEmpty(items::kTraumaHrg).empty()) {
    // Replaces the procedure result completely and carries the same fixed score, so the diagnosis
    // stage cannot change it.
    dominance = Dominance{&first, kFixedScore, Dominance::By::kTrauma, nullptr, 0};
  }

  // Entries the spell already had stay in front, followed by those of the episodes in order.
  for (const EpisodeRecord& episode : spell.episodes) {
    if (const std::vector<std::string>* entries = episode.FindList(items::kUnbundledHrg)) {
      unbundled.insert(unbundled.end(), entries->begin(), entries->end());
    }
  }
  const bool strip_non_coded = AssembleDiagnoses(spell, diagnoses, dominance);

  EpisodeRecord& dominant = dominance.episode == nullptr ? first : *dominance.episode;
  if (__builtin_expect(ActiveTrace() != nullptr, 0)) {
    TraceDominance(spell, dominant, dominance, *procedure_hierarchy_, *diagnosis_hierarchy_);
  }
  // Only the chosen episode is touched; a flag that another episode already carries is not
  // cleared.
  dominant.SetItem(items::kSpellReportFlag, "1");
  for (ItemName name : kFromDominant) CopyItem(dominant, name, spell, name);
  if (const std::vector<std::string>* codes = dominant.FindList(items::kDiagnosis)) {
    if (!codes->empty()) {
      // Taken from the episode's own list, which BlankRepeatedDiagnoses does not alter. Codes [A,
      // B] give PDiag A and SDiag B; a single code leaves SDiag unset.
      spell.SetItemIfAbsent(items::kPDiag, (*codes)[0]);
      if (codes->size() >= 2) spell.SetItemIfAbsent(items::kSDiag, (*codes)[1]);
    }
  }
  for (ItemName name : kFromLast) CopyItem(last, name, spell, name);

  BlankRepeatedDiagnoses(diagnoses, strip_non_coded);
  // Must follow the copies from the dominant episode, since the reporting duration depends on the
  // spell's CLASSPAT.
  SetDurationTotals(spell);
  return true;
}

}  // namespace casemix
