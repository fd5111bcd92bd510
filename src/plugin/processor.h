// The one processor behind the exports: the reference database, the mode
// registry and the seven mode processors, owned by value.
//
// Created on first use by the exports and destroyed when the library is
// unloaded. Not thread-safe: the host makes one call at a time. The
// operations here may throw; the exports wrap them in one guard.
#ifndef CASEMIX_PLUGIN_PROCESSOR_H_
#define CASEMIX_PLUGIN_PROCESSOR_H_

#include <cstdint>
#include <string_view>

#include "casemix/plugin.h"
#include "plugin/mode_set.h"
#include "plugin/preparation_report.h"
#include "refdata/reference_database.h"

namespace casemix {

class Processor : public IProcessor {
 public:
  Processor() = default;
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;
  ~Processor() override = default;

  int32_t Process(int32_t unused, const char* request, char* output,
                  uint64_t capacity) override;
  int32_t GetSchema(char* output, uint64_t capacity) override;
  bool Prepare(const char* folder) override;

  // Groups `request` as Process does and answers the response with the
  // trace of the grouping (CS_Explain): `level` 0 for the decisions, 1 for
  // every condition evaluated; another level writes nothing and returns 0.
  int32_t Explain(const char* request, char* output, uint64_t capacity, int32_t level);

  // Preparation with an explicit key (the exports use the current setting).
  // Loads into a fresh database and puts it in place only when every table
  // opened without a broken reference; otherwise the current tables and
  // modes stay as they were and false is returned. Either way the checks of
  // the folder and the modes' outcome become the preparation report.
  bool PrepareWithKey(std::string_view folder, std::string_view key);

  // Writes the report of the last preparation (plugin/preparation_report.h)
  // with the ResponseBuffer's rules; returns its count.
  int32_t GetPreparationReport(char* output, uint64_t capacity) const;

  const ModeRegistry& registry() const { return modes_.registry(); }
  const ReferenceDatabase& database() const { return database_; }
  const PreparationReport& preparation_report() const { return report_; }

 private:
  // The database first, then the registry and the seven modes (inside the
  // mode set, in their fixed order); destruction runs the other way.
  ReferenceDatabase database_;
  ModeSet modes_;
  PreparationReport report_;
};

}  // namespace casemix

#endif  // CASEMIX_PLUGIN_PROCESSOR_H_
