// The HRG of a non-admitted consultation, by the first route that gives one:
// the procedure candidate "ProcHRG" ("P"), an assessment procedure of the
// "X62" family looked up in Core1 / "OPCS" ("P"), the default rules of
// Core5 / "Default" ("G"), or else the kind of attendance, first or
// follow-up and single- or multi-professional, "WF01A" to "WF02D" ("O").
// An episode that already has errors gets "UZ01Z" ("U").
//
// Holds non-owning pointers to the list "ProcHier" and two trigger maps of
// the reference database (valid until its next load) and to the caller's
// RuleContext, which must outlive it. Read-only after Prepare; one request
// at a time.
#ifndef CASEMIX_OTHERMODES_NAC_HRG_SELECTION_H_
#define CASEMIX_OTHERMODES_NAC_HRG_SELECTION_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/episode_record.h"
#include "records/item_slot.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"

namespace casemix {

class NACHrgSelection {
 public:
  static constexpr std::string_view kHierarchyList = "ProcHier";
  static constexpr std::string_view kProcedureChapter = "Core1";
  static constexpr std::string_view kProcedureField = "OPCS";
  static constexpr std::string_view kDefaultChapter = "Core5";
  static constexpr std::string_view kDefaultField = "Default";
  static constexpr std::string_view kDefaultValue = "0";
  // Procedure codes of assessments, and the two that make an attendance
  // multi-professional.
  static constexpr std::string_view kAssessmentPrefix = "X62";
  static constexpr std::string_view kMultiProfessional1 = "X622";
  static constexpr std::string_view kMultiProfessional2 = "X623";

  // Grouping method letters.
  static constexpr std::string_view kProcedureFlag = "P";
  static constexpr std::string_view kDefaultFlag = "G";
  static constexpr std::string_view kAttendanceFlag = "O";

  // Drops an earlier preparation, then finds "ProcHier", Core1 / "OPCS" and
  // Core5 / "Default" and keeps `rules`. False (and unprepared) when any is
  // missing.
  bool Prepare(const ReferenceDatabase& database, const RuleContext& rules);
  void Reset();

  bool prepared() const { return hierarchy_ != nullptr; }

  // Writes "HRG" and "GroupingMethodFlag" (and "HRG_ERROR" for an
  // assessment row whose error code begins with "UZ"); creates "ProcHRG",
  // "Procedure" and "FIRSTATT" when it reads them absent. False, writing
  // nothing, when unprepared; true otherwise. RuleError passes through.
  bool Run(EpisodeRecord& record) const;

  // The attendance HRG for `first_attendance` ("3", "4", "1", anything else).
  static std::string_view AttendanceHrg(std::string_view first_attendance,
                                        bool multi_professional);

  // The position of the "X62" code with the highest "ProcHier" value in
  // `codes`, the earlier of equal values; codes not in the list and values
  // below 0 never win. nullopt when none qualifies.
  static std::optional<size_t> FindAssessmentCode(
      const std::vector<std::string>& codes, const ReferenceList& hierarchy);

 private:
  bool RunAssessmentRoute(EpisodeRecord& record) const;
  bool RunDefaultRoute(EpisodeRecord& record) const;
  void RunAttendanceRoute(EpisodeRecord& record) const;

  const ReferenceList* hierarchy_ = nullptr;
  const TriggerMap* procedures_ = nullptr;
  const TriggerMap* defaults_ = nullptr;
  const RuleContext* rules_ = nullptr;
};

}  // namespace casemix

#endif  // CASEMIX_OTHERMODES_NAC_HRG_SELECTION_H_
