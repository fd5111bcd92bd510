// The table reader and loaders on raw file bytes, as a damaged or foreign
// file presents them. The first input byte chooses the table; the rest is
// its file, beside the other five tables of the sample reference set. The
// reader must give exactly the rows the dialect makes of the deciphered
// bytes (a short last block completed with zeros), and the load and the
// modes prepared on it must behave as for the text target.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "plugin/mode_set.h"
#include "plugin/request_handler.h"
#include "refdata/reference_database.h"
#include "refdata/table_key.h"

namespace {

using casemix::TableId;

const casemix::fuzz::ScratchFolder& SampleCopy() {
  static const casemix::fuzz::ScratchFolder* folder = [] {
    auto* f = new casemix::fuzz::ScratchFolder();
    for (size_t i = 0; i < casemix::kTableCount; ++i) {
      const std::string_view name = casemix::TableFileName(static_cast<TableId>(i));
      f->Write(name, casemix::fuzz::ReadFile(std::string(CASEMIX_SAMPLE_REFERENCE_DIR "/") +
                                             std::string(name)));
    }
    return f;
  }();
  return *folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SampleCopy();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const casemix::fuzz::ScratchFolder& folder = SampleCopy();
  const std::string_view key = casemix::DefaultTableKey();
  const auto table = static_cast<TableId>(data[0] % casemix::kTableCount);
  const std::string_view name = casemix::TableFileName(table);
  const std::string original = casemix::fuzz::ReadFile(
      std::string(CASEMIX_SAMPLE_REFERENCE_DIR "/") + std::string(name));
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  folder.Write(name, bytes);

  const casemix::TableDialect dialect =
      casemix::TableSkipsHeader(table) ? casemix::kHeaderDialect : casemix::kDefaultDialect;
  casemix::fuzz::CheckReaderMatchesModel(folder.path() + std::string(name), key, dialect,
                                         casemix::fuzz::DecipherAsReaderDoes(bytes, key));

  casemix::ReferenceDatabase database;
  bool loaded = false;
  try {
    loaded = database.Load(folder.path(), key);
  } catch (const casemix::ReferenceDataError&) {
    loaded = false;
  }
  if (loaded) {
    casemix::ModeSet modes;
    modes.Prepare(database);
    for (const std::string& request : casemix::fuzz::ProbeRequests()) {
      casemix::fuzz::CheckedAnswer(
          [&](const char* text, char* output, uint64_t capacity) {
            return casemix::HandleRequest(modes.registry(), text, output, capacity);
          },
          request.c_str());
    }
  }
  folder.Write(name, original);
  return 0;
}
