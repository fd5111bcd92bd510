#include "apc/build_diagnosis_cc.h"

#include <string>
#include <string_view>
#include <vector>

#include "records/item_names.h"
#include "trace/trace_names.h"
#include "trace/trace_step.h"

namespace casemix {
namespace {

// A secondary code that adds nothing to the primary one: its unspecified
// ".9" form, or a repeat of it.
bool RestatesPrimary(std::string_view code, std::string_view primary) {
  if (code.size() < 4) return false;
  if (code.substr(0, 3) != primary.substr(0, 3)) return false;
  return code[3] == '9' || code == primary;
}

}  // namespace

bool BuildDiagnosisCC::Run(EpisodeRecord& record) const {
  // Both lists live in one ordered map, whose insertions leave references
  // to other entries valid.
  const std::vector<std::string>& diagnoses = record.GetList(items::kDiagnosis);
  std::vector<std::string>& cc = record.GetList(items::kDiagnosisCc);
  cc.reserve(cc.size() + diagnoses.size());
  TraceSink* const trace = ActiveTrace();
  for (size_t i = 0; i < diagnoses.size(); ++i) {
    if (i > 0 && RestatesPrimary(diagnoses[i], diagnoses[0])) {
      if (__builtin_expect(trace != nullptr, 0)) {
        TraceEvent event = DecisionEvent(
            trace_decisions::kLeftOut, diagnoses[i],
            "restates the primary diagnosis " + diagnoses[0] +
                " (the same code, or its first three characters followed by 9)");
        event.Number(trace_fields::kPosition, static_cast<int64_t>(i));
        trace->Add(std::move(event));
      }
      continue;
    }
    cc.push_back(diagnoses[i]);
  }
  return true;
}

}  // namespace casemix
