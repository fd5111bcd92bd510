// The key text of the reference tables.
//
// The key is a setting: hosts change it with CS_SetTableKey, the command-line
// tools from the environment or a key file. It is never logged or printed.
// Not thread-safe: set it between calls, as the host does everything else.
#ifndef CASEMIX_REFDATA_TABLE_KEY_H_
#define CASEMIX_REFDATA_TABLE_KEY_H_

#include <string>
#include <string_view>

namespace casemix {

// The built-in default key.
std::string_view DefaultTableKey();

// The key used by the next preparation (the default until changed).
const std::string& CurrentTableKey();

// Replaces the key; false (and no change) for an empty key.
bool SetTableKey(std::string_view key);

// Back to the default.
void ResetTableKey();

}  // namespace casemix

#endif  // CASEMIX_REFDATA_TABLE_KEY_H_
