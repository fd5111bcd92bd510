// Deciphering throughput of our Blowfish against libcrypto's, and the cost
// of loading a large table set against only deciphering its bytes.
//
// After the benchmarks a last line gives our throughput as a fraction of
// libcrypto's, measured in the same run on the same buffer.
#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "refdata/blowfish.h"
#include "refdata/reference_database.h"
#include "refdata/table_key.h"

namespace {

// 32 MiB, or 33,554,432 bytes. The size has to be a multiple of 8, because the fill loop and the
// cipher loops below step by whole 8-byte blocks and would run past the end on a remainder.
constexpr size_t kBufferSize = size_t{32} << 20;

// Every cipher works in place on this one buffer, so each pass deciphers what the previous pass
// left behind. That does not disturb the timing, since Blowfish runs the same rounds whatever the
// bytes hold.
std::vector<uint8_t>& RandomBuffer() {
  static std::vector<uint8_t> buffer = [] {
    std::vector<uint8_t> bytes(kBufferSize);
    // The fixed seed and the standard's exact definition of this generator give the same bytes on
    // every run.
    std::mt19937_64 random(42);
    for (size_t i = 0; i < bytes.size(); i += 8) {
      const uint64_t word = random();
      // Takes the low byte first, so the buffer does not depend on the host's byte order:
      // 0x0102030405060708 is stored as 08 07 06 05 04 03 02 01.
      for (size_t b = 0; b < 8; ++b) bytes[i + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    return bytes;
  }();
  return buffer;
}

// The key schedule is expanded on the first call only. Later calls return the same object, so the
// cost of setup does not recur with each pass.
const BF_KEY& OpenSslKey() {
  static const BF_KEY key = [] {
    BF_KEY k;
    const std::string_view text = casemix::DefaultTableKey();
    BF_set_key(&k, static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()));
    return k;
  }();
  return key;
}

void DecipherOurs(const casemix::Blowfish& cipher, std::vector<uint8_t>& data) {
  cipher.Decrypt(data.data(), data.size());
}

// libcrypto's block interface, one call per 8 bytes, as a table reader
// would use it.
void DecipherOpenSsl(std::vector<uint8_t>& data) {
  const BF_KEY& key = OpenSslKey();
  for (size_t i = 0; i < data.size(); i += 8) {
    BF_ecb_encrypt(&data[i], &data[i], &key, BF_DECRYPT);
  }
}

// libcrypto's core on words, without its byte handling: its best case.
void DecipherOpenSslWords(std::vector<uint8_t>& data) {
  const BF_KEY& key = OpenSslKey();
  for (size_t i = 0; i < data.size(); i += 8) {
    BF_LONG halves[2];
    // The halves are loaded in host byte order, so on a little-endian machine the output differs
    // from that of BF_ecb_encrypt. Only the speed is comparable. memcpy also avoids any alignment
    // or aliasing trouble with the byte buffer.
    std::memcpy(halves, &data[i], 4);
    std::memcpy(halves + 1, &data[i + 4], 4);
    BF_decrypt(halves, &key);
    std::memcpy(&data[i], halves, 4);
    std::memcpy(&data[i + 4], halves + 1, 4);
  }
}

void BM_DecipherOurs(benchmark::State& state) {
  // Built before the timed loop, so the key setup stays out of the throughput figure.
  const casemix::Blowfish cipher(casemix::DefaultTableKey());
  std::vector<uint8_t>& data = RandomBuffer();
  for (auto _ : state) {
    DecipherOurs(cipher, data);
    // This and the next line make the compiler treat the deciphered bytes as read, so it cannot
    // drop the stores of a pass.
    benchmark::DoNotOptimize(data.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_DecipherOurs)->Unit(benchmark::kMillisecond);

void BM_DecipherOpenSsl(benchmark::State& state) {
  std::vector<uint8_t>& data = RandomBuffer();
  for (auto _ : state) {
    DecipherOpenSsl(data);
    benchmark::DoNotOptimize(data.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_DecipherOpenSsl)->Unit(benchmark::kMillisecond);

void BM_DecipherOpenSslWords(benchmark::State& state) {
  std::vector<uint8_t>& data = RandomBuffer();
  for (auto _ : state) {
    DecipherOpenSslWords(data);
    benchmark::DoNotOptimize(data.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_DecipherOpenSslWords)->Unit(benchmark::kMillisecond);

// A large table set, written once into a temporary folder.
class LargeTableSet {
 public:
  LargeTableSet() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string that ends in
    // them.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "casemix-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    // File names are appended directly to the folder, hence the trailing slash.
    folder_ = pattern + "/";
    const casemix::Blowfish cipher(casemix::DefaultTableKey());
    std::string text;

    // Spreads 200,000 rows over 50 lists of 4,000 codes each, interleaved: row 51 is "VLIST1,C51".
    for (int i = 0; i < 200000; ++i) {
      text += "VLIST" + std::to_string(i % 50) + ",C" + std::to_string(i) + "\n";
    }
    Write(cipher, casemix::TableId::kValidationLists, text);

    text.clear();
    // 400 lists of 1,000 entries each. Row 401 is "LIST1,A401,2".
    for (int i = 0; i < 400000; ++i) {
      text += "LIST" + std::to_string(i % 400) + ",A" + std::to_string(i) + "," +
              std::to_string(i % 7) + "\n";
    }
    Write(cipher, casemix::TableId::kLists, text);

    text.clear();
    // Each rule gets two consecutive rows, giving 20,000 rules. Row 801 belongs to RULE400 and
    // names LIST1. The modulus matches the loop above, so every list named here exists.
    for (int i = 0; i < 40000; ++i) {
      text += "RULE" + std::to_string(i / 2) + ",DataItemInList,Procedure,1,24,," + "LIST" +
              std::to_string(i % 400) + "\n";
    }
    Write(cipher, casemix::TableId::kRuleDefs, text);

    // This table and the combination table start with a header line, so the text is assigned here
    // rather than cleared.
    text = "Chapter,Field,Value,Rule,HRG,Unused,Gate,Error\n";
    for (int i = 0; i < 200000; ++i) {
      // Row 20001 becomes "Core1,OPCS,A6667,RULE1,AA1Z,,RULE1,". Rule numbers stay below 20,000,
      // so each one refers to a rule written above.
      text += "Core" + std::to_string(i % 20) + ",OPCS,A" + std::to_string(i / 3) + ",RULE" +
              std::to_string(i % 20000) + ",AA" + std::to_string(i % 100) + "Z,,RULE" +
              std::to_string(i % 5) + ",\n";
    }
    Write(cipher, casemix::TableId::kTriggerAndRulesToHrg, text);

    text = "Procedure,Rule,Replacement\n";
    for (int i = 0; i < 50000; ++i) {
      text += "A" + std::to_string(i / 2) + ",RULE" + std::to_string(i % 20000) + ",X" +
              std::to_string(i) + "\n";
    }
    Write(cipher, casemix::TableId::kCombination, text);

    text.clear();
    for (int i = 0; i < 2000; ++i) {
      text += "HRG6,x,UZ" + std::to_string(i) + ",Description of code " + std::to_string(i) + "\n";
    }
    Write(cipher, casemix::TableId::kCode, text);
  }

  ~LargeTableSet() {
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }

  const std::string& folder() const { return folder_; }
  size_t bytes() const { return bytes_; }

 private:
  // Takes the text by value because it is padded and enciphered in place. The size added to bytes_
  // therefore includes the padding.
  void Write(const casemix::Blowfish& cipher, casemix::TableId table, std::string text) {
    // Pads to whole cipher blocks: 13 bytes get 3 more, while 16 get none thanks to the outer
    // modulus.
    text.append((8 - text.size() % 8) % 8, '"');
    cipher.Encrypt(reinterpret_cast<uint8_t*>(text.data()), text.size());
    // Binary mode keeps enciphered bytes that happen to equal a newline from being translated. The
    // stream closes on return, so the file is complete before anyone reads it.
    std::ofstream out(folder_ + std::string(casemix::TableFileName(table)), std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    bytes_ += text.size();
  }

  std::string folder_;
  size_t bytes_ = 0;
};

// The files are written on first use, shared by both table benchmarks and removed at normal
// program exit. A run filtered to the buffer benchmarks never creates them.
const LargeTableSet& Tables() {
  static const LargeTableSet tables;
  return tables;
}

void BM_LoadTables(benchmark::State& state) {
  // Fetched before the loop so that writing the tables is not timed.
  const LargeTableSet& tables = Tables();
  for (auto _ : state) {
    // A fresh database for each iteration, so its destruction is part of the measured time too.
    casemix::ReferenceDatabase database;
    const bool loaded = database.Load(tables.folder(), casemix::DefaultTableKey());
    if (!loaded) state.SkipWithError("tables did not load");
    benchmark::DoNotOptimize(&database);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(tables.bytes()));
}
BENCHMARK(BM_LoadTables)->Unit(benchmark::kMillisecond);

// The same files read in 4096-byte chunks and deciphered, nothing parsed.
void BM_DecipherTableFiles(benchmark::State& state) {
  const LargeTableSet& tables = Tables();
  // 4096 is a multiple of 8, so no cipher block straddles two chunks. The last, shorter chunk is
  // also whole blocks because Write pads the files.
  std::vector<uint8_t> chunk(4096);
  for (auto _ : state) {
    const casemix::Blowfish cipher(casemix::DefaultTableKey());
    for (size_t i = 0; i < casemix::kTableCount; ++i) {
      std::ifstream in(tables.folder() + std::string(casemix::TableFileName(static_cast<casemix::TableId>(i))),
                       std::ios::binary);
      // A file that does not open leaves the stream failed, and the loop is skipped.
      while (in) {
        in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        // A short final read sets the stream's fail state but still delivers bytes: 10,000 bytes
        // arrive as 4096, 4096 and 1808. After an exact multiple of 4096, one more read returns 0
        // and ends the loop.
        const auto got = static_cast<size_t>(in.gcount());
        if (got == 0) break;
        cipher.Decrypt(chunk.data(), got);
        benchmark::DoNotOptimize(chunk.data());
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(tables.bytes()));
}
BENCHMARK(BM_DecipherTableFiles)->Unit(benchmark::kMillisecond);

// Best of several passes over the 32 MB buffer, in seconds.
template <typename Pass>
double BestSeconds(Pass&& pass) {
  double best = 1e30;
  for (int run = 0; run < 7; ++run) {
    const auto start = std::chrono::steady_clock::now();
    pass();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
  }
  return best;
}

void PrintRatio() {
  const casemix::Blowfish cipher(casemix::DefaultTableKey());
  std::vector<uint8_t>& data = RandomBuffer();
  const double ours = BestSeconds([&] { DecipherOurs(cipher, data); });
  const double theirs = BestSeconds([&] { DecipherOpenSsl(data); });
  const double theirs_words = BestSeconds([&] { DecipherOpenSslWords(data); });
  const double megabytes = static_cast<double>(data.size()) / (1 << 20);
  // The ratios divide their time by ours, which equals our throughput over theirs. With 0.10 s for
  // ours and 0.15 s for theirs, the speeds are 320 and 213 MB/s and the ratio is 1.50, so above 1
  // means ours is faster.
  std::printf("decipher 32 MB: ours %.0f MB/s, libcrypto BF_ecb_encrypt %.0f MB/s (ratio %.2f), "
              "libcrypto BF_decrypt %.0f MB/s (ratio %.2f)\n",
              megabytes / ours, megabytes / theirs, theirs / ours, megabytes / theirs_words,
              theirs_words / ours);
}

}  // namespace

// Written out instead of using BENCHMARK_MAIN so that the ratio line can follow the benchmarks.
// Initialize removes the flags it knows from argv, so the next check sees only the leftovers. The
// ratio is measured whatever filter was given.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintRatio();
  return 0;
}
