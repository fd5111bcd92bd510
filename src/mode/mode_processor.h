// The interface of one grouping mode, as the composition layer drives it,
// and the common ground of the modes that implement it.
//
// This is the header the modes include from above the records. A mode
// processor owns its prepared state (validators, rule contexts, steps) and
// its field lists, and keeps pointers into the ReferenceDatabase given to
// Prepare, valid until the next Prepare. One instance serves every request
// for its mode; requests run one at a time on it, so it is not thread-safe.
#ifndef CASEMIX_MODE_MODE_PROCESSOR_H_
#define CASEMIX_MODE_MODE_PROCESSOR_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mode/mode_info.h"
#include "mode/mode_needs.h"
#include "records/episode_record.h"

namespace casemix {

class ReferenceDatabase;

using FieldList = std::vector<std::string>;

class IModeProcessor {
 public:
  virtual ~IModeProcessor() = default;

  // Constants: the mode name the registry uses, and its description.
  virtual const char* GetName() const = 0;
  virtual const char* GetDescription() const = 0;

  // Fetches what the mode needs from `database`, rebuilds the validators and
  // fills the four field lists (each name once, however often it runs).
  // False when something the mode cannot do without is missing; the mode then
  // holds no pointers from an earlier preparation and its lists are empty.
  virtual bool Prepare(const ReferenceDatabase& database) = 0;

  // Groups `spell` in place: success flags, errors and output items. True
  // when the outputs are to be written; false only when the mode could not
  // run at all.
  virtual bool Process(SpellRecord& spell) = 0;

  virtual const FieldList& GetOutputSpellFields() const = 0;
  virtual const FieldList& GetOutputEpisodeFields() const = 0;
  virtual const FieldList& GetInputSpellFields() const = 0;
  virtual const FieldList& GetInputEpisodeFields() const = 0;

  virtual int32_t GetMaxEpisodes() const = 0;
  virtual bool GetHideSpellOutput() const = 0;

  // What Prepare fetches from the reference database, each once, in the
  // order it asks for them; constant for the mode.
  virtual const ModeNeeds& Needs() const = 0;
};

// The four field lists every mode owns, kept in one place.
struct ModeFieldLists {
  FieldList input_spell;
  FieldList input_episode;
  FieldList output_spell;
  FieldList output_episode;
};

// Common ground of the modes: the constants of the mode's row in the table
// of modes, and the field-list operations over one ModeFieldLists member.
class ModeProcessorBase : public IModeProcessor {
 public:
  explicit ModeProcessorBase(const ModeInfo& info) : info_(info) {}

  const char* GetName() const override { return info_.name; }
  const char* GetDescription() const override { return info_.description; }
  int32_t GetMaxEpisodes() const override { return info_.max_episodes; }
  bool GetHideSpellOutput() const override { return info_.hide_spell_output; }

  const FieldList& GetOutputSpellFields() const override { return fields_.output_spell; }
  const FieldList& GetOutputEpisodeFields() const override { return fields_.output_episode; }
  const FieldList& GetInputSpellFields() const override { return fields_.input_spell; }
  const FieldList& GetInputEpisodeFields() const override { return fields_.input_episode; }

  const ModeInfo& info() const { return info_; }

 protected:
  // The answer of a mode asked to process before a successful preparation:
  // clears the spell's success, adds the spell error (field "PLUGIN", the
  // row's not-prepared message) and returns false, touching no episode.
  bool RefuseUnprepared(SpellRecord& spell) const;

  ModeFieldLists fields_;

 private:
  ModeInfo info_;
};

// A mode whose prepared state is one object of type `Prepared` (default
// constructible). Prepare builds a fresh one and commits it, with the mode's
// field lists, only when it is complete; anything that fails or throws
// leaves the mode unprepared, holding nothing from this or an earlier
// preparation. Process checks for the prepared state in one place. The
// state lives on the heap, so steps in it may point at its other members.
template <typename Prepared>
class PreparedModeProcessor : public ModeProcessorBase {
 public:
  using ModeProcessorBase::ModeProcessorBase;

  bool Prepare(const ReferenceDatabase& database) final {
    prepared_.reset();
    fields_ = ModeFieldLists();
    auto fresh = std::make_unique<Prepared>();
    if (!Build(database, *fresh)) return false;
    ModeFieldLists fields = FieldLists();
    prepared_ = std::move(fresh);
    fields_ = std::move(fields);
    return true;
  }

  bool Process(SpellRecord& spell) final {
    if (prepared_ == nullptr) return ProcessUnprepared(spell);
    return Group(spell, *prepared_);
  }

  bool IsPrepared() const { return prepared_ != nullptr; }

 protected:
  // Fills `prepared` from `database`; false when something the mode cannot
  // do without is missing.
  virtual bool Build(const ReferenceDatabase& database, Prepared& prepared) const = 0;
  // Groups `spell` with the committed state: what Process does once prepared.
  virtual bool Group(SpellRecord& spell, const Prepared& prepared) const = 0;
  // The four lists a successful preparation publishes.
  virtual ModeFieldLists FieldLists() const = 0;
  // What a request meets before a successful preparation; by default the
  // not-prepared error of the mode's row.
  virtual bool ProcessUnprepared(SpellRecord& spell) const { return RefuseUnprepared(spell); }

  // The committed state, or null.
  const Prepared* prepared() const { return prepared_.get(); }

 private:
  std::unique_ptr<const Prepared> prepared_;
};

}  // namespace casemix

#endif  // CASEMIX_MODE_MODE_PROCESSOR_H_
