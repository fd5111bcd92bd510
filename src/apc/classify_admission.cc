/*
 * Derives an age type from the age, then admission types from the patient class and the admission
 * method. The two parts are independent: the age type is settled first and stays written even when
 * a missing class or method ends the run with false. Both parts read items of the record and write
 * their results back to it.
 */
#include "apc/classify_admission.h"

#include <optional>
#include <string>
#include <string_view>

#include "records/item_names.h"
#include "records/text_number.h"
#include "trace/trace_names.h"
#include "trace/trace_step.h"

namespace casemix {
namespace {

// The limit itself still counts as a child: age 18 gives "Child", 19 gives "Adult".
constexpr int32_t kAdultAbove = 18;
constexpr std::string_view kAdult = "Adult";
constexpr std::string_view kChild = "Child";

// Method codes of elective admissions begin with "1", emergency ones "2".
constexpr char kElectiveMethod = '1';
constexpr char kEmergencyMethod = '2';
constexpr std::string_view kOrdinaryAdmission = "1";

constexpr std::string_view kNonElective = "NON";
constexpr std::string_view kEmergency = "EMR";

// The elective admission type of a patient class; empty for other classes.
std::string_view ElectiveType(std::string_view patient_class) {
  if (patient_class == "1") return "ELE";
  if (patient_class == "2") return "DAY";
  if (patient_class == "3" || patient_class == "4") return "REG";
  return {};
}

}  // namespace

bool ClassifyAdmission::Run(EpisodeRecord& record) const {
  const std::string_view age = record.ItemOrEmpty(items::kPssAge);
  // An absent or empty age leaves the age type as it was, whereas an age that yields no number
  // blanks it.
  if (!age.empty()) {
    const std::optional<int32_t> years = LeadingInt32(age);
    if (!years) {
      record.SetItem(items::kAgeType, "");
    } else {
      record.SetItem(items::kAgeType, *years > kAdultAbove ? kAdult : kChild);
    }
  }

  // Copied: the assignments below write to the map these are read from.
  const std::string patient_class(record.ItemOrEmpty(items::kPssClasspat));
  const std::string method(record.ItemOrEmpty(items::kAdmimeth));
  // Besides ending the classification, this check makes the front() calls below valid, since they
  // need a non-empty method.
  if (patient_class.empty() || method.empty()) return false;

  if (method.front() == kElectiveMethod) {
    const std::string_view type = ElectiveType(patient_class);
    // An elective admission with a class outside "1" to "4" writes nothing here, so the item keeps
    // whatever it held.
    if (!type.empty()) record.SetItem(items::kAdmiType, type);
  } else {
    record.SetItem(items::kAdmiType, kNonElective);
  }
  // Class "1" with method "21" gives "NON" and "EMR"; class "2" with the same method gives "NON"
  // and an empty second item.
  const bool emergency = patient_class == kOrdinaryAdmission &&
                         method.front() == kEmergencyMethod;
  record.SetItem(items::kAdmiTypeNe, emergency ? kEmergency : "");
  if (TraceSink* trace = ActiveTrace()) {
    trace->Add(DecisionEvent(
        trace_decisions::kClassified, record.ItemOrEmpty(items::kAdmiType),
        "ADMIMETH " + method + (method.front() == kElectiveMethod ? " (elective)" : " (not elective)") +
            ", PSSCLASSPAT " + patient_class + (emergency ? "; an emergency ordinary admission" : "")));
  }
  return true;
}

}  // namespace casemix
