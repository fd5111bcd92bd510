// The approach and site code lists that code deletion consults.
//
// Approach and site codes qualify the procedure code before them (an
// operative approach, a body site) and travel with it when it is deleted.
// Holds non-owning pointers to the "Approach" and "Site" lists of the
// reference database it was prepared with; they stay valid until the next
// load of that database. Read-only after Prepare, so one instance may be read
// by any number of steps of one request at a time.
#ifndef CASEMIX_APC_APPROACH_SITE_LISTS_H_
#define CASEMIX_APC_APPROACH_SITE_LISTS_H_

#include <string_view>

#include "refdata/reference_database.h"
#include "refdata/reference_types.h"

namespace casemix {

class ApproachSiteLists {
 public:
  // The reference lists of approach and site codes, by name.
  static constexpr std::string_view kApproachListName = "Approach";
  static constexpr std::string_view kSiteListName = "Site";

  // Drops the lists of an earlier preparation, then fetches "Approach" and
  // "Site". False when either is missing; the instance is then unprepared
  // and holds neither.
  bool Prepare(const ReferenceDatabase& database);
  // For tests and tools that build lists by hand; prepared when both are set.
  void SetLists(const ReferenceList* approach, const ReferenceList* site);

  bool prepared() const { return approach_ != nullptr && site_ != nullptr; }

  // True when either list holds `code`, whatever its value. Unlike the
  // supplementary test of rule evaluation, the empty text is never an
  // approach or site code here: a deleted code is not taken along with the
  // code before it. False when unprepared.
  bool IsApproachOrSite(std::string_view code) const;

 private:
  const ReferenceList* approach_ = nullptr;
  const ReferenceList* site_ = nullptr;
};

}  // namespace casemix

#endif  // CASEMIX_APC_APPROACH_SITE_LISTS_H_
