// The full-size reference set the benchmarks share: the folder named by the
// environment variable CASEMIX_BENCH_REFERENCE when it is set (bench/run
// generates it there), otherwise one generated into a temporary folder on
// first use and removed when the program ends.
//
// Built once per program on first use; read-only afterwards, so safe to read
// from benchmark threads.
#ifndef CASEMIX_BENCH_SUPPORT_FULL_SIZE_SET_H_
#define CASEMIX_BENCH_SUPPORT_FULL_SIZE_SET_H_

#include <array>
#include <string>
#include <vector>

#include "support/synthetic_reference.h"
#include "support/synthetic_workload.h"

namespace casemix::bench {

struct FullSizeSet {
  std::string folder;                  // ends with '/'
  std::vector<std::string> files;      // the six enciphered files, in load order
  size_t enciphered_bytes = 0;
  size_t plain_bytes = 0;              // the tables' plain text, headers included
  size_t rows = 0;
  CodeSpace codes;
  SampleValues values;
  SampleTriggers triggers;
};

const FullSizeSet& TheFullSizeSet();

// A workload generator over the full-size set's codes.
WorkloadGenerator MakeGenerator(uint64_t seed = kDefaultSeed);

}  // namespace casemix::bench

#endif  // CASEMIX_BENCH_SUPPORT_FULL_SIZE_SET_H_
