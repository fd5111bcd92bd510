// The specialist palliative care unbundled HRG, found from the treatment
// specialty (USPC1) or, failing that, from the fixed trigger "SPC3" (USPC3).
//
// Holds non-owning pointers to two trigger maps of the reference database
// (valid until its next load) and to the caller's RuleContext and
// ApproachSiteLists, which must outlive it. Read-only after Prepare; one
// request at a time.
#ifndef CASEMIX_APC_PALLIATIVE_CARE_STEP_H_
#define CASEMIX_APC_PALLIATIVE_CARE_STEP_H_

#include <string_view>

#include "apc/approach_site_lists.h"
#include "records/episode_record.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"

namespace casemix {

class PalliativeCareStep {
 public:
  static constexpr std::string_view kTreatmentChapter = "USPC1";
  static constexpr std::string_view kTreatmentField = "TRETSPEF";
  static constexpr std::string_view kFallbackChapter = "USPC3";
  static constexpr std::string_view kFallbackField = "SPC";
  static constexpr std::string_view kFallbackValue = "SPC3";
  // The tables' HRG for "no unbundled HRG applies".

  // Drops an earlier preparation, then finds USPC1 / "TRETSPEF" and
  // USPC3 / "SPC" and keeps the caller's `rules` and `lists`. False (and
  // unprepared) when a map is missing or `lists` is not prepared.
  bool Prepare(const ReferenceDatabase& database, const RuleContext& rules,
               const ApproachSiteLists& lists);

  bool prepared() const { return treatment_ != nullptr; }

  // Appends HRG "*" day count ("SPCDAYS", or "1") to "UnbundledHRG" from the
  // first passing row of USPC1 by "TRETSPEF" (created empty when absent),
  // or else of USPC3 by "SPC3"; a "UZ99" row appends nothing, and one from
  // USPC1 still keeps USPC3 from being consulted. False only when
  // unprepared. RuleError passes through.
  bool Run(EpisodeRecord& record) const;

 private:
  const TriggerMap* treatment_ = nullptr;
  const TriggerMap* fallback_ = nullptr;
  const RuleContext* rules_ = nullptr;
  const ApproachSiteLists* lists_ = nullptr;
};

}  // namespace casemix

#endif  // CASEMIX_APC_PALLIATIVE_CARE_STEP_H_
