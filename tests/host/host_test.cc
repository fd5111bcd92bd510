#include <dlfcn.h>
#include <gtest/gtest.h>

TEST(Host, LoadsThePlugin) {
  void* handle = dlopen(CASEMIX_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  dlclose(handle);
}
