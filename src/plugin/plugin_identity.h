// Who the plug-in says it is: the texts and numbers of its identity exports,
// once, for the exports and for the programs that report them.
#ifndef CASEMIX_PLUGIN_PLUGIN_IDENTITY_H_
#define CASEMIX_PLUGIN_PLUGIN_IDENTITY_H_

#include <cstdint>

namespace casemix {

inline constexpr char kPluginName[] = "R_3604";
inline constexpr char kClassName[] = "Processor";
inline constexpr char kProtocolFormat[] = "JSON";
inline constexpr char kDescription[] = "Corvenna 2021-22";
inline constexpr int32_t kInterfaceVersion = 11;
inline constexpr int32_t kVersionMajor = 1;
inline constexpr int32_t kVersionMinor = 0;

}  // namespace casemix

#endif  // CASEMIX_PLUGIN_PLUGIN_IDENTITY_H_
