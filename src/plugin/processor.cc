/*
 * Answers requests, explanations and the schema from one mode set, whose modes point into the one
 * database held beside it. A preparation loads and checks a second database, moves it over the
 * first and then prepares the modes again on it. Its findings replace the stored report, which can
 * be read afterwards. No lock is taken here, so a preparation must not overlap other calls on the
 * same object.
 */
#include "plugin/processor.h"

#include <exception>
#include <string>
#include <utility>

#include "plugin/reference_check.h"
#include "plugin/request_handler.h"
#include "plugin/schema_writer.h"
#include "refdata/table_key.h"

namespace casemix {

int32_t Processor::Process(int32_t /*unused*/, const char* request,
                           char* output, uint64_t capacity) {
  return HandleRequest(modes_.registry(), request, output, capacity);
}

int32_t Processor::Explain(const char* request, char* output, uint64_t capacity,
                           int32_t level) {
  // Any other level, such as 2, answers 0 with the output left unwritten.
  if (level != 0 && level != 1) return 0;
  return ExplainRequest(modes_.registry(), request, output, capacity,
                        level == 1 ? TraceLevel::kAll : TraceLevel::kDecisions);
}

int32_t Processor::GetSchema(char* output, uint64_t capacity) {
  return WriteSchema(modes_.registry(), output, capacity);
}

bool Processor::Prepare(const char* folder) {
  if (folder == nullptr) {
    // A whole new report, so no checks or modes of an earlier preparation remain in it; the tables
    // stay in place.
    report_ = PreparationReport();
    report_.attempted = true;
    report_.failure = "no folder given";
    return false;
  }
  return PrepareWithKey(folder, CurrentTableKey());
}

bool Processor::PrepareWithKey(std::string_view folder, std::string_view key) {
  PreparationReport report;
  report.attempted = true;
  try {
    // Load beside the tables in use: a folder that fails to load, or a
    // broken table, leaves the current tables and modes untouched.
    ReferenceDatabase fresh;
    bool opened = false;
    std::string load_error;
    try {
      opened = fresh.Load(std::string(folder), key);
    } catch (const ReferenceDataError& error) {
      load_error = error.what();
    }
    report.check = CheckLoadedReference(folder, key, fresh, load_error);
    // For example, "ref" would give "refValidationLists.csv.enc".
    if (!opened && load_error.empty() && !folder.empty() && folder.back() != '/') {
      report.failure = "the folder text does not end with a separator; the table file names are "
                       "appended to it as it stands";
    }
    // Problems found by the check alone do not stop the swap; they are only reported.
    if (opened && load_error.empty()) {
      database_ = std::move(fresh);
      // If a mode fails here, the new tables still stay.
      report.prepared = modes_.Prepare(database_);
      report.modes = modes_.preparations();
    }
  } catch (const std::exception& error) {
    // Copying the mode outcomes can throw after this was set to true.
    report.prepared = false;
    report.failure = std::string("preparation failed: ") + error.what();
    report_ = std::move(report);
    throw;
  }
  report_ = std::move(report);
  return report_.prepared;
}

int32_t Processor::GetPreparationReport(char* output, uint64_t capacity) const {
  return WritePreparationReport(report_, output, capacity);
}

}  // namespace casemix
