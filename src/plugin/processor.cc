#include "plugin/processor.h"

#include <exception>
#include <string>

#include "plugin/request_handler.h"
#include "plugin/schema_writer.h"
#include "refdata/table_key.h"

namespace casemix {

int32_t Processor::Process(int32_t /*unused*/, const char* request,
                           char* output, uint64_t capacity) {
  return HandleRequest(registry_, request, output, capacity);
}

int32_t Processor::GetSchema(char* output, uint64_t capacity) {
  return WriteSchema(registry_, output, capacity);
}

bool Processor::Prepare(const char* folder) {
  if (folder == nullptr) return false;
  return PrepareWithKey(folder, CurrentTableKey());
}

bool Processor::PrepareWithKey(std::string_view folder, std::string_view key) {
  // Load beside the tables in use: a folder that fails to load, or a broken
  // table (which throws), leaves the current tables and modes untouched.
  ReferenceDatabase fresh;
  if (!fresh.Load(std::string(folder), key)) return false;
  database_ = std::move(fresh);

  IModeProcessor* const registration_order[] = {&renal_, &nac_, &apc_, &ncc_,
                                                &acc_,   &em_,  &pcc_};
  for (IModeProcessor* mode : registration_order) registry_.Register(mode);

  // Every mode is prepared against the new tables, even after one fails, so
  // none keeps pointers into the tables just replaced.
  bool all_prepared = true;
  for (const auto& [name, mode] : registry_.modes()) {
    bool prepared = false;
    try {
      prepared = mode->Prepare(database_);
    } catch (const std::exception&) {
      prepared = false;
    }
    all_prepared = prepared && all_prepared;
  }
  return all_prepared;
}

}  // namespace casemix
