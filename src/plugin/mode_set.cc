/*
 * Turns table rows into mode processors, which enter the registry only when Prepare runs.
 */
#include "plugin/mode_set.h"

#include <exception>

namespace casemix {

ModeSet::ModeSet(const ModeRows& rows) : rows_(rows) {
  modes_.reserve(rows.size());
  for (const ModeRow& row : rows) modes_.push_back(row.make(row.info));
}

bool ModeSet::Prepare(const ReferenceDatabase& database) {
  for (const std::unique_ptr<IModeProcessor>& mode : modes_) registry_.Register(mode.get());

  preparations_.clear();
  bool all_prepared = true;
  for (const auto& [name, mode] : registry_.modes()) {
    ModePreparation& outcome = preparations_.emplace_back();
    outcome.name = name;
    try {
      outcome.prepared = mode->Prepare(database);
    } catch (const std::exception& error) {
      // The flag keeps its default of false, so a mode that throws counts as failed and the loop
      // goes on to the next one.
      outcome.error = error.what();
    }
    all_prepared = outcome.prepared && all_prepared;
  }
  return all_prepared;
}

}  // namespace casemix
