// A planted upward include for scripts/check-layers to report.
#include "plugin/processor.h"
