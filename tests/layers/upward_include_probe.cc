// Must not compile: the mode interface sits below the composition layer and
// does not link it, so the composition's headers are out of its sight.
#include "mode/mode_processor.h"
#include "plugin/mode_set.h"
