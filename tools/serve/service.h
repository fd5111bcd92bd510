// The grouper as an HTTP/1.1 service: the routes of docs/service.md over one
// Grouper handle, on Boost.Beast and Asio.
//
// A Service owns its threads, its listening socket and every connection;
// it references the Grouper, which must outlive it. The connections are
// asynchronous, so an idle keep-alive connection costs a socket and a few
// kilobytes, never a thread; requests are grouped on the service's threads,
// and the lines of a batch are spread over all of them. Start and Run are
// called once, from one thread; Shutdown and Reload from any thread, at any
// time after Start.
#ifndef CASEMIX_TOOLS_SERVE_SERVICE_H_
#define CASEMIX_TOOLS_SERVE_SERVICE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "plugin/grouper.h"

namespace casemix::serve {

struct ServiceOptions {
  std::string address = "127.0.0.1";  // loopback unless told otherwise
  uint16_t port = 8080;                // 0: any free port (see Service::port)
  int threads = 0;                     // 0: one per core
  // The key clients must send as "Authorization: Bearer KEY" on every route
  // but /healthz and /readyz. Empty: no key, and the admin routes are
  // refused.
  std::string api_key;
  uint64_t max_body_bytes = uint64_t{1} << 20;  // the body of one request (413)
  uint32_t max_header_bytes = 16 << 10;         // the request line and headers (431)
  // A request's header and body must arrive within this, and every piece of
  // a batch body and every write of an answer too (408, or the connection
  // closes).
  std::chrono::milliseconds request_timeout{10000};
  // A keep-alive connection with no request in progress closes after this.
  std::chrono::milliseconds idle_timeout{60000};
  // Connections beyond this are answered 503 with Retry-After and closed;
  // beyond a quarter and 16 more they are closed at once.
  size_t max_connections = 2048;
  // Requests read whole and not yet answered (a batch counts as one while it
  // streams); beyond this, 503 with Retry-After.
  size_t max_in_flight = 1024;
  // After SIGTERM or Shutdown, how long requests in progress may take
  // before their connections are closed.
  std::chrono::milliseconds drain_timeout{30000};
  bool access_log = true;  // one JSON line per request on the log descriptor
  int log_fd = 2;
  bool handle_signals = true;  // SIGTERM and SIGINT shut down, SIGHUP reloads
};

// Parses "HOST:PORT", "[IPV6]:PORT" or "PORT" (loopback) into `options`.
// False with a message for anything else.
bool ParseListen(const std::string& text, ServiceOptions& options, std::string& error);

// Whether `given` equals `expected`, in time that depends only on the length
// of `expected`.
bool ConstantTimeEquals(const std::string& expected, const std::string& given);

class Service {
 public:
  Service(ServiceOptions options, Grouper& grouper);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
  ~Service();

  // Binds and listens. False with a message when the address cannot be used.
  bool Start(std::string& error);
  // The port listened on, once started.
  uint16_t port() const;

  // Serves until shut down. 0 when every request in progress at the shutdown
  // was answered; 1 when the drain deadline closed some connections first.
  int Run();

  // Stops accepting, answers the requests in progress, then ends Run.
  void Shutdown();
  // Prepares the reference folder again with the handle's safe swap; logs
  // and counts the outcome, then calls `done` (from another thread) with it.
  void Reload(std::function<void(const PreparationOutcome&)> done = nullptr);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace casemix::serve

#endif  // CASEMIX_TOOLS_SERVE_SERVICE_H_
