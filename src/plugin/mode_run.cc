#include "plugin/mode_run.h"

#include <exception>

#include "plugin/mode_table.h"
#include "plugin/request_handler.h"
#include "records/item_names.h"
#include "trace/trace_step.h"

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

bool Lists(const FieldList& fields, std::string_view name) {
  for (const std::string& field : fields) {
    if (field == name) return true;
  }
  return false;
}

// The records' outcomes: the spell's "HRG" read from the record its outputs
// come from, as the response writes it.
void AddOutcomes(TraceSink& sink, const IModeProcessor* mode, bool ok, const SpellRecord& spell) {
  const bool spell_hrg = ok && mode != nullptr && spell.output_record != nullptr &&
                         Lists(mode->GetOutputSpellFields(), items::kHrg);
  const bool episode_hrg = ok && mode != nullptr && Lists(mode->GetOutputEpisodeFields(), items::kHrg);
  AddOutcome(sink, spell, 0, spell_hrg ? spell.output_record->FindItem(items::kHrg) : nullptr);
  for (size_t e = 0; e < spell.episodes.size(); ++e) {
    const EpisodeRecord& episode = spell.episodes[e];
    AddOutcome(sink, episode, e + 1, episode_hrg ? episode.FindItem(items::kHrg) : nullptr);
  }
}

}  // namespace

bool RunMode(IModeProcessor* mode, SpellRecord& spell, TraceSink* trace) {
  if (trace == nullptr) return RunMode(mode, spell);
  const uint32_t depth = trace->depth();
  bool ok = false;
  {
    const ScopedTrace active(trace);
    ok = RunMode(mode, spell);
  }
  // Cut short by an exception, the steps may have left the sink below.
  trace->Reset(depth);
  try {
    AddOutcomes(*trace, mode, ok, spell);
  } catch (...) {
    // Out of memory while tracing: the trace ends short, the answer stands.
  }
  return ok;
}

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
