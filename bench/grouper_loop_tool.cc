// The library in a loop, the baseline of the service benchmark
// (bench/service): N threads group the given request files round and round
// through one grouper handle for a fixed time, as the service's N threads
// do, and the requests per second are printed with the share of answers
// that grouped to a real HRG.
//
//   grouper_loop REFERENCE THREADS SECONDS REQUEST.json...
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugin/grouper.h"
#include "refdata/table_key.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: grouper_loop REFERENCE THREADS SECONDS REQUEST.json...\n");
    return 2;
  }
  casemix::Grouper grouper(argv[1], std::string(casemix::DefaultTableKey()));
  if (!grouper.ready()) {
    std::fprintf(stderr, "grouper_loop: %s\n", grouper.last_outcome().reason.c_str());
    return 1;
  }
  const int threads = std::atoi(argv[2]);
  const double seconds = std::atof(argv[3]);
  std::vector<std::string> requests;
  for (int i = 4; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    requests.push_back(text.str());
  }
  // The share of records (episodes) that grouped to a real HRG.
  size_t hrgs = 0, real = 0;
  std::vector<char> buffer;
  for (const std::string& request : requests) {
    const std::string answer(grouper.Process(request.c_str(), buffer));
    for (size_t at = answer.find("\"HRG\":\""); at != std::string::npos;
         at = answer.find("\"HRG\":\"", at + 1)) {
      ++hrgs;
      if (answer.compare(at + 7, 5, "UZ01Z") != 0) ++real;
    }
  }
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> total{0};
  std::vector<std::thread> workers;
  const auto start = std::chrono::steady_clock::now();
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::vector<char> mine;
      uint64_t count = 0;
      size_t i = static_cast<size_t>(t) % requests.size();
      while (!stop.load(std::memory_order_relaxed)) {
        for (int k = 0; k < 64; ++k) {
          grouper.Process(requests[i].c_str(), mine);
          i = (i + 1) % requests.size();
        }
        count += 64;
      }
      total += count;
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (std::thread& worker : workers) worker.join();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.0f requests/s with %d threads; %zu of %zu HRGs real (%.0f%%)\n",
              static_cast<double>(total.load()) / took, threads, real, hrgs,
              hrgs ? 100.0 * static_cast<double>(real) / static_cast<double>(hrgs) : 0.0);
  return 0;
}
