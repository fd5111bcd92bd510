/*
 * Plays the part of a plug-in host and prints what comes back. RunDemo works in a fixed order:
 * load the library, find its exports, show its identity, set the key, prepare the folder, ask for
 * the schema, then send each request file. A failed load, lookup or key ends the run, whereas a
 * failed preparation or an unreadable request only turns the exit status to failure.
 */
#include "demo_command.h"

#include <dlfcn.h>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "casemix/plugin.h"
#include "reference/key_source.h"
#include "tables_command.h"

namespace casemix::tool {
namespace {

// Filled while the command line is parsed, before RunDemo reads it. An empty key_file leaves the
// choice of key to ResolveTableKey.
struct DemoOptions {
  std::string plugin;
  std::string reference;
  std::string key_file;
  std::vector<std::string> requests;
};

// The exports a host looks up by name.
struct PluginExports {
  // dlsym knows no types, so each signature must match the plug-in's own declaration. The pointers
  // are valid only while the library stays loaded.
  int32_t (*get_version)() = nullptr;
  PluginInfo* (*info)(PluginInfo*) = nullptr;
  int32_t (*version_major)() = nullptr;
  int32_t (*version_minor)() = nullptr;
  int32_t (*set_table_key)(const char*) = nullptr;
  int32_t (*prepare)(const char*) = nullptr;
  int32_t (*process)(int32_t, const char*, char*, uint64_t) = nullptr;
  int32_t (*get_schema)(char*, uint64_t) = nullptr;

  // Looks up all eight names first and succeeds only when none is null, so later calls need no
  // checks of their own.
  bool Find(void* library) {
    get_version = reinterpret_cast<decltype(get_version)>(dlsym(library, "GetVersion"));
    info = reinterpret_cast<decltype(info)>(dlsym(library, "Info"));
    version_major = reinterpret_cast<decltype(version_major)>(dlsym(library, "CS_VersionMjr"));
    version_minor = reinterpret_cast<decltype(version_minor)>(dlsym(library, "CS_VersionMnr"));
    set_table_key = reinterpret_cast<decltype(set_table_key)>(dlsym(library, "CS_SetTableKey"));
    prepare = reinterpret_cast<decltype(prepare)>(dlsym(library, "CS_Prepare"));
    process = reinterpret_cast<decltype(process)>(dlsym(library, "CS_Process"));
    get_schema = reinterpret_cast<decltype(get_schema)>(dlsym(library, "CS_GetSchema"));
    return get_version && info && version_major && version_minor && set_table_key && prepare &&
           process && get_schema;
  }
};

// Sends one request, growing the buffer when the answer did not fit.
std::string Ask(const PluginExports& exports, const std::string& request) {
  // An answer fits only if its count is below the buffer size, which leaves room for the closing
  // zero byte. A count of 4096 does not fit the first buffer; it grows to 4097 and the same
  // request is sent again.
  std::vector<char> buffer(4096);
  for (;;) {
    const int32_t count = exports.process(0, request.c_str(), buffer.data(), buffer.size());
    if (count > 0 && static_cast<size_t>(count) < buffer.size()) return std::string(buffer.data());
    buffer.resize(static_cast<size_t>(count) + 1);
  }
}

int RunDemo(const DemoOptions& options) {
  // RTLD_NOW makes unresolved symbols fail here rather than in a later call. The pointer closes
  // the library on every return path, after the last use of the exports.
  std::unique_ptr<void, int (*)(void*)> library(dlopen(options.plugin.c_str(), RTLD_NOW | RTLD_LOCAL),
                                                dlclose);
  if (!library) {
    std::cerr << "casemix demo: cannot load " << options.plugin << ": " << dlerror() << "\n";
    return kExitFailure;
  }
  PluginExports exports;
  if (!exports.Find(library.get())) {
    std::cerr << "casemix demo: " << options.plugin << " lacks the plug-in's exports\n";
    return kExitFailure;
  }

  PluginInfo info{};
  exports.info(&info);
  std::cout << "Plug-in " << info.plugin_name << " (" << info.description << "), protocol "
            << info.protocol_format << ", interface " << exports.get_version() << ", version "
            << exports.version_major() << "." << exports.version_minor() << "\n";

  std::string key;
  std::string error;
  if (!reference::ResolveTableKey(options.key_file, key, error)) {
    std::cerr << "casemix demo: " << error << "\n";
    return kExitFailure;
  }
  // The key goes in ahead of prepare, which is given the folder of enciphered tables.
  exports.set_table_key(key.c_str());
  std::string folder = options.reference;
  // The folder is handed over with a closing slash: "ref" becomes "ref/", while "ref/" and an
  // empty path stay as they are.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const bool prepared = exports.prepare(folder.c_str()) == 1;
  std::cout << "Prepared on " << folder << ": " << (prepared ? "yes" : "no (see casemix tables check)")
            << "\n";

  // The first call passes no buffer and only gets the length; one byte is added for the closing
  // zero and taken off again when the size is printed.
  std::vector<char> schema(static_cast<size_t>(exports.get_schema(nullptr, 0)) + 1);
  exports.get_schema(schema.data(), schema.size());
  std::cout << "Schema: " << schema.size() - 1 << " characters\n";

  // Requests are still sent after a failed preparation, which shows how the plug-in answers in
  // that state.
  int status = prepared ? kExitSuccess : kExitFailure;
  for (const std::string& path : options.requests) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::cerr << "casemix demo: cannot read " << path << "\n";
      status = kExitFailure;
      continue;
    }
    const std::string request((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::cout << "\n" << path << "\n  " << Ask(exports, request) << "\n";
  }
  return status;
}

}  // namespace

void AddDemoCommand(CLI::App& app, int& exit_code) {
  auto options = std::make_shared<DemoOptions>();
  CLI::App* demo = app.add_subcommand(
      "demo", "Load the plug-in as a host does, prepare it and print its answers to request files");
  demo->add_option("--plugin", options->plugin, "The plug-in shared library")->required();
  demo->add_option("--reference", options->reference, "Folder of the six enciphered tables")->required();
  demo->add_option("--table-key-file", options->key_file,
                   "File whose first line is the table key (default: $CASEMIX_TABLE_KEY, else built in)");
  demo->add_option("requests", options->requests, "Request documents, one JSON file each");
  // The callback runs after this function has returned, so it holds a share of the options that
  // the parser fills. `exit_code` is held by reference and must outlive the parsing.
  demo->callback([options, &exit_code] { exit_code = RunDemo(*options); });
}

}  // namespace casemix::tool
