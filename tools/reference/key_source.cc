/*
 * Picks the key from the first source that is present and reports which source that was. A source
 * that is present but unusable is an error and does not fall through to the next one, so a mistake
 * in the key file cannot silently select another key. ResolveTableKey and TableKeySource test the
 * sources in the same order and must be changed together.
 */
#include "reference/key_source.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "refdata/table_key.h"

namespace casemix::reference {
namespace {

// The first line of the key file, without reading further.
bool ReadFirstLine(const std::string& path, std::string& line, std::string& error) {
  std::error_code code;
  if (std::filesystem::is_directory(path, code)) {
    error = "key file: cannot read \"" + path + "\": it is a folder";
    return false;
  }
  // Cleared so that a failed open does not report the reason of some earlier call; zero afterwards
  // means no reason is known.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int reason = errno;
    error = "key file: cannot open \"" + path + "\"" +
            (reason != 0 ? std::string(": ") + std::strerror(reason) : std::string());
    return false;
  }
  // An empty file sets only the fail bit, so it passes the test below with an empty line, which
  // the caller reports as holding no key.
  std::getline(in, line);
  if (in.bad()) {
    error = "key file: cannot read \"" + path + "\"";
    return false;
  }
  return true;
}

}  // namespace

bool ResolveTableKey(const std::string& key_file, std::string& key, std::string& error) {
  if (!key_file.empty()) {
    std::string line;
    if (!ReadFirstLine(key_file, line, error)) return false;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // Only line endings were removed: spaces are part of the key, so a line of blanks is not empty
    // here.
    if (line.empty()) {
      error = "key file \"" + key_file + "\" holds no key on its first line";
      return false;
    }
    key = line;
    return true;
  }
  if (const char* from_environment = std::getenv(kTableKeyVariable)) {
    if (*from_environment == '\0') {
      error = std::string(kTableKeyVariable) + " is set but empty";
      return false;
    }
    key = from_environment;
    return true;
  }
  key = std::string(DefaultTableKey());
  return true;
}

std::string TableKeySource(const std::string& key_file) {
  if (!key_file.empty()) return "file \"" + key_file + "\"";
  if (std::getenv(kTableKeyVariable) != nullptr) {
    return std::string("environment variable ") + kTableKeyVariable;
  }
  return "built-in";
}

}  // namespace casemix::reference
