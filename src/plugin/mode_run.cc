#include "plugin/mode_run.h"

#include <exception>

#include "plugin/mode_table.h"
#include "plugin/request_handler.h"
#include "records/item_names.h"

namespace casemix {
namespace {

// Grouping was cut short: nothing it produced is trusted.
void MarkAborted(SpellRecord& spell, std::string_view message) noexcept {
  try {
    spell.AddError(ErrorEntry::Custom(items::kPlugin, message));
  } catch (...) {
    // Out of memory while reporting: the cleared flags still tell the story.
  }
  spell.success = false;
  for (EpisodeRecord& episode : spell.episodes) episode.success = false;
}

}  // namespace

bool RunMode(IModeProcessor* mode, SpellRecord& spell) {
  if (mode == nullptr) {
    try {
      spell.AddError(ErrorEntry::Custom(items::kPlugin, UnknownModeMessage()));
    } catch (...) {
    }
    return false;
  }
  try {
    if (mode->Process(spell)) return true;
    spell.AddError(ErrorEntry::Custom(items::kPlugin, kInternalErrorMessage));
    return false;
  } catch (const std::exception& error) {
    MarkAborted(spell, error.what());
  } catch (...) {
    MarkAborted(spell, kInternalErrorMessage);
  }
  return false;
}

}  // namespace casemix
