// Counts how much of each JSON Lines response file grouped to a real HRG
// (support/grouped_share.h) and says whether it is enough to report a
// benchmark figure on.
//
//   grouped_share [--least PERCENT] [--raw] RESPONSES.jsonl...
//
// Prints one line per file. --least (default 95) is the share each file must
// reach: below it the program says so and exits 1; --least 0 only counts.
// --raw prints "SHARE RECORDS GROUPED WITHOUT_HRG FAILED UNUSABLE PATH" (the
// share as a fraction) for scripts. Exit status 2 for bad arguments or a
// file that cannot be read.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/grouped_share.h"

namespace {

constexpr const char* kUsage = "usage: %s [--least PERCENT] [--raw] RESPONSES.jsonl...\n";

}  // namespace

int main(int argc, char** argv) {
  double least = 100.0 * casemix::bench::kLeastGroupedShare;
  bool raw = false;
  std::vector<const char*> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--raw") == 0) {
      raw = true;
    } else if (std::strcmp(argv[i], "--least") == 0 && i + 1 < argc) {
      char* end = nullptr;
      least = std::strtod(argv[++i], &end);
      if (*argv[i] == '\0' || *end != '\0' || !(least >= 0 && least <= 100)) {
        std::fprintf(stderr, "grouped_share: --least must be a percentage from 0 to 100\n");
        return 2;
      }
    } else if (std::strncmp(argv[i], "--", 2) == 0) {
      std::fprintf(stderr, "grouped_share: unknown option %s\n", argv[i]);
      std::fprintf(stderr, kUsage, argv[0]);
      return 2;
    } else {
      paths.push_back(argv[i]);
    }
  }
  if (paths.empty()) {
    std::fprintf(stderr, kUsage, argv[0]);
    return 2;
  }
  bool enough = true;
  for (const char* path : paths) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "grouped_share: cannot read %s\n", path);
      return 2;
    }
    casemix::bench::GroupedShare share;
    for (std::string line; std::getline(in, line);) share.Add(line);
    if (in.bad()) {
      std::fprintf(stderr, "grouped_share: cannot read %s\n", path);
      return 2;
    }
    if (raw) {
      std::printf("%.6f %zu %zu %zu %zu %zu %s\n", share.Share(), share.records, share.grouped,
                  share.without_hrg, share.failed, share.unusable, path);
    } else {
      std::printf("%s: %s\n", path, share.Describe().c_str());
    }
    if (100.0 * share.Share() < least) {
      enough = false;
      std::fprintf(stderr,
                   "grouped_share: %s: only %.1f %% of the records grouped, below the %g %% a "
                   "figure is reported on\n",
                   path, 100.0 * share.Share(), least);
    }
  }
  return enough ? 0 : 1;
}
