// The specialist palliative care unbundled HRG of a non-admitted
// consultation, found from the treatment specialty in USPC2 / "TRETSPEF".
// Unlike admitted care there is no fallback trigger.
//
// Holds a non-owning pointer to one trigger map of the reference database
// (valid until its next load) and to the caller's RuleContext, which must
// outlive it. Read-only after Prepare; one request at a time.
#ifndef CASEMIX_OTHERMODES_NAC_PALLIATIVE_CARE_STEP_H_
#define CASEMIX_OTHERMODES_NAC_PALLIATIVE_CARE_STEP_H_

#include <string_view>

#include "records/episode_record.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"

namespace casemix {

class NACPalliativeCareStep {
 public:
  static constexpr std::string_view kChapter = "USPC2";
  static constexpr std::string_view kTriggerField = "TRETSPEF";
  // The tables' HRG for "no unbundled HRG applies".

  // Drops an earlier preparation, then finds USPC2 / "TRETSPEF" and keeps
  // `rules`. False (and unprepared) when the map is missing.
  bool Prepare(const ReferenceDatabase& database, const RuleContext& rules);
  void Reset();

  bool prepared() const { return map_ != nullptr; }

  // Looks up "TRETSPEF" (created empty when absent); a passing row whose HRG
  // is not "UZ99" appends HRG "*" day count ("SPCDAYS" when present, not
  // empty and not "0", else "1") to "UnbundledHRG". False only when
  // unprepared. RuleError passes through.
  bool Run(EpisodeRecord& record) const;

 private:
  const TriggerMap* map_ = nullptr;
  const RuleContext* rules_ = nullptr;
};

}  // namespace casemix

#endif  // CASEMIX_OTHERMODES_NAC_PALLIATIVE_CARE_STEP_H_
