/*
 * Finds the table key in one of three places, the key file before the environment variable before
 * the built-in key, and names the place for messages. The first place that is given decides: if it
 * is unreadable or empty, the search fails and does not fall back to the next.
 */
#include "key_source.h"

#include <cstdlib>

#include "file_bytes.h"
#include "refdata/table_key.h"

namespace casemix::tool {

bool ResolveTableKey(const std::string& key_file, std::string& key, std::string& error) {
  if (!key_file.empty()) {
    std::string bytes;
    if (!ReadAllBytes(key_file, bytes, error)) {
      error = "key file: " + error;
      return false;
    }
    // A file without a line feed is taken whole, since find then returns npos. The loop below
    // drops a carriage return, so "abc\r\n" gives "abc".
    std::string line = bytes.substr(0, bytes.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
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
  // Presence alone is tested, in the same order as in ResolveTableKey.
  if (std::getenv(kTableKeyVariable) != nullptr) {
    return std::string("environment variable ") + kTableKeyVariable;
  }
  return "built-in";
}

}  // namespace casemix::tool
