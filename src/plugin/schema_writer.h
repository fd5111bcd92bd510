// The schema document: every registered mode with its limits and its input
// and output fields, their types and published attributes.
#ifndef CASEMIX_PLUGIN_SCHEMA_WRITER_H_
#define CASEMIX_PLUGIN_SCHEMA_WRITER_H_

#include <cstdint>

#include "mode/mode_registry.h"
#include "plugin/mode_table.h"

namespace casemix {

// Writes the schema for the modes in `registry` into `output`: the modes of
// `rows` that are registered, in the order of `rows`. Any capacity is
// accepted (0 stores nothing); returns the ResponseBuffer count.
int32_t WriteSchema(const ModeRegistry& registry, char* output, uint64_t capacity,
                    const ModeRows& rows = ModeTable());

}  // namespace casemix

#endif  // CASEMIX_PLUGIN_SCHEMA_WRITER_H_
