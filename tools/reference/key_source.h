// Where the programs around the plug-in take the key of the reference tables
// from: a key file they are given, else the environment variable
// CASEMIX_TABLE_KEY, else the built-in default. The key is never accepted as
// a plain command-line value (it would show in process listings and shell
// histories) and never printed.
//
// Stateless; reads the environment and the key file when called.
#ifndef CASEMIX_TOOLS_REFERENCE_KEY_SOURCE_H_
#define CASEMIX_TOOLS_REFERENCE_KEY_SOURCE_H_

#include <string>

namespace casemix::reference {

inline constexpr char kTableKeyVariable[] = "CASEMIX_TABLE_KEY";

// Resolves the key. `key_file` empty means none was given. A key file
// supplies its first line with any trailing carriage returns and line feeds
// removed. False with a message in `error` (naming the source, never the
// key) when the file cannot be read or the chosen source holds an empty key.
bool ResolveTableKey(const std::string& key_file, std::string& key, std::string& error);

// Where ResolveTableKey takes the key from, for a record of a run (never the
// key): "file \"KEY_FILE\"", "environment variable CASEMIX_TABLE_KEY" or
// "built-in".
std::string TableKeySource(const std::string& key_file);

// Where ResolveTableKey took the key from, for messages about a key that is
// probably wrong.
inline constexpr char kKeySources[] =
    "the key comes from the key file given, else CASEMIX_TABLE_KEY, else the built-in key";

}  // namespace casemix::reference

#endif  // CASEMIX_TOOLS_REFERENCE_KEY_SOURCE_H_
