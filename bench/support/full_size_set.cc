/*
 * Builds the shared reference set once, on the first call of TheFullSizeSet, and makes workload
 * generators over its codes. Build generates the tables in memory in either case, for the counts
 * and codes, but writes them enciphered only when the environment names no folder. The files are
 * then measured where they lie.
 */
#include "support/full_size_set.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "refdata/table_key.h"

namespace casemix::bench {
namespace {

// Removes a generated folder when the program ends.
struct FolderRemover {
  std::string folder;
  ~FolderRemover() {
    if (folder.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }
};

FullSizeSet Build() {
  static FolderRemover remover;
  FullSizeSet set;
  const auto sample = ReadSampleTables(CASEMIX_SAMPLE_REFERENCE);
  const PlainTables tables = BuildReferenceTables(sample, kDefaultSeed);
  set.plain_bytes = tables.TotalBytes();
  set.rows = tables.TotalRows();
  set.codes = MakeCodeSpace(kDefaultSeed);
  set.values = ReadSampleValues(sample[0]);
  set.triggers = ReadSampleTriggers(sample[static_cast<size_t>(TableId::kTriggerAndRulesToHrg)]);
  const char* given = std::getenv("CASEMIX_BENCH_REFERENCE");
  if (given != nullptr && *given != '\0') {
    set.folder = given;
    if (set.folder.back() != '/') set.folder.push_back('/');
  } else {
    set.folder = MakeTemporaryFolder("casemix-bench");
    // Set before the tables are written, so that a folder left half filled by an exception is
    // still removed at normal program exit.
    remover.folder = set.folder;
    WriteEncipheredTables(tables, set.folder, std::string(DefaultTableKey()));
  }
  for (size_t i = 0; i < kTableCount; ++i) {
    set.files.push_back(set.folder + std::string(TableFileName(static_cast<TableId>(i))));
    std::error_code error;
    // This overload reports a failure instead of throwing: a missing file adds nothing to
    // enciphered_bytes but keeps its place in files.
    const auto size = std::filesystem::file_size(set.files.back(), error);
    if (!error) set.enciphered_bytes += static_cast<size_t>(size);
  }
  return set;
}

}  // namespace

const FullSizeSet& TheFullSizeSet() {
  static const FullSizeSet set = Build();
  return set;
}

WorkloadGenerator MakeGenerator(uint64_t seed) {
  const FullSizeSet& set = TheFullSizeSet();
  return WorkloadGenerator(set.codes, set.values, set.triggers, seed);
}

}  // namespace casemix::bench
