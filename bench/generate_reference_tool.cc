// Writes the full-size synthetic reference set: the sample tables joined with
// bulk rows of a national set's shape and size, enciphered with the built-in
// key. Deterministic from the seed.
//
//   generate_reference SAMPLE_FOLDER OUTPUT_FOLDER [SEED]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "refdata/table_key.h"
#include "support/synthetic_reference.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s SAMPLE_FOLDER OUTPUT_FOLDER [SEED]\n", argv[0]);
    return 2;
  }
  try {
    const uint64_t seed = argc == 4 ? std::strtoull(argv[3], nullptr, 10)
                                    : casemix::bench::kDefaultSeed;
    std::string folder = argv[2];
    if (folder.back() != '/') folder.push_back('/');
    std::filesystem::create_directories(folder);
    const auto sample = casemix::bench::ReadSampleTables(argv[1]);
    const auto tables = casemix::bench::BuildReferenceTables(sample, seed);
    const size_t written = casemix::bench::WriteEncipheredTables(
        tables, folder, std::string(casemix::DefaultTableKey()));
    for (size_t i = 0; i < casemix::kTableCount; ++i) {
      std::printf("%-30s %8zu rows %10zu bytes\n",
                  std::string(casemix::TableFileName(static_cast<casemix::TableId>(i))).c_str(),
                  tables.rows[i], tables.text[i].size());
    }
    std::printf("total %zu rows, %zu plain bytes, %zu enciphered bytes in %s\n",
                tables.TotalRows(), tables.TotalBytes(), written, folder.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "generate_reference: %s\n", error.what());
    return 1;
  }
  return 0;
}
