// Unbundled groups found from procedure codes and the treatment specialty:
// assessments, chemotherapy, drugs, radiology, radiotherapy, rehabilitation
// and renal care that are paid apart from the episode's core HRG.
//
// Each procedure code is tried against group A (Uassess, UChem1, UChem2,
// UDrugs, URad) and then group B (URadiot1, URadiot2, Urehab, URenal); each
// group gives a code at most one HRG, appended to "UnbundledHRG", and the
// code with what the match used up is deleted so that the core chapters do
// not group it again. The optional UNPCC chapter is looked up once by
// "TRETSPEF".
//
// The free functions below apply one match at one position and are shared
// with the non-admitted mode, whose single chapter list reports UZ05/UZ06
// for every chapter and has no UNPCC lookup.
//
// UnbundlingStep holds non-owning pointers to trigger maps of the reference
// database (valid until its next load) and to the caller's RuleContext and
// ApproachSiteLists, which must outlive it. Read-only after Prepare; one
// request at a time.
#ifndef CASEMIX_APC_UNBUNDLING_STEP_H_
#define CASEMIX_APC_UNBUNDLING_STEP_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apc/approach_site_lists.h"
#include "records/episode_record.h"
#include "refdata/reference_database.h"
#include "refdata/reference_types.h"
#include "rules/rule_context.h"

namespace casemix {

namespace unbundled {

// Chapters of unbundled groups, by name.
inline constexpr std::string_view kUassess = "Uassess";
inline constexpr std::string_view kUChem1 = "UChem1";
inline constexpr std::string_view kUChem2 = "UChem2";
inline constexpr std::string_view kUDrugs = "UDrugs";
inline constexpr std::string_view kURad = "URad";
inline constexpr std::string_view kURadiot1 = "URadiot1";
inline constexpr std::string_view kURadiot2 = "URadiot2";
inline constexpr std::string_view kUrehab = "Urehab";
inline constexpr std::string_view kURenal = "URenal";
inline constexpr std::string_view kUnpcc = "UNPCC";

inline constexpr std::array<std::string_view, 5> kGroupA = {
    kUassess, kUChem1, kUChem2, kUDrugs, kURad};
inline constexpr std::array<std::string_view, 4> kGroupB = {
    kURadiot1, kURadiot2, kUrehab, kURenal};

// Trigger fields: procedure codes, and the treatment specialty of UNPCC.
inline constexpr std::string_view kOpcsField = "OPCS";
inline constexpr std::string_view kTretSpefField = "TRETSPEF";

// The HRG that fails the record when a match produces it.

}  // namespace unbundled

// A chapter of unbundled groups looked up by procedure code. `map` points
// into the reference database.
struct UnbundlingChapter {
  std::string_view name;
  const TriggerMap* map = nullptr;
};

// Whether the UZ05/UZ06 error code of an "UZ01Z" row becomes an error entry.
enum class ProcedureErrors { kIgnore, kReport };

// What trying one procedure code gave.
enum class UnbundlingOutcome {
  kNoMatch,  // no chapter had a passing row (or the code was empty)
  kMatched,  // an unbundled HRG was appended
  kFailed,   // the match produced "UZ01Z"
};

// `chapter` with its "OPCS" trigger map; false when the database lacks it.
bool FindProcedureChapter(const ReferenceDatabase& database,
                          std::string_view chapter, UnbundlingChapter& found);

// The day count of an unbundled entry: the text of `item` when it is
// present, not empty and not exactly "0", otherwise "1". Never creates.
std::string UnbundledDayCount(const EpisodeRecord& record,
                              std::string_view item);

// Applies a passing match for the code at `position` of "Procedure":
// appends the HRG ("UZ01Z", with the UZ05/UZ06 error when `errors` says so;
// Urehab with "*" and the rehabilitation day count), appends a code holding
// "+" to "ProcedureOld", and consumes the code and what the match used up
// when `lists` is prepared. kFailed for "UZ01Z", kMatched otherwise.
UnbundlingOutcome ApplyUnbundledMatch(EpisodeRecord& record,
                                      const ApproachSiteLists& lists,
                                      std::string_view chapter,
                                      int32_t position,
                                      const TriggerSelection& match,
                                      ProcedureErrors errors);

// Tries the code now at `position` of "Procedure" against `chapters` in
// order (DGVP off) and applies the first passing match; no further chapter
// is tried. An empty code (or a position outside the list) finds nothing.
// The caller sets the gate items first. RuleError passes through.
UnbundlingOutcome UnbundleProcedure(EpisodeRecord& record,
                                    const RuleContext& rules,
                                    const ApproachSiteLists& lists,
                                    const std::vector<UnbundlingChapter>& chapters,
                                    int32_t position, ProcedureErrors errors);

class UnbundlingStep {
 public:
  // Drops an earlier preparation, then finds the "OPCS" trigger maps of
  // groups A and B and, when chapter UNPCC exists, its "TRETSPEF" map, and
  // keeps the caller's `rules` and `lists`. False (and unprepared) when a
  // group chapter or its "OPCS" field is missing, or UNPCC exists without
  // "TRETSPEF". `lists` may be unprepared: matches then delete nothing.
  bool Prepare(const ReferenceDatabase& database, const RuleContext& rules,
               const ApproachSiteLists& lists);

  bool prepared() const { return prepared_; }
  bool has_unpcc() const { return unpcc_ != nullptr; }

  // Appends the unbundled HRGs of the record. False when unprepared or when
  // an unbundled HRG "UZ01Z" was produced; true otherwise. Creates
  // "Procedure" (and "TRETSPEF" when UNPCC is in use) when absent.
  // RuleError passes through.
  bool Run(EpisodeRecord& record) const;

 private:
  // false when the UNPCC row's HRG is "UZ01Z".
  bool LookUpUnpcc(EpisodeRecord& record) const;

  bool prepared_ = false;
  // Every trigger value of the group A and B chapters: a code outside it
  // finds nothing in any of them, so one lookup replaces one per chapter.
  FlatTextSet listed_codes_;
  std::vector<UnbundlingChapter> group_a_;
  const TriggerMap* unpcc_ = nullptr;
  std::vector<UnbundlingChapter> group_b_;
  const RuleContext* rules_ = nullptr;
  const ApproachSiteLists* lists_ = nullptr;
};

}  // namespace casemix

#endif  // CASEMIX_APC_UNBUNDLING_STEP_H_
