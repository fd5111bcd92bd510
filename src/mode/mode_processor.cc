/*
 * Gives the failing answer for a spell whose mode has no prepared state to group it.
 */
#include "mode/mode_processor.h"

#include "records/item_names.h"

namespace casemix {

bool ModeProcessorBase::RefuseUnprepared(SpellRecord& spell) const {
  spell.SetSuccess(false);
  spell.AddError(ErrorEntry::Custom(items::kPlugin, info_.not_prepared_message));
  return false;
}

}  // namespace casemix
