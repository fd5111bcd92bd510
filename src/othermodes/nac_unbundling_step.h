// The procedure-driven unbundling of non-admitted consultations: each
// procedure code is tried against one list of unbundled-group chapters
// (Uassess, UChem1, UChem2, UDrugs, URad, URadiot1, URadiot2, Urehab,
// URenal) and the first chapter with a passing row gives the code its one
// unbundled HRG. Unlike admitted care there is no second chapter group and
// no UNPCC lookup, and an "UZ01Z" row reports its UZ05/UZ06 whatever the
// chapter. Applying a match is the admitted care routine, shared.
//
// Holds non-owning pointers to trigger maps of the reference database
// (valid until its next load) and to the caller's RuleContext and
// ApproachSiteLists, which must outlive it. Read-only after Prepare; one
// request at a time.
#ifndef CASEMIX_OTHERMODES_NAC_UNBUNDLING_STEP_H_
#define CASEMIX_OTHERMODES_NAC_UNBUNDLING_STEP_H_

#include <array>
#include <string_view>
#include <vector>

#include "apc/approach_site_lists.h"
#include "apc/unbundling_step.h"
#include "records/episode_record.h"
#include "refdata/flat_text_map.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"

namespace casemix {

class NACUnbundlingStep {
 public:
  // The chapters, in the order a code tries them.
  static constexpr std::array<std::string_view, 9> kChapters = {
      unbundled::kUassess,  unbundled::kUChem1,   unbundled::kUChem2,
      unbundled::kUDrugs,   unbundled::kURad,     unbundled::kURadiot1,
      unbundled::kURadiot2, unbundled::kUrehab,   unbundled::kURenal};

  // Drops an earlier preparation, then finds the "OPCS" trigger map of every
  // chapter and keeps the caller's `rules` and `lists`. False (and
  // unprepared) when any chapter or its "OPCS" field is missing. `lists` may
  // be unprepared: matches then delete nothing.
  bool Prepare(const ReferenceDatabase& database, const RuleContext& rules,
               const ApproachSiteLists& lists);
  void Reset();

  bool prepared() const { return !chapters_.empty(); }

  // Walks "Procedure" (created empty when absent) with "GateTriggerField"
  // "Procedure" and "GateTriggerPos" at each non-empty code, appending to
  // "UnbundledHRG". False when unprepared (nothing is done) or when a match
  // produced "UZ01Z"; true otherwise, also for an empty list. RuleError
  // passes through.
  bool Run(EpisodeRecord& record) const;

 private:
  std::vector<UnbundlingChapter> chapters_;
  // Every code any chapter files rows under, gathered at preparation: a
  // code in none of them costs one lookup instead of nine.
  FlatTextSet listed_codes_;
  const RuleContext* rules_ = nullptr;
  const ApproachSiteLists* lists_ = nullptr;
};

}  // namespace casemix

#endif  // CASEMIX_OTHERMODES_NAC_UNBUNDLING_STEP_H_
