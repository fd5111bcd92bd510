// A mode processor whose behaviour a test sets, for driving the request
// path and the schema writer without reference data.
#ifndef CASEMIX_TESTS_SUPPORT_FAKE_MODE_H_
#define CASEMIX_TESTS_SUPPORT_FAKE_MODE_H_

#include <functional>
#include <string>
#include <utility>

#include "mode/mode_processor.h"

namespace casemix::test {

// Answers each interface call from stored values: the constructor fixes the name, description,
// episode limit and hide flag, while the field lists and the Process behaviour start empty and are
// set afterwards through fields() and OnProcess().
class FakeMode : public IModeProcessor {
 public:
  FakeMode(std::string name, std::string description, int32_t max_episodes, bool hide)
      : name_(std::move(name)),
        description_(std::move(description)),
        max_episodes_(max_episodes),
        hide_(hide) {}

  // The pointer is into name_'s own buffer, so it must not be used after this object is gone.
  const char* GetName() const override { return name_.c_str(); }
  const char* GetDescription() const override { return description_.c_str(); }
  int32_t GetMaxEpisodes() const override { return max_episodes_; }
  bool GetHideSpellOutput() const override { return hide_; }
  bool Prepare(const ReferenceDatabase&) override { return true; }
  // With no callback set, succeeds and leaves the spell untouched; otherwise the callback's
  // answer, or its exception, reaches the caller unchanged.
  bool Process(SpellRecord& spell) override { return process_ ? process_(spell) : true; }
  const ModeNeeds& Needs() const override { return needs_; }

  const FieldList& GetOutputSpellFields() const override { return fields_.output_spell; }
  const FieldList& GetOutputEpisodeFields() const override { return fields_.output_episode; }
  const FieldList& GetInputSpellFields() const override { return fields_.input_spell; }
  const FieldList& GetInputEpisodeFields() const override { return fields_.input_episode; }

  // Hands out the same object the four getters above refer to, so later edits show through
  // references already returned.
  ModeFieldLists& fields() { return fields_; }
  void OnProcess(std::function<bool(SpellRecord&)> process) { process_ = std::move(process); }

 private:
  std::string name_;
  std::string description_;
  int32_t max_episodes_;
  bool hide_;
  ModeFieldLists fields_;
  ModeNeeds needs_;
  std::function<bool(SpellRecord&)> process_;
};

}  // namespace casemix::test

#endif  // CASEMIX_TESTS_SUPPORT_FAKE_MODE_H_
