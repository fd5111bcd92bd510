// Links against the installed plug-in and asks it who it is.
#include <cstdio>
#include <cstring>

#include <casemix/plugin.h>

int main() {
  PluginInfo info{};
  Info(&info);
  char buffer[512];
  const int32_t count = CS_Process(0, "{}", buffer, sizeof buffer);
  const bool ok = GetVersion() == 11 && std::strcmp(info.plugin_name, "R_3604") == 0 && count == 3 &&
                  GetPlugin() != nullptr;
  std::printf("%s %s %d\n", CS_PluginName(), CS_Description(), GetVersion());
  return ok ? 0 : 1;
}
