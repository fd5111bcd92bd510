// The exported interface class's own members. Compiled into the plug-in
// itself, which exports them (the static libraries' symbols stay hidden),
// and into test programs that build a Processor from the static libraries.
#include "casemix/plugin.h"

IProcessor::IProcessor() = default;
IProcessor::IProcessor(const IProcessor&) = default;
IProcessor& IProcessor::operator=(const IProcessor&) = default;
IProcessor::~IProcessor() = default;
