// Decides which procedure codes a matched rule used up, so that later steps
// do not count them again.
//
// A match consumes the code it was triggered at, the approach and site codes
// that travel with it and the codes its rule conditions on "Procedure"
// referred to. Consumed codes are set to the empty text, never removed, so
// every later position ("GateTriggerPos") keeps its meaning.
//
// Holds a non-owning pointer to the caller's ApproachSiteLists, which must
// outlive it (the steps keep both for as long as they stay prepared). Keeps
// no state of its own; safe to use from one request at a time.
#ifndef CASEMIX_APC_CODE_DELETE_LOGIC_H_
#define CASEMIX_APC_CODE_DELETE_LOGIC_H_

#include <cstdint>
#include <string>
#include <vector>

#include <boost/dynamic_bitset.hpp>

#include "apc/approach_site_lists.h"
#include "refdata/reference_types.h"
#include "trace/trace.h"

namespace casemix {

// One bit per position of the procedure list being worked on, 0-based.
using DeletionMask = boost::dynamic_bitset<>;

// Whether codes that follow a matched code are taken on their position
// alone (kOn, unbundling) or only when the condition's list holds them too
// (kOff, combinations).
enum class FollowOn { kOff, kOn };

class CodeDeleteLogic {
 public:
  explicit CodeDeleteLogic(const ApproachSiteLists& lists) : lists_(&lists) {}

  // Sets in `mask` the positions that `rule` refers to for the code at
  // `trigger_position` (0-based). Only conditions whose item is exactly
  // "Procedure" are examined, and a condition without a list marks nothing.
  // Kinds that have no deletion meaning (the DGVP kinds, True, the sums) and
  // AllDataItemInList mark nothing. Bits are set only for positions that
  // exist in both `codes` and `mask`. Nothing is marked for a null rule or
  // unprepared lists. Never changes `codes`.
  void Mark(int32_t trigger_position, const Rule* rule,
            const std::vector<std::string>& codes, DeletionMask& mask,
            FollowOn follow_on) const;

  // Consumes a passing trigger match at `trigger_position`: the codes the
  // gate rule and the row's rule refer to (follow-on mode), the trigger code
  // itself and the approach and site codes after it (deleted codes in that
  // run are passed over) all become empty texts. Does nothing when the
  // lists are unprepared.
  void ConsumeTrigger(int32_t trigger_position, const GateGroup& group,
                      const TriggerRow& row,
                      std::vector<std::string>& codes) const;

 private:
  void MarkCondition(int32_t trigger_position, const RuleCondition& condition,
                     const std::vector<std::string>& codes, DeletionMask& mask,
                     FollowOn follow_on) const;
  void MarkInList(const RuleCondition& condition,
                  const std::vector<std::string>& codes, DeletionMask& mask,
                  FollowOn follow_on) const;
  void MarkNested(const RuleCondition& condition,
                  const std::vector<std::string>& codes, DeletionMask& mask,
                  FollowOn follow_on) const;
  void MarkRelative(int32_t trigger_position, const RuleCondition& condition,
                    const std::vector<std::string>& codes, DeletionMask& mask,
                    FollowOn follow_on) const;
  void MarkNext(int32_t trigger_position, const RuleCondition& condition,
                const std::vector<std::string>& codes, DeletionMask& mask,
                FollowOn follow_on) const;

  const ApproachSiteLists* lists_;
};

// Sets every code whose bit is set in `mask` to the empty text.
void BlankMarkedCodes(const DeletionMask& mask, std::vector<std::string>& codes);

// Traces the positions set in `after` but not in `before` as codes used up,
// `because` and by `row` (a rule condition's row, when not null).
void TraceMarked(TraceSink& sink, const DeletionMask& before, const DeletionMask& after,
                 const std::vector<std::string>& codes, std::string_view because,
                 const TableRow* row);

}  // namespace casemix

#endif  // CASEMIX_APC_CODE_DELETE_LOGIC_H_
