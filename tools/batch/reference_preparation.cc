/*
 * Loads the tables of a folder into a fresh PreparedReference and records each stage's failures
 * there; a failed load or fingerprint check ends the work before the stages that depend on it.
 */
#include "batch/reference_preparation.h"

#include <exception>

#include "batch/fingerprint_check.h"
#include "plugin/mode_set.h"

namespace casemix::batch {

void PrepareReference(const std::string& folder, std::string_view key, PreparedReference& out) {
  out = PreparedReference();
  std::string joined = folder;
  if (joined.empty() || joined.back() != '/') joined.push_back('/');
  bool opened = false;
  try {
    opened = out.database.Load(joined, key);
  } catch (const std::exception& error) {
    out.broken_reference = error.what();
  }
  for (size_t i = 0; i < kTableCount; ++i) {
    const auto table = static_cast<TableId>(i);
    const TableReport& report = out.database.Report(table);
    // Tables after a broken reference were never attempted; the broken one
    // is reported by its message.
    if (report.stop == TableReport::Stop::kBrokenReference) break;
    if (!report.opened) out.unopened_tables.emplace_back(TableFileName(table));
  }
  if (!opened || !out.broken_reference.empty()) return;
  if (!CheckFolderFingerprint(joined, out.database.fingerprint(), out.fingerprint_problems)) return;

  ModeSet modes;
  // Preparing the whole set at once gives only a yes or no. After a no, each mode is prepared
  // singly to collect the names of those that fail, and one that throws counts as failed, so the
  // loop still reaches the rest.
  if (modes.Prepare(out.database)) return;
  for (const auto& [name, mode] : modes.registry().modes()) {
    bool prepared = false;
    try {
      prepared = mode->Prepare(out.database);
    } catch (const std::exception&) {
      prepared = false;
    }
    if (!prepared) out.unprepared_modes.push_back(name);
  }
}

}  // namespace casemix::batch
