// Preparation of the full-size reference set, beside its baselines measured
// in the same run on the same files:
//
//   Prepare              CS_Prepare of the built plug-in: load and prepare every mode
//   Load                 the reference database's Load alone
//   ReadRows             the table reader alone: every row of the same files, nothing loaded
//   DecipherFiles        only reading the same files in 4096-byte chunks and deciphering them
//   DecipherFilesOpenSsl the same with libcrypto's Blowfish
//   HashFiles            reading the same files in chunks and hashing them (SHA-256), as
//                        the table reader does for the set's fingerprint
//   DecipherBuffer, DecipherBufferOpenSsl  the ciphers alone on the same bytes in memory
//   Memory               bytes the prepared database and modes hold, and the peak
//                        while loading, against the tables' plain size
//
// Memory is counted by this program's own operator new, which therefore
// also runs (at the cost of two counter updates) under the timed figures.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/blowfish.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "casemix/plugin.h"
#include "plugin/mode_set.h"
#include "refdata/blowfish.h"
#include "refdata/encrypted_table_reader.h"
#include "refdata/reference_database.h"
#include "refdata/sha256.h"
#include "refdata/table_key.h"
#include "support/full_size_set.h"

// The replaced operator new hands out malloc's memory, so free is the
// matching release; the compiler cannot see that once it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<int64_t> live_bytes{0};
std::atomic<int64_t> peak_bytes{0};

void Allocated(void* pointer) {
  if (pointer == nullptr) return;
  const auto size = static_cast<int64_t>(malloc_usable_size(pointer));
  const int64_t now = live_bytes.fetch_add(size, std::memory_order_relaxed) + size;
  int64_t peak = peak_bytes.load(std::memory_order_relaxed);
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void Freed(void* pointer) {
  if (pointer == nullptr) return;
  live_bytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(pointer)),
                       std::memory_order_relaxed);
}

}  // namespace

void* operator new(size_t size) {
  void* pointer = std::malloc(size == 0 ? 1 : size);
  if (pointer == nullptr) throw std::bad_alloc();
  Allocated(pointer);
  return pointer;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* pointer) noexcept {
  Freed(pointer);
  std::free(pointer);
}
void operator delete[](void* pointer) noexcept { operator delete(pointer); }
void operator delete(void* pointer, size_t) noexcept { operator delete(pointer); }
void operator delete[](void* pointer, size_t) noexcept { operator delete(pointer); }

namespace {

const casemix::bench::FullSizeSet& Set() { return casemix::bench::TheFullSizeSet(); }

void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(Set().enciphered_bytes));
  state.counters["rows"] = static_cast<double>(Set().rows);
  state.counters["enciphered_MB"] = static_cast<double>(Set().enciphered_bytes) / 1e6;
}

void BM_Prepare(benchmark::State& state) {
  const std::string& folder = Set().folder;
  for (auto _ : state) {
    if (CS_Prepare(folder.c_str()) != 1) state.SkipWithError("not every mode prepared");
  }
  SetBytes(state);
}
BENCHMARK(BM_Prepare)->Name("Prepare")->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state) {
  for (auto _ : state) {
    casemix::ReferenceDatabase database;
    if (!database.Load(Set().folder, casemix::DefaultTableKey())) {
      state.SkipWithError("tables did not load");
    }
    benchmark::DoNotOptimize(&database);
  }
  SetBytes(state);
}
BENCHMARK(BM_Load)->Name("Load")->Unit(benchmark::kMillisecond);

void BM_ReadRows(benchmark::State& state) {
  for (auto _ : state) {
    size_t rows = 0;
    for (size_t t = 0; t < casemix::kTableCount; ++t) {
      const auto table = static_cast<casemix::TableId>(t);
      casemix::EncryptedTableReader reader;
      const casemix::TableDialect dialect =
          casemix::TableSkipsHeader(table) ? casemix::kHeaderDialect : casemix::kDefaultDialect;
      if (!reader.Open(Set().folder + std::string(casemix::TableFileName(table)),
                       casemix::DefaultTableKey(), dialect)) {
        state.SkipWithError("a table did not open");
      }
      while (reader.NextRow() > 0) ++rows;
    }
    benchmark::DoNotOptimize(rows);
  }
  SetBytes(state);
}
BENCHMARK(BM_ReadRows)->Name("ReadRows")->Unit(benchmark::kMillisecond);

// Reads every file as the table reader does and deciphers each chunk with
// `decipher`; nothing is parsed.
template <typename Decipher>
void ReadAndDecipher(Decipher&& decipher) {
  alignas(8) uint8_t chunk[4096];
  for (const std::string& path : Set().files) {
    std::ifstream in(path, std::ios::binary);
    while (in) {
      in.read(reinterpret_cast<char*>(chunk), sizeof chunk);
      const auto got = static_cast<size_t>(in.gcount());
      if (got == 0) break;
      decipher(chunk, got);
      benchmark::DoNotOptimize(chunk);
    }
  }
}

const BF_KEY& OpenSslKey() {
  static const BF_KEY key = [] {
    BF_KEY k;
    const std::string_view text = casemix::DefaultTableKey();
    BF_set_key(&k, static_cast<int>(text.size()),
               reinterpret_cast<const unsigned char*>(text.data()));
    return k;
  }();
  return key;
}

void OpenSslDecipher(uint8_t* data, size_t size) {
  const BF_KEY& key = OpenSslKey();
  for (size_t i = 0; i + 8 <= size; i += 8) BF_ecb_encrypt(data + i, data + i, &key, BF_DECRYPT);
}

void BM_DecipherFiles(benchmark::State& state) {
  for (auto _ : state) {
    const casemix::Blowfish cipher(casemix::DefaultTableKey());
    ReadAndDecipher([&](uint8_t* data, size_t size) { cipher.Decrypt(data, size); });
  }
  SetBytes(state);
}
BENCHMARK(BM_DecipherFiles)->Name("DecipherFiles")->Unit(benchmark::kMillisecond);

void BM_DecipherFilesOpenSsl(benchmark::State& state) {
  for (auto _ : state) ReadAndDecipher(OpenSslDecipher);
  SetBytes(state);
}
BENCHMARK(BM_DecipherFilesOpenSsl)->Name("DecipherFilesOpenSsl")->Unit(benchmark::kMillisecond);

// The fingerprint's share of a preparation: the same files read in chunks
// and hashed (SHA-256) as the table reader hashes them, nothing deciphered.
void BM_HashFiles(benchmark::State& state) {
  for (auto _ : state) {
    std::string digests;
    for (const std::string& path : Set().files) {
      casemix::Sha256 digest;
      std::ifstream in(path, std::ios::binary);
      char chunk[4096];
      while (in) {
        in.read(chunk, sizeof chunk);
        digest.Update(chunk, static_cast<size_t>(in.gcount()));
      }
      digests += digest.FinishHex();
    }
    benchmark::DoNotOptimize(digests);
  }
  SetBytes(state);
}
BENCHMARK(BM_HashFiles)->Name("HashFiles")->Unit(benchmark::kMillisecond);

// The enciphered bytes of every file, in memory.
std::vector<uint8_t>& AllBytes() {
  static std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> all;
    for (const std::string& path : Set().files) {
      std::ifstream in(path, std::ios::binary);
      all.insert(all.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    all.resize(all.size() / 8 * 8);
    return all;
  }();
  return bytes;
}

void BM_DecipherBuffer(benchmark::State& state) {
  const casemix::Blowfish cipher(casemix::DefaultTableKey());
  std::vector<uint8_t>& bytes = AllBytes();
  for (auto _ : state) {
    cipher.Decrypt(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecipherBuffer)->Name("DecipherBuffer")->Unit(benchmark::kMillisecond);

void BM_DecipherBufferOpenSsl(benchmark::State& state) {
  std::vector<uint8_t>& bytes = AllBytes();
  for (auto _ : state) {
    OpenSslDecipher(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecipherBufferOpenSsl)->Name("DecipherBufferOpenSsl")->Unit(benchmark::kMillisecond);

// What a prepared database and one mode set hold, measured once.
void BM_Memory(benchmark::State& state) {
  const auto& set = Set();
  int64_t held = 0;
  int64_t peak = 0;
  for (auto _ : state) {
    const int64_t before = live_bytes.load();
    peak_bytes.store(before);
    auto database = std::make_unique<casemix::ReferenceDatabase>();
    database->Load(set.folder, casemix::DefaultTableKey());
    auto modes = std::make_unique<casemix::ModeSet>();
    modes->Prepare(*database);
    held = live_bytes.load() - before;
    peak = peak_bytes.load() - before;
    benchmark::DoNotOptimize(modes.get());
  }
  const double plain = static_cast<double>(set.plain_bytes);
  state.counters["plain_MB"] = plain / 1e6;
  state.counters["held_MB"] = static_cast<double>(held) / 1e6;
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["held_per_plain"] = static_cast<double>(held) / plain;
  state.counters["peak_per_plain"] = static_cast<double>(peak) / plain;
}
BENCHMARK(BM_Memory)->Name("Memory")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
