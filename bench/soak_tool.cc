// A long run through one plug-in, as a host keeps it loaded for days: a
// million mixed requests (every mode, unusable texts, unknown modes, requests
// beyond the limits), with a re-preparation on the same tables every hundred
// thousand. Every pass between preparations must answer exactly as the first
// one did, and resident memory must stay flat after the first pass.
//
//   soak [--requests N] [--reprepare-every K] [--plugin LIB] [--reference DIR]
//        [--growth-mib M]
//
// Defaults: 1000000 requests, 100000 per pass, the plug-in and the sample
// reference set of the build tree this program sits in, 8 MiB of allowed
// growth. Prints one line per pass; exits 1 on a changed answer or growth.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using PrepareFn = int32_t (*)(const char*);
using ProcessFn = int32_t (*)(int32_t, const char*, char*, uint64_t);

struct Options {
  uint64_t requests = 1000000;
  uint64_t per_pass = 100000;
  std::string plugin;
  std::string reference;
  double growth_mib = 8;
};

// Reads the second field of statm, the resident pages, and turns it into MiB: 2560 pages of 4096
// bytes are 10 MiB. If the file cannot be opened or parsed, the result is 0.
double ResidentMib() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// The request templates; "#" is replaced by a number that varies with the
// request's place in the pass, so the texts differ while a pass repeats.
const std::vector<std::string>& Templates() {
  // Built on the first call and then handed out by reference, so the list itself adds no memory
  // from pass to pass.
  static const std::vector<std::string> templates = {
      R"({"Group":"APC","Spell":{"Id":"#","Episodes":[{"Id":"1","Age":"45","SEX":"1","ADMIMETH":"11","ADMISORC":"19","CLASSPAT":"1","DISMETH":"1","EpiDur":"3","MAINSPEF":"100","TRETSPEF":"100","Diagnosis":["I219","K401"],"Procedure":["H221","H222"]},{"Id":"2","Age":"45","SEX":"1","ADMIMETH":"11","EpiDur":"1","Diagnosis":["J189"]}]},"ExtraEpisodeItems":["Procedure"]})",
      R"({"Group":"NAC","Spell":{"Id":"#","Episodes":[{"Id":"1","Age":"45","SEX":"2","FIRSTATT":"1","MAINSPEF":"100","TRETSPEF":"100","Diagnosis":["J189"],"Procedure":["H221"]}]}})",
      R"({"Group":"EM","Spell":{"Id":"#","Episodes":[{"Id":"2","Age":"45","AEPatGroup":"10","Invest":["01"],"Treat":["02"]}]},"ExtraEpisodeItems":["Age"]})",
      R"({"Group":"ACC","Spell":{"Id":"#","Episodes":[{"Id":"2","ACC_CCUF":"01","BRSD":"2","ARSD":"3","CCL2D":"3","CCL3D":"2","CC_Start_Date":"20200228","CC_Discharge_Date":"20200303"}]},"ExtraEpisodeItems":["ACCDays"]})",
      R"({"Group":"PCC","Spell":{"Id":"#","Episodes":[{"Id":"d1","CCDate":"20210401","DISDATE":"20210402","DISMETH":"1","PCC_CCUF":"04","CCAC":["52"]}]}})",
      R"({"Group":"NCC","Spell":{"Id":"#","Episodes":[{"Id":"d1","CCDate":"20210401","DISDATE":"20210410","DISMETH":"1","NCC_CCUF":"01","Age_days":"10","GestLen":"33","PerWt":"1.25","CCAC":["03"]}]}})",
      R"({"Group":"NRD","Spell":{"Id":"#","Episodes":[{"Id":"2","Age":"45","RenalSite":"S1","RenalMod":"HD","RenalAccess":"A1","HBV":"pos","HCV":"neg"}]}})",
      R"({"Group":"RENAL","Spell":{"Id":"#","Episodes":[{"Id":"2"}]}})",
      R"({"Group":"APC","Spell":{"Id":"#","Episodes":[)",  // not well-formed
      R"({"Group":"EM","Spell":{"Id":"#","Episodes":[{"Id":"1","Age":"\u0001\"#"}]},"MaxErrors":"#"})",
  };
  return templates;
}

// The text depends on the place alone, which is what lets a later pass be compared with the first.
// Place 1234 takes template 4 (PCC) and the number 225. As 10 and 1009 share no factor, a text
// comes back only after 10090 places.
std::string RequestAt(uint64_t place) {
  const std::vector<std::string>& templates = Templates();
  std::string request = templates[place % templates.size()];
  const std::string number = std::to_string(place % 1009);
  // The search resumes behind the inserted number, and one template holds several "#" marks that
  // all get the same number.
  for (size_t at = request.find('#'); at != std::string::npos; at = request.find('#', at + number.size())) {
    request.replace(at, 1, number);
  }
  return request;
}

// Reduces an answer to 8 bytes, so the first pass can be remembered without its texts. The values
// are compared only within one run.
uint64_t Fnv1a(const char* text, size_t size) {
  uint64_t hash = 1469598103934665603ull;
  for (size_t i = 0; i < size; ++i) {
    // Without the cast, a byte above 127 could be sign-extended and flip the upper bits of the
    // hash as well.
    hash ^= static_cast<unsigned char>(text[i]);
    hash *= 1099511628211ull;
  }
  return hash;
}

// Fills in the default paths from the program's own location, so a program in ROOT/bin finds
// ROOT/lib/libcasemix.so whatever the working directory is. Returns false where main should print
// the usage.
bool ParseOptions(int argc, char** argv, Options& options) {
  const std::filesystem::path bin = std::filesystem::canonical("/proc/self/exe").parent_path();
  options.plugin = (bin.parent_path() / "lib" / "libcasemix.so").string();
  options.reference = (bin.parent_path() / "data" / "reference").string() + "/";
  // Options come in pairs of name and value, and the loop stops short of a name without a value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--requests") options.requests = std::strtoull(value, nullptr, 10);
    else if (name == "--reprepare-every") options.per_pass = std::strtoull(value, nullptr, 10);
    else if (name == "--plugin") options.plugin = value;
    else if (name == "--reference") options.reference = std::string(value) + "/";
    else if (name == "--growth-mib") options.growth_mib = std::strtod(value, nullptr);
    else return false;
  }
  // Complete pairs plus the program name make argc odd, so "soak --requests" (argc 2) is refused
  // here. A pass size of 0 is refused too, because main's outer loop would then never advance.
  return argc % 2 == 1 && options.per_pass > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: soak [--requests N] [--reprepare-every K] [--plugin LIB] "
                 "[--reference DIR] [--growth-mib M]\n");
    return 2;
  }
  // RTLD_NOW resolves the plug-in's functions at once, so an undefined one fails here and not in
  // the middle of the run.
  void* handle = dlopen(options.plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", options.plugin.c_str(), dlerror());
    return 2;
  }
  // dlsym returns an untyped address, so nothing checks these casts: PrepareFn and ProcessFn must
  // match the exported functions by hand.
  const auto prepare = reinterpret_cast<PrepareFn>(dlsym(handle, "CS_Prepare"));
  const auto process = reinterpret_cast<ProcessFn>(dlsym(handle, "CS_Process"));
  if (prepare == nullptr || process == nullptr) {
    std::fprintf(stderr, "%s lacks CS_Prepare or CS_Process\n", options.plugin.c_str());
    return 2;
  }

  std::vector<uint64_t> first_pass;
  // Room for a full pass is reserved up front and filled during the first one, so the vector does
  // not grow after the settled memory figure is taken.
  first_pass.reserve(options.per_pass);
  std::vector<char> buffer(1 << 16);
  double settled_mib = 0;
  double peak_mib = 0;
  uint64_t changed = 0;
  int failures = 0;
  const auto started = std::chrono::steady_clock::now();
  for (uint64_t done = 0, pass = 0; done < options.requests; ++pass) {
    // The first pass prepares as well, so every pass starts from the same step.
    if (prepare(options.reference.c_str()) != 1) {
      std::fprintf(stderr, "pass %llu: CS_Prepare(%s) failed\n", static_cast<unsigned long long>(pass),
                   options.reference.c_str());
      return 1;
    }
    // The last pass may be shorter: 250000 requests give passes of 100000, 100000 and 50000. None
    // is longer than the first, which keeps first_pass[place] in range.
    const uint64_t count = std::min(options.per_pass, options.requests - done);
    for (uint64_t place = 0; place < count; ++place, ++done) {
      const std::string request = RequestAt(place);
      const int32_t result = process(0, request.c_str(), buffer.data(), buffer.size());
      // A count that is not positive, or that reaches the buffer size, ends the run at once,
      // before the buffer is hashed.
      if (result <= 0 || static_cast<size_t>(result) >= buffer.size()) {
        std::fprintf(stderr, "request %llu: count %d\n", static_cast<unsigned long long>(done), result);
        return 1;
      }
      // The last counted byte, the ending null, is left out of the hash.
      const uint64_t hash = Fnv1a(buffer.data(), static_cast<size_t>(result) - 1);
      if (pass == 0) {
        first_pass.push_back(hash);
      } else if (first_pass[place] != hash) {
        // Every difference is counted, but only the first five are printed.
        if (changed++ < 5) {
          std::fprintf(stderr, "request %llu answered differently from the first pass: %s\n",
                       static_cast<unsigned long long>(done), buffer.data());
        }
      }
    }
    const double mib = ResidentMib();
    peak_mib = std::max(peak_mib, mib);
    // Memory taken once, while loading tables or serving the first requests, belongs in the
    // baseline; only what comes later counts as growth.
    if (pass == 0) settled_mib = mib;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("pass %2llu: %8llu requests, resident %.1f MiB, %.1f s\n",
                static_cast<unsigned long long>(pass), static_cast<unsigned long long>(done), mib,
                seconds);
    // Output to a pipe or file is held back in a buffer, so without the flush a long run would
    // show no progress.
    std::fflush(stdout);
  }
  // Never negative, since the peak includes the first pass.
  const double growth = peak_mib - settled_mib;
  std::printf("resident after the first pass %.1f MiB, peak %.1f MiB, growth %.1f MiB (allowed %.1f); "
              "%llu answers differed from the first pass\n",
              settled_mib, peak_mib, growth, options.growth_mib, static_cast<unsigned long long>(changed));
  if (changed > 0) failures = 1;
  if (growth > options.growth_mib) failures = 1;
  // Both function pointers are dead after this, so it has to follow the last call.
  dlclose(handle);
  return failures;
}
