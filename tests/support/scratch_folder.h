// Temporary files and folders for the batch grouper's tests.
//
// A ScratchFolder owns a fresh folder under the system's temporary folder
// and removes it, with everything in it, when destroyed. Not thread-safe;
// each belongs to one test.
#ifndef CASEMIX_TESTS_SUPPORT_SCRATCH_FOLDER_H_
#define CASEMIX_TESTS_SUPPORT_SCRATCH_FOLDER_H_

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace casemix::test {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "casemix_batch_XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    path_ = mkdtemp(name.data()) != nullptr ? std::string(name.data()) : pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string file = File(name);
    WriteTo(file, bytes);
    return file;
  }

  // Writes `bytes` as the whole of `path`, anywhere.
  static void WriteTo(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // The names in the folder `name` (or the folder itself), sorted.
  std::vector<std::string> List(const std::string& name = "") const {
    std::vector<std::string> names;
    std::error_code code;
    for (const auto& entry : std::filesystem::directory_iterator(name.empty() ? path_ : File(name), code)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace casemix::test

#endif  // CASEMIX_TESTS_SUPPORT_SCRATCH_FOLDER_H_
