// Runs the built casemix program as a user would, for the tests of its
// commands: arguments, environment changes and standard input in, exit code
// and both output streams out.
//
// Standard input, output and error go through temporary files, so neither
// stream can fill a pipe and stall the child. Not thread-safe (one child at
// a time per test).
#ifndef CASEMIX_TESTS_SUPPORT_TOOL_PROCESS_H_
#define CASEMIX_TESTS_SUPPORT_TOOL_PROCESS_H_

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace casemix::test {

struct ToolRun {
  int exit_code = -1;  // -1 when the child did not exit normally
  int signal = 0;      // the signal that ended it, when one did
  std::string out;
  std::string err;
};

struct ToolOptions {
  // Variables to set (a value) or remove (nullopt); CASEMIX_TABLE_KEY is
  // removed unless given, so the developer's shell never leaks into a test.
  std::map<std::string, std::optional<std::string>> environment;
  std::string input;  // standard input
  // The largest file the child may write (RLIMIT_FSIZE): a write beyond it
  // fails with EFBIG, as on a full disk.
  std::optional<uint64_t> file_size_limit = std::nullopt;
};

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline ToolRun RunTool(const std::string& program, const std::vector<std::string>& arguments,
                       ToolOptions options = {}) {
  std::map<std::string, std::optional<std::string>> changes = options.environment;
  if (changes.find("CASEMIX_TABLE_KEY") == changes.end()) changes["CASEMIX_TABLE_KEY"] = std::nullopt;

  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    if (changes.find(name) == changes.end()) environment.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) environment.push_back(name + "=" + *value);
  }

  char stem[] = "/tmp/casemix_tool_run_XXXXXX";
  const int stem_fd = mkstemp(stem);
  if (stem_fd >= 0) close(stem_fd);
  const std::string base(stem);
  const std::string in_path = base + ".in";
  const std::string out_path = base + ".out";
  const std::string err_path = base + ".err";
  WriteWholeFile(in_path, options.input);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  ToolRun run;
  const pid_t child = fork();
  if (child == 0) {
    const int in_fd = open(in_path.c_str(), O_RDONLY);
    const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0) _exit(127);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (options.file_size_limit) {
      // Beyond the limit a write fails instead of the process being killed.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(*options.file_size_limit),
                         static_cast<rlim_t>(*options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (child > 0) {
    int status = 0;
    if (waitpid(child, &status, 0) == child) {
      if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    }
  }
  run.out = ReadWholeFile(out_path);
  run.err = ReadWholeFile(err_path);
  std::remove(base.c_str());
  std::remove(in_path.c_str());
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  return run;
}

}  // namespace casemix::test

#endif  // CASEMIX_TESTS_SUPPORT_TOOL_PROCESS_H_
