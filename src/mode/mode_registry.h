// Mode name -> mode processor, ordered by name, exact and case-sensitive.
// Holds non-owning pointers to the processor's own mode objects.
#ifndef CASEMIX_MODE_MODE_REGISTRY_H_
#define CASEMIX_MODE_MODE_REGISTRY_H_

#include <map>
#include <string>
#include <string_view>

#include "mode/mode_processor.h"

namespace casemix {

class ModeRegistry {
 public:
  using Map = std::map<std::string, IModeProcessor*, std::less<>>;

  // Adds (mode->GetName(), mode); an existing name keeps its entry.
  void Register(IModeProcessor* mode) { modes_.emplace(mode->GetName(), mode); }

  // The mode registered under exactly `name`, or null.
  IModeProcessor* Find(std::string_view name) const {
    auto it = modes_.find(name);
    return it == modes_.end() ? nullptr : it->second;
  }

  const Map& modes() const { return modes_; }
  size_t size() const { return modes_.size(); }

 private:
  Map modes_;
};

}  // namespace casemix

#endif  // CASEMIX_MODE_MODE_REGISTRY_H_
