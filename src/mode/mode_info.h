// The constants of one grouping mode, as the table of modes states them
// (plugin/mode_table.h): the mode processor is constructed with its row and
// answers from it.
//
// Plain constants with static lifetime; safe from any thread.
#ifndef CASEMIX_MODE_MODE_INFO_H_
#define CASEMIX_MODE_MODE_INFO_H_

#include <cstdint>

namespace casemix {

struct ModeInfo {
  // The name requests and the registry use ("APC"), exact and
  // case-sensitive, and the description the schema publishes.
  const char* name;
  const char* description;
  // The most episodes a spell of the mode may have, and whether its
  // spell-level output is to be hidden: published in the schema; the
  // request path does not consult them.
  int32_t max_episodes;
  bool hide_spell_output;
  // The "PLUGIN" error a request meets when it reaches the mode before a
  // successful preparation. Empty for a mode that still runs unprepared
  // (admitted care, which then fails every record without an error of its
  // own).
  const char* not_prepared_message;
};

}  // namespace casemix

#endif  // CASEMIX_MODE_MODE_INFO_H_
