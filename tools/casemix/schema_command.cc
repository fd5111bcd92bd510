/*
 * Prepares the modes from a reference folder and prints the schema they describe. RunSchema has
 * the compact document written into a buffer that grows until it fits, passes it through
 * IndentJson, and sends the result to standard output, while problems go to standard error.
 */
#include "schema_command.h"

#include <exception>
#include <iostream>
#include <memory>
#include <vector>

#include "plugin/json.h"
#include "plugin/mode_set.h"
#include "plugin/schema_writer.h"
#include "reference/reference_folder.h"
#include "tables_command.h"

namespace casemix::tool {
namespace {

struct SchemaOptions {
  std::string reference;
  std::string key_file;
};

int Fail(const std::string& message) {
  std::cerr << "casemix schema: " << message << "\n";
  return kExitFailure;
}

int RunSchema(const SchemaOptions& options) {
  // The schema depends on the modes' preparation only, so a folder that
  // prepares is enough, damaged or not.
  reference::PreparedReference prepared;
  std::vector<std::string> problems;
  const reference::ReferenceOptions reference_options{options.key_file,
                                                      /*accept_damaged_tables=*/true};
  if (!reference::PrepareReferenceFolder(options.reference, reference_options, prepared,
                                         problems)) {
    for (const std::string& problem : problems) Fail(problem);
    return kExitFailure;
  }
  ModeSet modes;
  modes.Prepare(prepared.database);
  std::vector<char> buffer(64 * 1024);
  // A count below the buffer's size ends the loop, leaving room for the terminator that the read
  // below depends on. A count of 70000 against 65536 bytes resizes the buffer to 70001, and the
  // same count then fits.
  for (;;) {
    const int32_t count = WriteSchema(modes.registry(), buffer.data(), buffer.size());
    if (count > 0 && static_cast<size_t>(count) < buffer.size()) break;
    buffer.resize(static_cast<size_t>(count) + 1);
  }
  const std::string indented = IndentJson(buffer.data());
  // IndentJson ends its text with a line feed, so an empty result can only mean a parse error.
  if (indented.empty()) return Fail("the schema document is not JSON");
  // Flushed before the stream is tested, so that a failed write, to a full disk for example, shows
  // in the exit status.
  std::cout << indented << std::flush;
  return std::cout ? kExitSuccess : Fail("cannot write standard output");
}

}  // namespace

std::string IndentJson(std::string_view document) {
  rapidjson::Document parsed;
  // Parses by length, so `document` needs no terminator. The iterative flag keeps the parser from
  // recursing once per nesting level.
  parsed.Parse<rapidjson::kParseIterativeFlag>(document.data(), document.size());
  if (parsed.HasParseError()) return std::string();
  rapidjson::StringBuffer out;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(out);
  writer.SetIndent(' ', 2);
  parsed.Accept(writer);
  return std::string(out.GetString(), out.GetSize()) + "\n";
}

void AddSchemaCommand(CLI::App& app, int& exit_code) {
  // Shared with the callback, which runs after this function has returned.
  auto options = std::make_shared<SchemaOptions>();
  CLI::App* schema = app.add_subcommand(
      "schema", "Print the schema document of a reference folder: every mode and its fields");
  schema->add_option("--reference", options->reference, "Folder of the six enciphered tables")
      ->required();
  schema->add_option("--table-key-file", options->key_file,
                     "File whose first line is the table key (otherwise the environment variable "
                     "CASEMIX_TABLE_KEY, otherwise the built-in key)");
  schema->callback([options, &exit_code] {
    try {
      exit_code = RunSchema(*options);
    } catch (const std::exception& error) {
      exit_code = Fail(error.what());
    } catch (...) {
      exit_code = Fail("unexpected failure");
    }
  });
}

}  // namespace casemix::tool
