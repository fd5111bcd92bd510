#include "plugin/processor.h"

#include <string>

#include "plugin/request_handler.h"
#include "plugin/schema_writer.h"
#include "refdata/table_key.h"

namespace casemix {

int32_t Processor::Process(int32_t /*unused*/, const char* request,
                           char* output, uint64_t capacity) {
  return HandleRequest(modes_.registry(), request, output, capacity);
}

int32_t Processor::GetSchema(char* output, uint64_t capacity) {
  return WriteSchema(modes_.registry(), output, capacity);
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
  return modes_.Prepare(database_);
}

}  // namespace casemix
