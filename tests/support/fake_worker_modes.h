// Worker modes for driving the batch grouper without reference data: a
// mode "FAKE" whose answer depends only on each episode's input, so any
// mix-up of records or of their order shows in the outputs.
//
// Each WorkerModes owns its modes; the grouper makes one per worker thread.
#ifndef CASEMIX_TESTS_SUPPORT_FAKE_WORKER_MODES_H_
#define CASEMIX_TESTS_SUPPORT_FAKE_WORKER_MODES_H_

#include <memory>
#include <stdexcept>
#include <string>

#include "batch/worker_modes.h"
#include "support/fake_mode.h"
#include "records/item_names.h"

namespace casemix::test {

// "FAKE": every episode with a non-empty "Age" groups to "H" + Age and the
// spell to "S" + its episode count; a blank "Age" is an "is blank" error
// (the episode gets "UZ01Z"). "Age" "throw" makes the mode throw, "Age"
// "false" makes it answer false, and "Age" "none" succeeds without an HRG. Spell output fields: "HRG"; episode output
// fields: "HRG", "Diagnosis".
// "NOSPELL": the same without spell output fields.
//
// `revised`: the modes of a next reference set, in which an Age that is a
// multiple of 7 groups to "R" + Age instead (and its spell to "R" + count).
inline bool MultipleOfSeven(const std::string& digits) {
  unsigned rest = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    rest = (rest * 10 + static_cast<unsigned>(c - '0')) % 7;
  }
  return !digits.empty() && rest == 0;
}

inline void SetUpFakeMode(FakeMode& mode, bool spell_outputs, bool revised = false) {
  if (spell_outputs) mode.fields().output_spell = {"HRG"};
  mode.fields().output_episode = {"HRG", "Diagnosis"};
  mode.OnProcess([revised](SpellRecord& spell) {
    spell.success = true;
    bool moved = false;
    for (EpisodeRecord& episode : spell.episodes) {
      const std::string age(episode.ItemOrEmpty(items::kAge));
      if (age == "throw") throw std::runtime_error("fake failure");
      if (age == "false") return false;
      if (age == "none") {
        episode.success = true;
        continue;
      }
      if (age.empty()) {
        episode.AddError(ErrorEntry::Coded(items::kAge, "", kIsBlank, Section::kEpisode));
        episode.SetItem(items::kHrg, "UZ01Z");
        spell.success = false;
        continue;
      }
      const bool move = revised && MultipleOfSeven(age);
      moved = moved || move;
      episode.SetItem(items::kHrg, (move ? "R" : "H") + age);
      episode.success = true;
    }
    spell.SetItem(items::kHrg, (moved ? "R" : "S") + std::to_string(spell.episodes.size()));
    return true;
  });
}

class FakeWorkerModes : public batch::WorkerModes {
 public:
  explicit FakeWorkerModes(bool revised = false)
      : fake_("FAKE", "Fake mode", 99, false), no_spell_("NOSPELL", "Fake mode", 1, true) {
    SetUpFakeMode(fake_, true, revised);
    SetUpFakeMode(no_spell_, false, revised);
    registry_.Register(&fake_);
    registry_.Register(&no_spell_);
  }
  const ModeRegistry& registry() const override { return registry_; }

 private:
  FakeMode fake_;
  FakeMode no_spell_;
  ModeRegistry registry_;
};

inline batch::WorkerModesFactory FakeModes(bool revised = false) {
  return [revised] { return std::make_unique<FakeWorkerModes>(revised); };
}

}  // namespace casemix::test

#endif  // CASEMIX_TESTS_SUPPORT_FAKE_WORKER_MODES_H_
