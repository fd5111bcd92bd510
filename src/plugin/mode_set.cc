#include "plugin/mode_set.h"

#include <exception>

namespace casemix {

bool ModeSet::Prepare(const ReferenceDatabase& database) {
  IModeProcessor* const registration_order[] = {&renal_, &nac_, &apc_, &ncc_,
                                                &acc_,   &em_,  &pcc_};
  for (IModeProcessor* mode : registration_order) registry_.Register(mode);

  // Every mode is prepared, even after one fails, so none keeps pointers
  // into tables that are being replaced.
  bool all_prepared = true;
  for (const auto& [name, mode] : registry_.modes()) {
    bool prepared = false;
    try {
      prepared = mode->Prepare(database);
    } catch (const std::exception&) {
      prepared = false;
    }
    all_prepared = prepared && all_prepared;
  }
  return all_prepared;
}

}  // namespace casemix
