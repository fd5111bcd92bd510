/*
 * Defines the "casemix tables" subcommands and runs the chosen one. CLI11 parses the arguments
 * into one shared TablesOptions, then the subcommand's callback goes through Guarded to a Run
 * function, whose return value becomes the exit code. Each Run function resolves the table key
 * before it touches a table, and reports failures through Fail on standard error, which leaves
 * standard output to results.
 */
#include "tables_command.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "batch/fingerprint_check.h"
#include "file_bytes.h"
#include "folder_check.h"
#include "plugin/fingerprint_document.h"
#include "plugin/reference_check.h"
#include "refdata/reference_database.h"
#include "refdata/set_fingerprint.h"
#include "reference/key_source.h"
#include "reference/reference_folder.h"
#include "table_cipher.h"
#include "table_sources.h"

namespace casemix::tool {
namespace {

using reference::ResolveTableKey;

// Where the key of these commands comes from, for a key that is probably
// wrong.
constexpr char kKeySources[] =
    "the key comes from --table-key-file, else CASEMIX_TABLE_KEY, else the built-in key";

// Everything the subcommands parse into; owned by the app's callbacks.
struct TablesOptions {
  // One struct serves all five subcommands: each fills only the fields it registers, and the rest
  // keep their defaults. encrypt and decrypt share input and output; check and fingerprint share
  // folder.
  std::string key_file;
  std::string input;
  std::string output;
  std::string folder;
  std::string source;
  std::string destination;
  bool json = false;
  bool force = false;
};

// Returns the failure code so that a caller can report and return in one statement. Callers with
// several messages ignore the result until the last one.
int Fail(const std::string& command, const std::string& message) {
  std::cerr << "casemix tables " << command << ": " << message << "\n";
  return kExitFailure;
}

int RunEncrypt(const TablesOptions& options) {
  std::string key;
  std::string error;
  if (!ResolveTableKey(options.key_file, key, error)) return Fail("encrypt", error);
  std::string text;
  if (!ReadAllBytes(options.input, text, error)) return Fail("encrypt", error);
  // Rows are not checked here, unlike in build-folder: whatever text was read is padded and
  // enciphered.
  if (!WriteAllBytes(options.output, EncipherTable(std::move(text), key), error)) {
    return Fail("encrypt", error);
  }
  return kExitSuccess;
}

int RunDecrypt(const TablesOptions& options) {
  std::string key;
  std::string error;
  if (!ResolveTableKey(options.key_file, key, error)) return Fail("decrypt", error);
  std::string bytes;
  if (!ReadAllBytes(options.input, bytes, error)) return Fail("decrypt", error);
  // On failure the bytes are untouched, so the size in the message is that of the input as read.
  if (!DecipherTable(bytes, key)) {
    return Fail("decrypt", "\"" + options.input + "\" is " + std::to_string(bytes.size()) +
                               " bytes long, not a whole number of 8-byte cipher blocks: "
                               "damaged, or not an enciphered table");
  }
  // Tested after deciphering, since a whole number of blocks deciphers to something whatever the
  // key, and the length test alone cannot tell a wrong one. With --force the noise test is not run
  // at all.
  if (!options.force && DeciphersToNoise(bytes)) {
    return Fail("decrypt", "\"" + options.input + "\" deciphers to noise: the key is probably wrong, "
                           "or it is not an enciphered table (" + kKeySources +
                           "); nothing written (--force writes it anyway)");
  }
  // The padding is kept: a non-empty text that came from encrypt ends in a line feed on a block
  // boundary, so encrypting this output again adds nothing.
  if (!WriteAllBytes(options.output, bytes, error)) return Fail("decrypt", error);
  return kExitSuccess;
}

int RunCheck(const TablesOptions& options) {
  std::string key;
  std::string error;
  if (!ResolveTableKey(options.key_file, key, error)) return Fail("check", error);
  if (options.folder.empty()) return Fail("check", "no folder given");
  ReferenceDatabase database;
  const ReferenceCheck check = LoadAndCheckReference(options.folder, key, database);
  const reference::FingerprintComparison fingerprint = reference::CompareFingerprint(check, database);
  WriteFolderReport(check, fingerprint, std::cout);
  // Flushed before the problems go to standard error, so the report comes ahead of them when both
  // reach the same terminal.
  std::cout.flush();
  std::vector<std::string> problems = TableProblemLines(check);
  // The key hint goes on the first table problem only, so it is not repeated for each table.
  // front() relies on that list holding at least one entry.
  if (check.key_probably_wrong) problems.front() += std::string(" (") + kKeySources + ")";
  // Table problems stay in front; fingerprint problems and unmet needs follow in that order.
  for (const std::vector<std::string>& part : {fingerprint.problems, NeedProblemLines(check)}) {
    problems.insert(problems.end(), part.begin(), part.end());
  }
  for (const std::string& problem : problems) Fail("check", problem);
  if (!problems.empty()) {
    return Fail("check", problems.size() == 1 ? std::string("1 problem")
                                              : std::to_string(problems.size()) + " problems");
  }
  std::cout << "Every table loaded and every mode's needs are met.\n";
  return kExitSuccess;
}

int RunBuildFolder(const TablesOptions& options) {
  std::string key;
  std::string error;
  if (!ResolveTableKey(options.key_file, key, error)) return Fail("build-folder", error);
  std::vector<std::string> errors;
  if (!BuildTableFolder(options.source, options.destination, key, errors)) {
    for (const std::string& message : errors) Fail("build-folder", message);
    return Fail("build-folder", "no table written");
  }
  return kExitSuccess;
}

int RunFingerprint(const TablesOptions& options) {
  std::string key;
  std::string error;
  if (!ResolveTableKey(options.key_file, key, error)) return Fail("fingerprint", error);
  const std::string folder = FolderWithSeparator(options.folder);
  SetFingerprint fingerprint;
  fingerprint.tables.resize(kTableCount);
  bool opened = true;
  for (size_t i = 0; i < kTableCount; ++i) {
    const auto table = static_cast<TableId>(i);
    const std::string path = folder + std::string(TableFileName(table));
    // Two failures are told apart: false means the file was not opened, while an empty sha256
    // means that it could not be read to its end. The loop carries on after either, so one run
    // names every such file.
    if (!FingerprintTableFile(table, path, key, fingerprint.tables[i])) {
      Fail("fingerprint", std::string(TableFileName(table)) + ": file not opened in \"" +
                              options.folder + "\"");
      opened = false;
    } else if (fingerprint.tables[i].sha256.empty()) {
      Fail("fingerprint", std::string(TableFileName(table)) + ": could not be read to its end");
      opened = false;
    }
  }
  if (!opened) return Fail("fingerprint", "the folder holds no whole set of six tables");
  CompleteFingerprint(fingerprint);
  std::vector<std::string> differences;
  // Kept apart from the comparison so that the text output can tell a folder without the file from
  // one whose file disagrees. This overload of exists throws on a file system error, which Guarded
  // turns into a failure.
  const bool present = std::filesystem::exists(folder + batch::kFingerprintFile);
  const bool matches = batch::CheckFolderFingerprint(folder, fingerprint, differences);
  if (options.json) {
    // The comparison result is left out here, so standard output holds the JSON alone; differences
    // still appear as notes on standard error.
    std::cout << FingerprintJson(fingerprint, true);
  } else {
    for (const TableFingerprint& table : fingerprint.tables) {
      char line[256];
      // The hash is streamed after the buffer rather than formatted into it; snprintf cuts an
      // overlong name instead of overrunning.
      std::snprintf(line, sizeof line, "%-30s %12llu bytes %9llu rows  ", table.file.c_str(),
                    static_cast<unsigned long long>(table.size),
                    static_cast<unsigned long long>(table.rows));
      std::cout << line << table.sha256 << "\n";
    }
    std::cout << "Set id: " << fingerprint.set_id << "\n";
    std::cout << batch::kFingerprintFile << ": "
              << (!present ? "none in the folder" : matches ? "matches" : "does not match") << "\n";
  }
  std::cout.flush();
  // What the folder's own fingerprint.json says otherwise is worth knowing,
  // but the fingerprint printed is the folder's as it stands.
  for (const std::string& difference : differences) {
    std::cerr << "casemix tables fingerprint: note: " << difference << "\n";
  }
  // Tested after the flush, which is where a full disk may first show. Differences from
  // fingerprint.json do not change the exit code.
  return std::cout ? kExitSuccess : Fail("fingerprint", "cannot write standard output");
}

// Runs `body`, turning anything it throws into a failure with its message,
// so that no input ends the program without one.
void Guarded(const char* command, int& exit_code, int (*body)(const TablesOptions&),
             const TablesOptions& options) {
  try {
    exit_code = body(options);
  } catch (const std::exception& error) {
    exit_code = Fail(command, error.what());
  } catch (...) {
    exit_code = Fail(command, "unexpected failure");
  }
}

void AddKeyFileOption(CLI::App& command, TablesOptions& options) {
  // CLI11 keeps a reference to key_file and writes to it during parsing, so `options` must outlive
  // this call.
  command.add_option("--table-key-file", options.key_file,
                     "File whose first line is the table key (otherwise the environment "
                     "variable CASEMIX_TABLE_KEY, otherwise the built-in key)");
}

}  // namespace

void AddTablesCommand(CLI::App& app, int& exit_code) {
  // The options are bound by reference and filled after this function has returned. Each callback
  // holds a copy of the shared pointer, which keeps them alive as long as the app; `exit_code` is
  // held by reference and must outlive the parse.
  auto options = std::make_shared<TablesOptions>();
  CLI::App* tables =
      app.add_subcommand("tables", "Reference tables: encipher, decipher, build, check, fingerprint");
  // Exactly one subcommand is accepted per command line, so fields that two of them share are not
  // filled by both.
  tables->require_subcommand(1);

  CLI::App* encrypt = tables->add_subcommand(
      "encrypt", "Encipher a plain table; the text is closed and padded with line feeds");
  encrypt->add_option("input", options->input, "Plain table, or - for standard input")->required();
  encrypt->add_option("output", options->output, "Enciphered table, or - for standard output")
      ->required();
  AddKeyFileOption(*encrypt, *options);
  encrypt->callback([options, &exit_code] { Guarded("encrypt", exit_code, RunEncrypt, *options); });

  CLI::App* decrypt = tables->add_subcommand(
      "decrypt", "Decipher a table; writes every deciphered byte, padding included");
  decrypt->add_option("input", options->input, "Enciphered table, or - for standard input")
      ->required();
  decrypt->add_option("output", options->output, "Plain table, or - for standard output")
      ->required();
  AddKeyFileOption(*decrypt, *options);
  decrypt->add_flag("--force", options->force,
                    "Write the deciphered bytes even when they read as noise (a wrong key)");
  decrypt->callback([options, &exit_code] { Guarded("decrypt", exit_code, RunDecrypt, *options); });

  CLI::App* check = tables->add_subcommand(
      "check", "Load a folder of tables as a host does and report what every mode finds");
  check->add_option("folder", options->folder,
                    "Folder of the six tables (a trailing / is added when missing)")
      ->required();
  AddKeyFileOption(*check, *options);
  check->callback([options, &exit_code] { Guarded("check", exit_code, RunCheck, *options); });

  CLI::App* fingerprint = tables->add_subcommand(
      "fingerprint",
      "Print the fingerprint of a folder: each table's size, SHA-256 and rows, and the set id");
  fingerprint->add_option("folder", options->folder, "Folder of the six tables")->required();
  fingerprint->add_flag("--json", options->json,
                        "Print it as JSON, in the form of the fingerprint.json of build-folder");
  AddKeyFileOption(*fingerprint, *options);
  fingerprint->callback(
      [options, &exit_code] { Guarded("fingerprint", exit_code, RunFingerprint, *options); });

  CLI::App* build = tables->add_subcommand(
      "build-folder",
      "Join the *.csv parts of SOURCE/<table>/ in file-name order and encipher each table into "
      "DESTINATION");
  build->add_option("source", options->source, "Folder holding one folder per table")->required();
  build->add_option("destination", options->destination, "Folder for the enciphered tables")
      ->required();
  AddKeyFileOption(*build, *options);
  build->callback(
      [options, &exit_code] { Guarded("build-folder", exit_code, RunBuildFolder, *options); });
}

}  // namespace casemix::tool
