#include "apc/choose_hrg.h"

#include <array>
#include <string>
#include <string_view>

#include "apc/chapter_support.h"
#include "records/group_codes.h"
#include "records/item_names.h"
#include "trace/trace_names.h"
#include "trace/trace_step.h"

namespace casemix {
namespace {

struct Candidate {
  ItemName item;
  std::string_view method_flag;
};

// In order of precedence.
constexpr std::array<Candidate, 4> kChapterCandidates = {{
    {items::kTraumaHrg, "M"},
    {items::kBurnHrg, "B"},
    {items::kProcHrg, "P"},
    {items::kExceptHrg, "G"},
}};
constexpr Candidate kDiagnosisCandidate = {items::kDiagHrg, "D"};

// The candidate to take, or null when a chapter-U candidate refuses them
// all or none is present.
const Candidate* Choose(const EpisodeRecord& record) {
  if (InChapterU(record.ItemOrEmpty(kDiagnosisCandidate.item))) return nullptr;
  for (const Candidate& candidate : kChapterCandidates) {
    if (InChapterU(record.ItemOrEmpty(candidate.item))) return nullptr;
  }
  for (const Candidate& candidate : kChapterCandidates) {
    if (!record.ItemOrEmpty(candidate.item).empty()) return &candidate;
  }
  if (!record.ItemOrEmpty(kDiagnosisCandidate.item).empty()) {
    return &kDiagnosisCandidate;
  }
  return nullptr;
}

// Why `chosen` (null: none) is the record's HRG, with every candidate the
// chapters left.
void TraceChoice(TraceSink& sink, const EpisodeRecord& record, const Candidate* chosen) {
  std::string because;
  if (!record.errors.empty()) {
    because = "the record has errors";
  } else if (chosen != nullptr) {
    because = std::string(chosen->item.text()) +
              ": trauma beats burns, burns beat procedures, procedures beat the global "
              "exception, the diagnosis is the fallback";
  } else {
    for (const Candidate* candidate : {&kDiagnosisCandidate, &kChapterCandidates[0],
                                       &kChapterCandidates[1], &kChapterCandidates[2],
                                       &kChapterCandidates[3]}) {
      if (InChapterU(record.ItemOrEmpty(candidate->item))) {
        because = std::string(candidate->item.text()) + " " +
                  std::string(record.ItemOrEmpty(candidate->item)) + " lies in chapter U";
        break;
      }
    }
    if (because.empty()) because = "no chapter gave a candidate";
  }
  TraceEvent event = DecisionEvent(
      trace_decisions::kChosenHrg,
      chosen != nullptr ? record.ItemOrEmpty(chosen->item) : codes::kErrorHrg, because);
  event.Text(items::kGroupingMethodFlag.text(),
             chosen != nullptr ? chosen->method_flag : codes::kErrorMethodFlag);
  for (const Candidate& candidate : kChapterCandidates) {
    if (const std::string* value = record.FindItem(candidate.item)) {
      event.Text(candidate.item.text(), *value);
    }
  }
  if (const std::string* value = record.FindItem(kDiagnosisCandidate.item)) {
    event.Text(kDiagnosisCandidate.item.text(), *value);
  }
  sink.Add(std::move(event));
}

}  // namespace

bool ChooseHrg::Run(EpisodeRecord& record) const {
  const Candidate* chosen = record.errors.empty() ? Choose(record) : nullptr;
  if (TraceSink* trace = ActiveTrace()) TraceChoice(*trace, record, chosen);
  if (chosen == nullptr) {
    // No step writes "HRG" before this one, so an "HRG" already here came
    // with the request; kept, it would be answered as the group of a record
    // that nothing grouped.
    record.SetItem(items::kHrg, codes::kErrorHrg);
    record.SetItem(items::kGroupingMethodFlag, codes::kErrorMethodFlag);
    return true;
  }
  // Copied: the item is read from the map the assignment writes to.
  const std::string hrg(record.ItemOrEmpty(chosen->item));
  record.SetItem(items::kHrg, hrg);
  record.SetItem(items::kGroupingMethodFlag, chosen->method_flag);
  return true;
}

}  // namespace casemix
