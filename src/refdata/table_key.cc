/*
 * Keeps the current table key in one process-wide string, which starts as the default and is
 * replaced or reset in place.
 */
#include "refdata/table_key.h"

namespace casemix {
namespace {

constexpr std::string_view kDefaultTableKey = "Q_9047harebell";

std::string& KeyStorage() {
  static std::string key(kDefaultTableKey);
  return key;
}

}  // namespace

std::string_view DefaultTableKey() { return kDefaultTableKey; }

// The reference is to the live string, so a later SetTableKey or ResetTableKey changes what its
// holder reads.
const std::string& CurrentTableKey() { return KeyStorage(); }

bool SetTableKey(std::string_view key) {
  if (key.empty()) return false;
  KeyStorage().assign(key.data(), key.size());
  return true;
}

void ResetTableKey() { KeyStorage().assign(kDefaultTableKey); }

}  // namespace casemix
