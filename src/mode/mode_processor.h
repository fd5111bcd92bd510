// The interface of one grouping mode, as the processor drives it.
//
// This is the one header of the plug-in layer that the modes include. A mode
// processor owns its validators, rule context, steps and field lists, and
// keeps pointers into the ReferenceDatabase given to Prepare, valid until the
// next Prepare. One instance serves every request for its mode; requests run
// one at a time on it, so it is not thread-safe.
#ifndef CASEMIX_MODE_MODE_PROCESSOR_H_
#define CASEMIX_MODE_MODE_PROCESSOR_H_

#include <cstdint>
#include <string>
#include <vector>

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
  // holds no pointers from an earlier preparation.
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
};

// The four field lists every mode owns, kept in one place.
struct ModeFieldLists {
  FieldList input_spell;
  FieldList input_episode;
  FieldList output_spell;
  FieldList output_episode;

  void Clear() {
    input_spell.clear();
    input_episode.clear();
    output_spell.clear();
    output_episode.clear();
  }
};


// Common ground of the seven modes: the field-list operations over one
// ModeFieldLists member. A mode fills `fields_` at the end of its Prepare
// (clearing it first) and clears it when preparation fails.
class ModeProcessorBase : public IModeProcessor {
 public:
  const FieldList& GetOutputSpellFields() const override { return fields_.output_spell; }
  const FieldList& GetOutputEpisodeFields() const override { return fields_.output_episode; }
  const FieldList& GetInputSpellFields() const override { return fields_.input_spell; }
  const FieldList& GetInputEpisodeFields() const override { return fields_.input_episode; }

 protected:
  ModeFieldLists fields_;
};

}  // namespace casemix

#endif  // CASEMIX_MODE_MODE_PROCESSOR_H_
