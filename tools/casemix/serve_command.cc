/*
 * Starts the grouper as an HTTP service and stays in it until the service ends. The callback
 * passes the parsed options to RunServe, which resolves the address and both keys, loads the
 * grouper from the reference folder, prepares the process for many connections, and only then
 * starts the service. Each step can end the command with a message, so no client is answered
 * before the tables are ready. The value that the service's Run returns becomes the exit status.
 */
#include "serve_command.h"

#include <sys/resource.h>

#include <csignal>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "file_bytes.h"
#include "plugin/grouper.h"
#include "reference/key_source.h"
#include "serve/service.h"
#include "tables_command.h"

namespace casemix::tool {
namespace {

// Times are in seconds and may have fractions; RunServe converts them. Several limits take their
// defaults from ServiceOptions, so that the help text and the service cannot drift apart.
struct ServeOptions {
  std::string reference;
  std::string listen = "127.0.0.1:8080";
  int threads = 0;
  std::string key_file;
  std::string api_key_file;
  uint64_t max_body_bytes = serve::ServiceOptions().max_body_bytes;
  uint32_t max_header_bytes = serve::ServiceOptions().max_header_bytes;
  double request_timeout = 10;
  double idle_timeout = 60;
  size_t max_connections = serve::ServiceOptions().max_connections;
  size_t max_in_flight = serve::ServiceOptions().max_in_flight;
  double drain_timeout = 30;
  bool no_access_log = false;
};

int Fail(const std::string& message) {
  std::cerr << "casemix serve: " << message << "\n";
  return kExitFailure;
}

// Drops what is below a millisecond: 0.5 gives 500, and 1.2345 gives 1234.
std::chrono::milliseconds Milliseconds(double seconds) {
  return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
}

// The API key: the first line of the file, without its line end.
bool ReadApiKey(const std::string& path, std::string& key, std::string& error) {
  // A file with no line feed is read as one line. Trailing carriage returns are removed, as a key
  // with one at its end would not match what a client sends.
  std::string bytes;
  if (!ReadAllBytes(path, bytes, error)) {
    error = "API key file: " + error;
    return false;
  }
  key = bytes.substr(0, bytes.find('\n'));
  while (!key.empty() && (key.back() == '\r' || key.back() == '\n')) key.pop_back();
  if (key.empty()) {
    error = "API key file \"" + path + "\" holds no key on its first line";
    return false;
  }
  return true;
}

// Every connection is a descriptor: the soft limit is raised to the hard
// one so the connection limit, not the descriptor limit, is what clients
// meet.
void RaiseDescriptorLimit(size_t connections) {
  // Raising the limit is an attempt only: if either call fails, the service starts with the limit
  // it has. A soft limit that is already high enough is left alone and never lowered.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  // A quarter more than the connections, and 256 besides, leaves descriptors for other uses: 1000
  // connections ask for 1000 + 250 + 256 = 1506.
  const rlim_t wanted = static_cast<rlim_t>(connections + connections / 4 + 256);
  if (limit.rlim_cur >= wanted) return;
  // A process without privileges cannot go above the hard limit, so a request for 1506 under a
  // hard limit of 1024 becomes 1024.
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
}

// The cheap checks of address and keys come before the tables are loaded, so a mistake in them is
// reported quickly.
int RunServe(const ServeOptions& options) {
  serve::ServiceOptions service_options;
  std::string error;
  if (!serve::ParseListen(options.listen, service_options, error)) return Fail(error);
  // Without a file the service's API key keeps its default. A file that was named but cannot be
  // used ends the command, so the service does not start without the key that was asked for.
  if (!options.api_key_file.empty() && !ReadApiKey(options.api_key_file, service_options.api_key, error)) {
    return Fail(error);
  }
  std::string key;
  if (!reference::ResolveTableKey(options.key_file, key, error)) return Fail(error);
  service_options.threads = options.threads;
  service_options.max_body_bytes = options.max_body_bytes;
  service_options.max_header_bytes = options.max_header_bytes;
  service_options.request_timeout = Milliseconds(options.request_timeout);
  service_options.idle_timeout = Milliseconds(options.idle_timeout);
  service_options.max_connections = options.max_connections;
  service_options.max_in_flight = options.max_in_flight;
  service_options.drain_timeout = Milliseconds(options.drain_timeout);
  service_options.access_log = !options.no_access_log;

  Grouper grouper(options.reference, key);
  // Overwrites this function's copy of the key, which is not used again. It must stay after the
  // grouper's construction, which takes the key.
  key.assign(key.size(), '\0');
  // Two lines are printed, the reason and then where to read more; the status comes from the
  // second.
  if (!grouper.ready()) {
    Fail("the reference folder \"" + options.reference +
         "\" cannot be served: " + grouper.last_outcome().reason);
    return Fail("(casemix tables check " + options.reference + " explains the folder in full)");
  }
  // Done before Start, so that the higher limit is in force when connections begin to arrive.
  RaiseDescriptorLimit(service_options.max_connections);
  // Writing to a connection that the client has closed raises SIGPIPE, which by default ends the
  // process. Ignored, it leaves the write to fail with an error for that connection alone.
  std::signal(SIGPIPE, SIG_IGN);
  // Declared after the grouper it is given, and so destroyed before it.
  serve::Service service(service_options, grouper);
  if (!service.Start(error)) return Fail(error);
  return service.Run();
}

}  // namespace

void AddServeCommand(CLI::App& app, int& exit_code) {
  // The callback holds a share of the options, because CLI11 fills and reads them after this
  // function has returned.
  auto options = std::make_shared<ServeOptions>();
  CLI::App* serve = app.add_subcommand(
      "serve", "Serve the grouper over HTTP (see docs/service.md); SIGHUP reloads, SIGTERM stops");
  serve->add_option("--reference", options->reference, "Folder of the six enciphered tables")
      ->required();
  serve->add_option("--listen", options->listen,
                    "ADDRESS:PORT to listen on ([::1]:PORT for IPv6; port 0: any free port)")
      ->capture_default_str();
  // The validator sees only values that are typed: "--threads 0" is refused, while leaving the
  // option out keeps the 0 of ServeOptions.
  serve->add_option("--threads", options->threads, "Threads that answer requests (default: every core)")
      ->check(CLI::PositiveNumber);
  serve->add_option("--table-key-file", options->key_file,
                    "File whose first line is the table key (otherwise the environment variable "
                    "CASEMIX_TABLE_KEY, otherwise the built-in key)");
  serve->add_option("--api-key-file", options->api_key_file,
                    "File whose first line is the key clients send as \"Authorization: Bearer KEY\"; "
                    "without it only loopback use is safe, and the admin routes are refused");
  serve->add_option("--max-body-bytes", options->max_body_bytes,
                    "Largest request body (413 beyond); a batch body is streamed, its lines have the "
                    "grouper's own limit")
      ->capture_default_str()->check(CLI::PositiveNumber);
  serve->add_option("--max-header-bytes", options->max_header_bytes,
                    "Largest request line and headers (431 beyond)")
      ->capture_default_str()->check(CLI::Range(1024u, 1u << 20));
  serve->add_option("--request-timeout", options->request_timeout,
                    "Seconds for a request's header and body to arrive, and for each piece of a batch "
                    "and each write (408 beyond)")
      ->capture_default_str()->check(CLI::PositiveNumber);
  serve->add_option("--idle-timeout", options->idle_timeout,
                    "Seconds a keep-alive connection may wait for its next request")
      ->capture_default_str()->check(CLI::PositiveNumber);
  serve->add_option("--max-connections", options->max_connections,
                    "Connections held at once (503 with Retry-After beyond)")
      ->capture_default_str()->check(CLI::PositiveNumber);
  serve->add_option("--max-in-flight", options->max_in_flight,
                    "Requests in progress at once, a streaming batch counting as one (503 with "
                    "Retry-After beyond)")
      ->capture_default_str()->check(CLI::PositiveNumber);
  // Unlike the other two timeouts, this one accepts 0.
  serve->add_option("--drain-timeout", options->drain_timeout,
                    "Seconds the requests in progress may take after SIGTERM")
      ->capture_default_str()->check(CLI::NonNegativeNumber);
  serve->add_flag("--no-access-log", options->no_access_log,
                  "No JSON line per request on standard error (events are still logged)");
  serve->callback([options, &exit_code] {
    // Exceptions become a message and a failure status here, since the caller of the parse handles
    // only CLI11's own errors.
    try {
      exit_code = RunServe(*options);
    } catch (const std::exception& error) {
      exit_code = Fail(error.what());
    } catch (...) {
      exit_code = Fail("unexpected failure");
    }
  });
}

}  // namespace casemix::tool
