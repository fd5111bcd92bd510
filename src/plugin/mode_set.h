// One set of the seven mode processors and the registry that names them.
//
// The plug-in's Processor owns one; a program that groups in parallel owns
// one per worker over one shared, read-only ReferenceDatabase (mode
// processors keep working state while they process, so a set serves one
// request at a time). The modes point into the database they were prepared
// with, which must outlive the set or be followed by a new Prepare.
#ifndef CASEMIX_PLUGIN_MODE_SET_H_
#define CASEMIX_PLUGIN_MODE_SET_H_

#include "apc/apc_processor.h"
#include "criticalcare/acc_processor.h"
#include "criticalcare/ncc_processor.h"
#include "criticalcare/pcc_processor.h"
#include "othermodes/em_processor.h"
#include "othermodes/nac_processor.h"
#include "othermodes/renal_processor.h"
#include "mode/mode_registry.h"

namespace casemix {

class ModeSet {
 public:
  ModeSet() = default;
  ModeSet(const ModeSet&) = delete;
  ModeSet& operator=(const ModeSet&) = delete;

  // Registers every mode (an existing name keeps its entry) and prepares each
  // against `database`, in the registry's order, even after one fails.
  // True when every mode prepared.
  bool Prepare(const ReferenceDatabase& database);

  const ModeRegistry& registry() const { return registry_; }
  ModeRegistry& mutable_registry() { return registry_; }

 private:
  // Members in this order: construction runs down the list, destruction up.
  ModeRegistry registry_;
  RenalProcessor renal_;
  NCCProcessor ncc_;
  NACProcessor nac_;
  ACCProcessor acc_;
  APCProcessor apc_;
  EMProcessor em_;
  PCCProcessor pcc_;
};

}  // namespace casemix

#endif  // CASEMIX_PLUGIN_MODE_SET_H_
