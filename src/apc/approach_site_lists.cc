/*
 * Resolves the two named code lists once and then answers membership by looking in both, with
 * either list missing counting as no preparation at all.
 */
#include "apc/approach_site_lists.h"

namespace casemix {

bool ApproachSiteLists::Prepare(const ReferenceDatabase& database) {
  approach_ = nullptr;
  site_ = nullptr;
  const ReferenceList* approach = database.FindList(kApproachListName);
  const ReferenceList* site = database.FindList(kSiteListName);
  // The members are assigned only past this check, so one missing list leaves both null.
  if (approach == nullptr || site == nullptr) return false;
  approach_ = approach;
  site_ = site;
  return true;
}

void ApproachSiteLists::SetLists(const ReferenceList* approach,
                                 const ReferenceList* site) {
  approach_ = approach;
  site_ = site;
}

bool ApproachSiteLists::IsApproachOrSite(std::string_view code) const {
  if (!prepared() || code.empty()) return false;
  return approach_->Contains(code) || site_->Contains(code);
}

}  // namespace casemix
