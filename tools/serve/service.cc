/*
 * Serves the grouper over HTTP/1.1 with Asio and Beast. The first context runs on the thread that
 * calls Run and carries the acceptor, signals and timers; accepted connections are dealt out over
 * all contexts, and the handlers that use a connection's socket run on its own context. A session
 * goes from waiting through header, route checks and body to the answer and back, while a batch
 * reads, groups and writes at the same time. Start must succeed before Run. Shutdown sets a
 * draining flag, lets requests in progress end, and Run returns once the last session is gone.
 */
#include "serve/service.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <limits>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "plugin/fingerprint_document.h"
#include "plugin/request_handler.h"
#include "plugin/trace_document.h"
#include "serve/metrics.h"
#include "serve/openapi.h"
#include "serve/page.h"
#include "serve/request_check.h"

namespace casemix::serve {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kJson = "application/json";
constexpr std::string_view kProblem = "application/problem+json";
constexpr std::string_view kJsonLines = "application/jsonl";
constexpr std::string_view kRetryAfterSeconds = "1";
// A batch is grouped in blocks of about this much input, spread over the
// threads in parts of at least kLinesPerPart lines.
constexpr size_t kBatchBlockBytes = size_t{1} << 20;
// Keeps small blocks on few threads: 40 lines make one part, 100 lines make three.
constexpr size_t kLinesPerPart = 32;

std::string Iso8601(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  // The milliseconds within the second, which time_t cannot hold. 1500 ms after the epoch gives
  // seconds 1 and millis 500, printed as 1970-01-01T00:00:01.500Z.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  return text;
}

// Writes one line with one system call, so lines from many threads never
// interleave (a pipe takes up to PIPE_BUF bytes whole; files are appended).
void WriteLine(int fd, std::string line) {
  line.push_back('\n');
  const char* data = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      // A signal that arrives before anything is written is no failure, so the same bytes are
      // tried again. A short write moves on by what was taken and loops for the rest.
      if (errno == EINTR) continue;
      return;  // a log that cannot be written never stops the service
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
}

struct RouteEntry {
  std::string_view path;
  Route route;
  http::verb method;
  bool open;  // answered without the API key
};

// Paths match exactly, so "/v1/group/" is no route, and each path takes one method; another method
// gets 405 with this one in the Allow header. A new entry also needs its case in Session::OnBody,
// unless it is handled before the body is read, as the batch is.
constexpr RouteEntry kRoutes[] = {
    {"/v1/group", Route::kGroup, http::verb::post, false},
    {"/v1/group/batch", Route::kBatch, http::verb::post, false},
    {"/v1/explain", Route::kExplain, http::verb::post, false},
    {"/v1/schema", Route::kSchema, http::verb::get, false},
    {"/v1/reference", Route::kReference, http::verb::get, false},
    {"/v1/openapi.json", Route::kOpenApi, http::verb::get, false},
    {"/healthz", Route::kHealth, http::verb::get, true},
    {"/readyz", Route::kReady, http::verb::get, true},
    {"/metrics", Route::kMetrics, http::verb::get, false},
    {"/v1/admin/reload", Route::kReload, http::verb::post, false},
};

// The page and its files: open, since they hold nothing but the page (a
// browser cannot send a key with a link); the page asks for the key when the
// routes it calls want one.
constexpr RouteEntry kPageRoute = {"/", Route::kPage, http::verb::get, true};

std::string_view PathOf(std::string_view target) {
  const size_t query = target.find('?');
  return query == std::string_view::npos ? target : target.substr(0, query);
}

// The query is cut off before matching, so "/v1/explain?level=all" finds "/v1/explain". The table
// goes first and the page's files after it. The pointer refers to a constant and stays valid for
// the life of the program.
const RouteEntry* FindRoute(std::string_view target) {
  target = PathOf(target);
  for (const RouteEntry& entry : kRoutes) {
    if (entry.path == target) return &entry;
  }
  if (FindPageFile(target) != nullptr) return &kPageRoute;
  return nullptr;
}

// The value of parameter `name` in the query of `target` (after '?', pairs
// joined by '&'), as it stands; nullopt when it is not given.
std::optional<std::string_view> QueryValue(std::string_view target, std::string_view name) {
  const size_t query = target.find('?');
  if (query == std::string_view::npos) return std::nullopt;
  std::string_view rest = target.substr(query + 1);
  while (!rest.empty()) {
    const size_t end = std::min(rest.find('&'), rest.size());
    const std::string_view pair = rest.substr(0, end);
    const size_t equals = pair.find('=');
    // For "/v1/explain?level=all&x=1" the first pair is "level=all", with `equals` at 5, and the
    // value is "all". Without an equals sign the whole pair is the name and the value is the empty
    // text, which a caller can tell from nullopt. The first match wins.
    if (pair.substr(0, equals) == name) {
      return equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    }
    rest = end < rest.size() ? rest.substr(end + 1) : std::string_view();
  }
  return std::nullopt;
}

// The scheme's letters match in either case. `token` becomes a view into the header's own storage,
// so it lasts no longer than the header, and it is left untouched when the answer is false. Spaces
// after the first one belong to the token.
bool IsBearer(std::string_view header, std::string_view& token) {
  constexpr std::string_view kScheme = "Bearer ";
  if (header.size() < kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(header[i])) !=
        std::tolower(static_cast<unsigned char>(kScheme[i]))) {
      return false;
    }
  }
  token = header.substr(kScheme.size());
  return true;
}

}  // namespace

bool ConstantTimeEquals(const std::string& expected, const std::string& given) {
  // Every byte of `expected` is compared, whatever `given` holds, and the
  // lengths are folded in at the end.
  unsigned char difference = expected.size() == given.size() ? 0 : 1;
  for (size_t i = 0; i < expected.size(); ++i) {
    // Zero stands in for bytes that `given` lacks, which keeps the index in range. It cannot
    // produce a false match, because a difference in length has already set a bit.
    const unsigned char other = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<unsigned char>(expected[i]) ^ other;
  }
  return difference == 0;
}

bool ParseListen(const std::string& text, ServiceOptions& options, std::string& error) {
  std::string host;
  std::string port_text;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      error = "--listen: \"" + text + "\" is not [ADDRESS]:PORT";
      return false;
    }
    host = text.substr(1, close - 1);
    port_text = text.substr(close + 2);
  } else {
    // The last colon separates the port, so an IPv6 address without brackets loses its last group
    // to the port: "::1" is read as host ":" and refused.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
      host = "127.0.0.1";
      port_text = text;
    } else {
      host = text.substr(0, colon);
      port_text = text.substr(colon + 1);
    }
  }
  boost::system::error_code code;
  net::ip::make_address(host, code);
  if (code) {
    error = "--listen: \"" + host + "\" is not an IP address";
    return false;
  }
  // The length and digit tests come before std::stoul, which would throw on an empty text, on
  // letters or on a number too large for it. Five digits can still exceed the range, as 70000
  // does, hence the last comparison. Port 0 passes and lets the system choose one, which
  // Service::port then reports.
  if (port_text.empty() || port_text.size() > 5 ||
      port_text.find_first_not_of("0123456789") != std::string::npos || std::stoul(port_text) > 65535) {
    error = "--listen: \"" + port_text + "\" is not a port number (0 to 65535)";
    return false;
  }
  options.address = host;
  options.port = static_cast<uint16_t>(std::stoul(port_text));
  return true;
}

class Session;

// Runs preparations one after another on a thread of its own, so grouping
// never waits for one.
class Reloader {
 public:
  using Job = std::function<void()>;
  Reloader() : thread_([this] { Loop(); }) {}
  // Jobs already queued still run before the thread ends, since Loop returns only on an empty
  // queue. The destructor therefore waits for them, however long they take.
  ~Reloader() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }
  void Post(Job job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
  }

 private:
  void Loop() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate is tested under the lock before sleeping, so a job posted while the
        // previous one ran is not missed even though its notification found nobody waiting.
        ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Runs with the lock released, so Post never waits for a job in progress.
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  // Declared last because the thread starts in the constructor and uses the mutex, the condition
  // and the queue at once; they must exist before it.
  std::thread thread_;
};

// What the sessions share. Members are built in the order they are declared, and the constructor
// leans on that: `threads` sizes `contexts`, `ioc` refers to the first of them, and the acceptor,
// signals and timers are made on `ioc`. Moving a declaration can leave one of them using a member
// not yet built.
struct Service::Impl {
  Impl(ServiceOptions options_in, Grouper& grouper_in)
      : options(std::move(options_in)),
        grouper(grouper_in),
        threads(options.threads > 0 ? options.threads
                                    : std::max(1, static_cast<int>(std::thread::hardware_concurrency()))),
        contexts(MakeContexts(threads)),
        ioc(*contexts[0]),
        acceptor(ioc),
        signals(ioc),
        drain_timer(ioc),
        sweep_timer(ioc) {
    // Without a guard, run() on a context returns as soon as it has nothing to do, and its thread
    // would end before the first connection is given to it.
    for (auto& context : contexts) guards.emplace_back(context->get_executor());
    PublishReference();
  }

  // One context per thread, each run by its own thread only: a connection
  // lives on one of them, so its handlers never change threads and need no
  // strand.
  static std::vector<std::unique_ptr<net::io_context>> MakeContexts(int count) {
    std::vector<std::unique_ptr<net::io_context>> made;
    // The hint 1 tells Asio that a single thread runs the context. Posting to it from other
    // threads stays allowed, and Drain, Sweep and the batch parts depend on that.
    for (int i = 0; i < count; ++i) made.push_back(std::make_unique<net::io_context>(1));
    return made;
  }
  // Deals the contexts out in turn, both to new connections and to parts of batches: with 4
  // contexts the counts 0 to 4 give 0, 1, 2, 3, 0. Relaxed order is enough, because only the
  // number itself matters and no other data is passed along with it.
  net::io_context& NextContext() {
    return *contexts[next_context.fetch_add(1, std::memory_order_relaxed) % contexts.size()];
  }
  // Lets every thread end once its connections have.
  void ReleaseThreads() {
    // Posted because the last session may end on any thread, while the timers belong to the first
    // context. A second call does no harm: cancelling an idle timer and resetting a released guard
    // have no effect.
    net::post(ioc, [this] {
      drain_timer.cancel();
      sweep_timer.cancel();
      for (auto& guard : guards) guard.reset();
    });
  }

  void Accept();
  void OnAccept(boost::system::error_code code, tcp::socket socket);
  void BeginShutdown();
  void SessionEnded();
  void Reload(std::function<void(const PreparationOutcome&)> done);
  void WaitForSignal();
  void Sweep();

  void PublishReference() {
    const auto set = grouper.current();
    // Without a prepared set there is nothing to publish, and the metrics keep what they had.
    // After a refused reload this publishes the set still in place.
    if (set) metrics.SetReference(set->fingerprint.set_id, set->generation);
  }

  void Log(const std::string& line) const {
    if (options.access_log) WriteLine(options.log_fd, line);
  }
  // Written even when the access log is off. `fields` is pasted in as it stands, so it must be
  // empty or begin with a comma, with its texts already passed through JsonString.
  void Event(const std::string& name, const std::string& fields) const {
    WriteLine(options.log_fd, "{\"time\":" + JsonString(Iso8601(std::chrono::system_clock::now())) +
                                  ",\"event\":" + JsonString(name) + fields + "}");
  }

  ServiceOptions options;
  Grouper& grouper;
  const int threads;
  Metrics metrics;
  std::vector<std::unique_ptr<net::io_context>> contexts;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
  std::atomic<size_t> next_context{0};
  net::io_context& ioc;  // the first: the acceptor, the signals and the timers
  tcp::acceptor acceptor;
  net::signal_set signals;
  net::steady_timer drain_timer;
  net::steady_timer sweep_timer;
  // Set once and never cleared. Sessions read it before waiting for a request and before
  // answering, so that they close instead of keeping the connection.
  std::atomic<bool> draining{false};
  // Set when the drain deadline found connections still open; it turns the result of Run into 1.
  std::atomic<bool> cut{false};
  std::mutex sessions_mutex;
  // Weak, so that the map does not keep a session alive: a session lives as long as some pending
  // handler holds it, and its destructor removes the entry. Guarded by sessions_mutex, as is
  // next_session.
  std::map<uint64_t, std::weak_ptr<Session>> sessions;
  uint64_t next_session = 0;
  // Sessions that exist, which decides when the threads may end. It is separate from the
  // connections metric, which OnAccept also raises for a moment for sockets it closes without a
  // session.
  std::atomic<size_t> open_sessions{0};
  // Declared last, hence destroyed first: its destructor waits for the queued jobs, and those
  // still use the grouper, the metrics and the first context.
  Reloader reloader;
};

// One connection: reads requests one after another, answers each, and keeps
// the connection while the client asks for keep-alive. Every handler runs
// on the thread of the connection's context.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Service::Impl& service, bool over_limit)
      : socket_(std::move(socket)), service_(service),
        over_limit_(over_limit) {
    boost::system::error_code code;
    // Fails when the client has already gone; the address then stays empty in the log and the
    // first read finds the connection closed.
    const auto remote = socket_.remote_endpoint(code);
    if (!code) {
      remote_ = remote.address().is_v6() ? "[" + remote.address().to_string() + "]" : remote.address().to_string();
      remote_ += ":" + std::to_string(remote.port());
    }
    socket_.set_option(tcp::no_delay(true), code);
  }

  // Runs when the last handler holding the session is done, on whichever thread that is. It takes
  // sessions_mutex, so nobody may drop what could be the last reference while holding that mutex.
  // SessionEnded comes last because it may release the threads.
  ~Session() {
    service_.metrics.connections().fetch_sub(1);
    {
      std::lock_guard<std::mutex> lock(service_.sessions_mutex);
      service_.sessions.erase(id_);
    }
    service_.SessionEnded();
  }

  void Start(uint64_t id) {
    id_ = id;
    // OnAccept runs on the first context, so the first step moves over to the connection's own.
    // `id_` is set before that, since the destructor needs it to find the map entry.
    net::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->WaitForRequest(); });
  }

  // From any thread: close now when no request is in progress, else after it.
  void Drain() {
    net::post(socket_.get_executor(), [self = shared_from_this()] {
      // An idle session has just the wait for its first bytes pending; the cancel makes that end
      // with an error and OnFirstBytes closes. A busy one is left alone, and Reply or
      // WaitForRequest sees the draining flag later.
      if (self->idle_) self->Cancel();
    });
  }
  // From any thread: close now.
  void ForceClose() {
    net::post(socket_.get_executor(), [self = shared_from_this()] {
      // The operations cancelled here complete with an error, and their handlers then let go of
      // the session, which is what finally ends it.
      self->Cancel();
      boost::system::error_code code;
      self->socket_.close(code);
    });
  }

 private:
  // --------------------------------------------------------------- timing
  // Each operation sets a deadline; the service's sweep, a few times a
  // second, cancels the operations of connections past theirs. One timer
  // for all connections spares a timer operation per read and write.
  void Arm(std::chrono::milliseconds after) {
    // Cleared for each new operation, so an earlier timeout is not taken for the cause of a later
    // error.
    timed_out_ = false;
    deadline_.store((Clock::now() + after).time_since_epoch().count(), std::memory_order_relaxed);
  }
  void Disarm() { deadline_.store(0, std::memory_order_relaxed); }

 public:
  // From the sweep: when the deadline has passed, cancel what is pending.
  void Sweep(Clock::rep now) {
    // A cheap look from the sweep's thread, which spares a post to each connection not yet due.
    // The value may change right after, so it decides nothing by itself.
    const Clock::rep deadline = deadline_.load(std::memory_order_relaxed);
    if (deadline == 0 || deadline > now) return;
    net::post(socket_.get_executor(), [self = shared_from_this()] {
      const Clock::rep at = self->deadline_.load(std::memory_order_relaxed);
      // Asked again on the connection's thread: between the sweep's look and this handler the
      // operation may have ended, or a new one may have set a later deadline, and that one must
      // not be cancelled.
      if (at == 0 || at > Clock::now().time_since_epoch().count()) return;
      self->deadline_.store(0, std::memory_order_relaxed);
      // Set before the cancel, because the cancelled operation reports the plain
      // operation_aborted. With this flag OnHeader and OnBody tell a timeout, which gets a 408,
      // from a closed connection, which gets nothing.
      self->timed_out_ = true;
      self->Cancel();
    });
  }

 private:
  void Cancel() {
    boost::system::error_code ignored;
    socket_.cancel(ignored);
  }

  // ------------------------------------------------------------- requests
  void WaitForRequest() {
    // Set before the flag is read. BeginShutdown sets `draining` first and posts Drain afterwards,
    // so either this call sees the flag or the Drain that follows finds the session idle; no order
    // of the two leaves it waiting.
    idle_ = true;
    if (service_.draining.load()) return Close();
    // The client may have sent its next request along with the last one. Those bytes are already
    // here, and waiting for more could wait for nothing.
    if (buffer_.size() > 0) return ReadHeader();
    Arm(service_.options.idle_timeout);
    socket_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](boost::system::error_code code, size_t n) {
                              self->OnFirstBytes(code, n);
                            });
  }

  void OnFirstBytes(boost::system::error_code code, size_t n) {
    // An idle connection that times out, or that the client or a shutdown
    // closes, goes without an answer: no request was started.
    if (code) return Close();
    buffer_.commit(n);
    ReadHeader();
  }

  void ReadHeader() {
    idle_ = false;
    // Starts the clock at the first bytes, so the time a kept connection sat idle is not counted
    // as time the request took.
    started_ = Clock::now();
    record_ = Record();
    header_.emplace();
    header_->header_limit(service_.options.max_header_bytes);
    // No limit here: the route sets its own. (An empty optional would be
    // compared as the smallest limit, so the largest number stands for none.)
    header_->body_limit(std::numeric_limits<std::uint64_t>::max());
    // One deadline covers the whole header, however many reads it takes, so a client that sends it
    // byte by byte gets no more time.
    Arm(service_.options.request_timeout);
    http::async_read_header(socket_, buffer_, *header_,
                            [self = shared_from_this()](boost::system::error_code code, size_t) {
                              self->OnHeader(code);
                            });
  }

  void OnHeader(boost::system::error_code code) {
    if (code) {
      keep_alive_ = false;
      // Must precede the test for operation_aborted below, since a timed-out read carries that
      // same code and would be closed without the 408.
      if (timed_out_) return Problem(408, "the request did not arrive in time");
      if (code == http::error::header_limit) {
        linger_ = true;
        return Problem(431, "the request line and headers exceed " +
                                std::to_string(service_.options.max_header_bytes) + " bytes");
      }
      // The client has gone or the connection was cancelled, so there is nobody to answer.
      if (code == http::error::end_of_stream || code == net::error::eof ||
          code == net::error::operation_aborted || code == net::error::connection_reset) {
        return Close();
      }
      linger_ = true;
      return Problem(400, std::string("the request is not valid HTTP/1.1: ") + code.message());
    }
    const auto& request = header_->get();
    record_.method = std::string(request.method_string());
    record_.target = std::string(request.target());
    keep_alive_ = request.keep_alive();
    // Whether body bytes may follow on the connection. Refuse relies on it: unread body bytes
    // would otherwise be parsed as the next request.
    has_body_ = header_->chunked() || (header_->content_length() && *header_->content_length() > 0);
    expects_continue_ = has_body_ && beast::iequals(request[http::field::expect], "100-continue");

    // The connection was accepted just to be told this, so it closes after the answer and frees
    // its place.
    if (over_limit_) {
      keep_alive_ = false;
      return Problem(503, "the service holds as many connections as it takes", true);
    }
    const RouteEntry* entry = FindRoute(request.target());
    if (entry == nullptr) return Refuse(404, "no such route: " + record_.target);
    record_.route = entry->route;
    if (request.method() != entry->method) {
      extra_allow_ = std::string(http::to_string(entry->method));
      return Refuse(405, "use " + extra_allow_ + " for " + std::string(entry->path));
    }
    // With no key configured the ordinary routes are open to anyone who can connect; the reload
    // route is refused just below in that case. A missing Authorization header reads as an empty
    // text, which IsBearer turns down.
    if (!entry->open && !service_.options.api_key.empty()) {
      std::string_view token;
      const auto header = request[http::field::authorization];
      if (!IsBearer(std::string_view(header.data(), header.size()), token) ||
          !ConstantTimeEquals(service_.options.api_key, std::string(token))) {
        www_authenticate_ = true;
        return Refuse(401, "this route needs the service's API key as \"Authorization: Bearer KEY\"");
      }
    }
    if (entry->route == Route::kReload && service_.options.api_key.empty()) {
      return Refuse(403, "the admin routes are open only when the service has an API key (--api-key-file)");
    }
    // Goes off before the size test, because a batch is not held in memory as a whole and has no
    // body limit.
    if (entry->route == Route::kBatch) return StartBatch();
    // A declared length is refused before any of the body is read, and before a "100 Continue"
    // would invite it. A chunked body declares none; the parser's limit set below stops that one,
    // and OnBody answers it.
    if (header_->content_length() && *header_->content_length() > service_.options.max_body_bytes) {
      return Refuse(413, "the body exceeds " + std::to_string(service_.options.max_body_bytes) + " bytes");
    }
    // The new parser takes over the header already read. Body bytes that came with it are still in
    // `buffer_`, which is why the same buffer serves the header, the body and the next request.
    body_.emplace(std::move(*header_));
    header_.reset();
    body_->body_limit(service_.options.max_body_bytes);
    ContinueThen([self = shared_from_this()] { self->ReadBody(); });
  }

  // Answers "100 Continue" first when the client waits for it.
  void ContinueThen(std::function<void()> next) {
    if (!expects_continue_) return next();
    // A member and not a local, since the write goes on after this function returns and needs the
    // message until it completes.
    continue_.emplace(http::status::continue_, 11);
    Arm(service_.options.request_timeout);
    http::async_write(socket_, *continue_,
                      [self = shared_from_this(), next](boost::system::error_code code, size_t) {
                        if (code) return self->Close();
                        next();
                      });
  }

  // Requests without a body pass through here too: their parser is already done, so the read
  // completes with an empty body and OnBody stays the one place that dispatches these routes.
  void ReadBody() {
    Arm(service_.options.request_timeout);
    http::async_read(socket_, buffer_, *body_,
                     [self = shared_from_this()](boost::system::error_code code, size_t) {
                       self->OnBody(code);
                     });
  }

  void OnBody(boost::system::error_code code) {
    // From here on the service itself is at work, which has no deadline; Reply sets a new one for
    // the write.
    Disarm();
    if (code) {
      keep_alive_ = false;
      if (timed_out_) return Problem(408, "the body did not arrive in time");
      if (code == http::error::body_limit) {
        linger_ = true;
        return Problem(413, "the body exceeds " + std::to_string(service_.options.max_body_bytes) + " bytes");
      }
      if (code == http::error::end_of_stream || code == net::error::eof ||
          code == net::error::operation_aborted || code == net::error::connection_reset) {
        return Close();
      }
      return Problem(400, std::string("the body is not valid HTTP/1.1: ") + code.message());
    }
    record_.bytes_in = body_->get().body().size();
    // Counts the routes handled here alike, health and metrics included, so under full load they
    // get 503 as well.
    if (!EnterFlight()) return Problem(503, "the service has as many requests in progress as it takes", true);
    switch (record_.route) {
      case Route::kGroup: return Group();
      case Route::kExplain: return Explain();
      case Route::kSchema: return Schema();
      case Route::kReference: return Reference();
      case Route::kOpenApi: return Reply(200, kJson, std::string(OpenApiDocument()));
      case Route::kHealth: return Reply(200, kJson, "{\"status\":\"ok\"}");
      case Route::kReady: return Ready();
      case Route::kMetrics:
        return Reply(200, "text/plain; version=0.0.4; charset=utf-8", service_.metrics.Render());
      case Route::kReload: return AdminReload();
      case Route::kPage: return Page();
      default: return Refuse(404, "no such route");
    }
  }

  // The count goes up even when the answer is false, and `in_flight_` remembers it, so LeaveFlight
  // takes it back after the 503 as after any other answer. With a limit of 8, the ninth request
  // counts 9 and is refused.
  bool EnterFlight() {
    const int64_t now = service_.metrics.in_flight().fetch_add(1) + 1;
    in_flight_ = true;
    return static_cast<size_t>(now) <= service_.options.max_in_flight;
  }
  // Both Finish and Close come through here, and a request may pass both; the flag makes the
  // second call do nothing.
  void LeaveFlight() {
    if (!in_flight_) return;
    in_flight_ = false;
    service_.metrics.in_flight().fetch_sub(1);
  }

  // ------------------------------------------------------------- answers
  void Group() {
    std::string& body = body_->get().body();
    // The grouper gets the body as a C string, which would end at the first zero byte and silently
    // leave out the rest.
    if (body.find('\0') != std::string::npos) return Problem(400, "the body holds a zero byte");
    if (!IsUtf8(body)) return Problem(400, "the body is not UTF-8");
    record_.mode = ModeIndex(FindGroup(body));
    // One buffer per thread, kept from request to request. Grouping runs on the connection's
    // thread without a pause, so no second request can use it meanwhile, and Reply gets a copy
    // that outlives the next use.
    thread_local std::vector<char> buffer;
    const std::string_view answer = service_.grouper.Process(body.c_str(), buffer);
    // "{}" is how the grouper says it could not use the request. The costlier full parse that
    // finds the reason runs just for these.
    if (answer == "{}") return Problem(400, DiagnoseUnusableRequest(body));
    Reply(200, kJson, std::string(answer));
  }

  // As Group, answering the document CS_Explain writes: the response of
  // /v1/group and the trace of the grouping, at the level of the query's
  // "level" (decisions, the default, or all).
  void Explain() {
    TraceLevel level = TraceLevel::kDecisions;
    const std::optional<std::string_view> asked = QueryValue(record_.target, "level");
    // Without the parameter the level stays at decisions. A level that is not known is echoed at
    // most 64 bytes long, so a long query does not come back in full.
    if (asked && !ParseTraceLevel(*asked, level)) {
      return Problem(400, "the level \"" + std::string(asked->substr(0, 64)) +
                              "\" is not one of decisions and all");
    }
    std::string& body = body_->get().body();
    if (body.find('\0') != std::string::npos) return Problem(400, "the body holds a zero byte");
    if (!IsUtf8(body)) return Problem(400, "the body is not UTF-8");
    record_.mode = ModeIndex(FindGroup(body));
    thread_local std::vector<char> buffer;
    Trace trace(level);
    const std::string_view answer =
        service_.grouper.Borrow().ProcessTraced(body.c_str(), buffer, trace);
    if (answer == "{}") return Problem(400, DiagnoseUnusableRequest(body));
    Reply(200, kJson, ExplainDocument(answer, trace));
  }

  void Schema() {
    // The first call passes no buffer and asks for the length; the second fills one that is a byte
    // longer than that, and the answer keeps exactly `length` bytes.
    const int32_t length = service_.grouper.GetSchema(nullptr, 0);
    std::vector<char> text(static_cast<size_t>(length) + 1);
    service_.grouper.GetSchema(text.data(), text.size());
    Reply(200, kJson, std::string(text.data(), static_cast<size_t>(length)));
  }

  // A file of the page, or 304 when the browser holds it already.
  void Page() {
    const PageFile* file = FindPageFile(PathOf(record_.target));
    if (file == nullptr) return Refuse(404, "no such route: " + record_.target);
    // Set before either answer, since Reply goes by it to add the page's headers; the 304 needs
    // them as much as the 200.
    page_etag_ = file->etag;
    const auto held = body_->get()[http::field::if_none_match];
    if (std::string_view(held.data(), held.size()) == file->etag) {
      return Reply(304, file->content_type, std::string());
    }
    Reply(200, file->content_type, std::string(file->body));
  }

  void Ready() {
    // Tested first, so that a service on its way out reports itself as not ready even though its
    // set is still usable.
    if (service_.draining.load()) return Problem(503, "the service is shutting down");
    if (!service_.grouper.ready()) return Problem(503, "no reference set is prepared");
    Reply(200, kJson, "{\"status\":\"ready\"}");
  }

  void Reference() {
    const auto set = service_.grouper.current();
    // The last outcome need not belong to the current set: after a refused reload the answer shows
    // the older set that still serves beside the reason for the refusal.
    const PreparationOutcome last = service_.grouper.last_outcome();
    std::string out = "{";
    if (set) {
      out += "\"set_id\":" + JsonString(set->fingerprint.set_id);
      out += ",\"generation\":" + std::to_string(set->generation);
      out += ",\"folder\":" + JsonString(set->folder);
      out += ",\"prepared_at\":" + JsonString(Iso8601(set->prepared_at));
      // The fingerprint in its one document form, as CS_GetFingerprint and
      // fingerprint.json give it.
      out += ",\"fingerprint\":" + FingerprintJson(set->fingerprint, false) + ",";
    } else {
      out += "\"set_id\":null,\"generation\":0,";
    }
    // Both branches above end with a comma, so this member must always follow; the second brace
    // closes the whole document.
    out += "\"last_preparation\":{\"accepted\":" + std::string(last.accepted ? "true" : "false") +
           ",\"folder\":" + JsonString(last.folder) + ",\"at\":" + JsonString(Iso8601(last.at)) +
           ",\"reason\":" + JsonString(last.reason) + "}}";
    Reply(200, kJson, std::move(out));
  }

  void AdminReload() {
    auto self = shared_from_this();
    // The callback runs on the reloader's thread, where the socket must not be used, so the answer
    // is posted to the connection's context. `outcome` is captured by value because the reference
    // ends with the callback, and `self` keeps the session alive while no operation of its own is
    // pending.
    service_.Reload([self](const PreparationOutcome& outcome) {
      net::post(self->socket_.get_executor(), [self, outcome] {
        const auto set = self->service_.grouper.current();
        if (!outcome.accepted) {
          return self->Problem(409, "the reference folder was refused, and the set in place keeps answering: " +
                                        outcome.reason);
        }
        self->Reply(200, kJson,
                    "{\"accepted\":true,\"generation\":" + std::to_string(set ? set->generation : 0) +
                        ",\"set_id\":" + JsonString(set ? set->fingerprint.set_id : "") + "}");
      });
    });
  }

  // An answer to a request whose body is not read: the connection closes
  // when the client sent one.
  void Refuse(int status, const std::string& detail) {
    if (has_body_) {
      // The unread body stands between this request and the next, so the connection cannot be
      // kept; Linger then gives the client time to read the answer. A request without a body keeps
      // its connection.
      keep_alive_ = false;
      linger_ = true;
    }
    Problem(status, detail);
  }

  void Problem(int status, const std::string& detail, bool retry_after = false) {
    // Any 503 carries Retry-After, whether or not the caller asked for it.
    retry_after_ = retry_after || status == 503;
    const auto title = http::obsolete_reason(static_cast<http::status>(status));
    Reply(status, kProblem,
          ProblemDocument(status, std::string_view(title.data(), title.size()), detail, record_.target));
  }

  void Reply(int status, std::string_view content_type, std::string body) {
    record_.status = status;
    response_.emplace(static_cast<http::status>(status), 11);
    response_->set(http::field::content_type, beast::string_view(content_type.data(), content_type.size()));
    if (retry_after_) response_->set(http::field::retry_after, kRetryAfterSeconds.data());
    if (www_authenticate_) response_->set(http::field::www_authenticate, "Bearer");
    if (!extra_allow_.empty()) response_->set(http::field::allow, extra_allow_);
    if (!page_etag_.empty()) {
      // The page's files: checked again each time (cheap, by their tag),
      // and held to the page's own origin.
      response_->set(http::field::cache_control, "no-cache");
      response_->set(http::field::etag, beast::string_view(page_etag_.data(), page_etag_.size()));
      response_->set("Content-Security-Policy",
                     beast::string_view(kPageSecurityPolicy.data(), kPageSecurityPolicy.size()));
      response_->set("X-Content-Type-Options", "nosniff");
      response_->set("Referrer-Policy", "no-referrer");
      response_->set("X-Frame-Options", "DENY");
    } else {
      response_->set(http::field::cache_control, "no-store");
    }
    response_->body() = std::move(body);
    // A request that was in progress when the shutdown began gets its answer, and the connection
    // then closes instead of waiting for another.
    if (service_.draining.load()) keep_alive_ = false;
    response_->keep_alive(keep_alive_);
    // Sets the Content-Length from the body, so it must come after the body is in place.
    response_->prepare_payload();
    record_.bytes_out = response_->body().size();
    Arm(service_.options.request_timeout);
    http::async_write(socket_, *response_,
                      [self = shared_from_this()](boost::system::error_code code, size_t) {
                        self->OnWritten(code);
                      });
  }

  void OnWritten(boost::system::error_code code) {
    Disarm();
    // Before anything else can start a new request, since ReadHeader clears the record. A failed
    // write is counted as well, with the status it was meant to carry.
    Finish();
    if (code || !keep_alive_) return Close();
    NextRequest();
  }

  // Drops what belonged to one request, so that its Allow, Retry-After or page headers do not turn
  // up on the next answer. `buffer_` stays, because it may hold the start of that next request.
  void NextRequest() {
    body_.reset();
    header_.reset();
    batch_.reset();
    response_.reset();
    retry_after_ = false;
    www_authenticate_ = false;
    extra_allow_.clear();
    page_etag_ = {};
    WaitForRequest();
  }

  // Counts and logs the request that just ended.
  void Finish() {
    LeaveFlight();
    if (record_.status == 0) return;
    const auto took = Clock::now() - started_;
    // The metrics count the request whether or not the access log is on.
    service_.metrics.CountRequest(record_.route, record_.mode, record_.status, took);
    if (!service_.options.access_log) return;
    std::string line = "{\"time\":" + JsonString(Iso8601(std::chrono::system_clock::now()));
    line += ",\"remote\":" + JsonString(remote_);
    line += ",\"method\":" + JsonString(record_.method);
    // Cuts a long target so that one request cannot make a huge log line.
    line += ",\"target\":" + JsonString(record_.target.substr(0, 512));
    line += ",\"status\":" + std::to_string(record_.status);
    line += ",\"mode\":" + JsonString(kModeLabels[record_.mode]);
    if (record_.route == Route::kBatch) {
      line += ",\"lines\":" + std::to_string(record_.lines);
      if (record_.aborted) line += ",\"aborted\":true";
    }
    line += ",\"bytes_in\":" + std::to_string(record_.bytes_in);
    line += ",\"bytes_out\":" + std::to_string(record_.bytes_out);
    char seconds[32];
    std::snprintf(seconds, sizeof(seconds), "%.6f", std::chrono::duration<double>(took).count());
    line += ",\"seconds\":";
    line += seconds;
    line += "}";
    service_.Log(line);
  }

  void Close() {
    Disarm();
    // Some ways here skip Finish, such as a batch whose "100 Continue" could not be written after
    // it was counted as in flight.
    LeaveFlight();
    boost::system::error_code ignored;
    // Ends just the sending side, so the client sees the end of the answer while its own bytes can
    // still be received by Linger.
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    if (linger_) return Linger();
    socket_.close(ignored);
  }

  // After an answer to a request whose body was not read, the client may
  // still be sending it: closing at once would reset the connection and
  // could destroy the answer before the client reads it. So what it sends
  // is read and dropped for a moment (at most a second and a megabyte).
  void Linger() {
    linger_ = false;
    lingering_.resize(16384);
    // One deadline for the whole of the lingering: LingerRead does not set it again, so a client
    // that keeps sending cannot stretch it.
    Arm(std::chrono::milliseconds(1000));
    LingerRead(0);
  }
  void LingerRead(size_t dropped) {
    socket_.async_read_some(net::buffer(lingering_),
                            [self = shared_from_this(), dropped](boost::system::error_code code, size_t n) {
                              // Full reads of 16384 bytes go on through the 63rd, at 1032192
                              // bytes; the 64th reaches 1048576 and the socket closes.
                              if (!code && dropped + n < (size_t{1} << 20)) return self->LingerRead(dropped + n);
                              self->Disarm();
                              boost::system::error_code ignored;
                              self->socket_.close(ignored);
                            });
  }

  // ---------------------------------------------------------------- batch
  // The body is read block by block. A block's whole lines are grouped on
  // all the service's threads while the next block is read and the answers
  // of the one before are written, each block's answers as one chunk, in
  // input order. At most three blocks are held: one being read, one being
  // grouped, one being written (with those waiting to be).
  struct BatchBlock {
    std::string input;  // the lines, each ended by a zero once cut
    size_t used = 0;
    // Pointers into `input`, so that text must not be resized once lines are cut. Handing the
    // block on moves its owner and not the text, which keeps them valid.
    std::vector<const char*> lines;
    std::vector<std::string> outputs;
    std::atomic<size_t> remaining{0};
  };

  std::unique_ptr<BatchBlock> NewBlock() {
    std::unique_ptr<BatchBlock> block;
    if (!spare_.empty()) {
      block = std::move(spare_.back());
      spare_.pop_back();
    } else {
      block = std::make_unique<BatchBlock>();
      // One byte more than a block, so a last line that fills it still has room for its ending
      // zero.
      block->input.assign(kBatchBlockBytes + 1, '\0');
    }
    block->used = 0;
    block->lines.clear();
    return block;
  }

  void StartBatch() {
    // A batch does not pass through OnBody, so it takes its place here. Its body is still unread,
    // hence Refuse and not Problem.
    if (!EnterFlight()) {
      return Refuse(503, "the service has as many requests in progress as it takes");
    }
    batch_.emplace(std::move(*header_));
    header_.reset();
    batch_->body_limit(std::numeric_limits<std::uint64_t>::max());
    record_.mode = 0;
    filling_ = NewBlock();
    grouping_.reset();
    to_write_.clear();
    scanned_ = 0;
    at_start_ = true;
    skipping_ = false;
    // The session may have served a batch before; flags left over from it would keep Advance from
    // starting anything.
    reading_ = writing_ = failed_ = finishing_ = false;
    ContinueThen([self = shared_from_this()] { self->WriteBatchHeader(); });
  }

  void WriteBatchHeader() {
    // The status goes out before any of the body is read, so the log shows 200 even for a batch
    // that breaks off later; the "aborted" member tells those apart.
    record_.status = 200;
    batch_response_.emplace(http::status::ok, 11);
    batch_response_->set(http::field::content_type, kJsonLines.data());
    batch_response_->set(http::field::cache_control, "no-store");
    batch_response_->chunked(true);
    batch_response_->keep_alive(keep_alive_ && !service_.draining.load());
    batch_serializer_.emplace(*batch_response_);
    writing_ = true;
    Arm(service_.options.request_timeout);
    http::async_write_header(socket_, *batch_serializer_,
                             [self = shared_from_this()](boost::system::error_code code, size_t) {
                               self->writing_ = false;
                               if (code) return self->AbortBatch();
                               self->Advance();
                             });
  }

  // Starts whatever can start now; called after every event of the batch.
  void Advance() {
    // After a failure or once the last chunk is on its way, late completions still come through
    // here and must start nothing.
    if (failed_ || finishing_) return;
    const bool done = batch_->is_done();
    // Comes before the read because cutting puts a fresh block in place, which may give HasRoom
    // the space it lacked.
    if (!grouping_ && ReadyToGroup(done)) CutAndGroup(done);
    if (!reading_ && !done && HasRoom()) ReadBatch();
    if (!writing_ && !to_write_.empty()) WriteNext();
    // Reads and writes share one deadline, so it may be lifted only when neither is pending. While
    // the threads are just grouping, no client is being waited for.
    if (!reading_ && !writing_) Disarm();
    // The end is reached when the body is complete and nothing is left to cut, group or write. An
    // empty body gets here at once and is answered with the last chunk alone.
    if (done && filling_->used == 0 && !grouping_ && to_write_.empty() && !writing_ && !reading_) {
      WriteLast();
    }
  }

  bool ReadyToGroup(bool done) {
    const size_t used = filling_->used;
    // Until the start of the body has been checked for a byte order mark, nothing may be cut, or
    // the mark would go into the first line.
    if (used == 0 || at_start_) return false;
    if (done || skipping_ || used > static_cast<size_t>(kMaximumRequestLength)) return true;
    // Whole lines only: wait for a line feed.
    const char* from = filling_->input.data() + scanned_;
    if (std::memchr(from, '\n', used - scanned_) != nullptr) return true;
    // Remembers how far the search got: with 1000 bytes searched and 500 more read, the next call
    // looks at those 500 only.
    scanned_ = used;
    return false;
  }

  // Room to read into: up to a block, or more while one line is longer
  // than a block, until it is longer than the grouper reads.
  bool HasRoom() {
    BatchBlock& block = *filling_;
    if (block.used < kBatchBlockBytes) return true;
    // With a full block and an earlier one still being grouped, reading pauses, so the client is
    // held back by the connection itself.
    if (grouping_ || skipping_) return false;
    if (block.used > static_cast<size_t>(kMaximumRequestLength) + 1) return false;
    return std::memchr(block.input.data(), '\n', block.used) == nullptr;
  }

  // Reads into a staging buffer of its own, so the block being read may be
  // cut and grouped while a read waits for the client.
  void ReadBatch() {
    staging_.resize(kBatchBlockBytes / 4);
    auto& body = batch_->get().body();
    // Beast writes the decoded body at `data` and lowers `size` by what it wrote; the difference
    // from `read_room_` is the number of bytes read. `more` says that another buffer will follow.
    body.data = staging_.data();
    body.size = staging_.size();
    body.more = true;
    reading_ = true;
    read_room_ = body.size;
    Arm(service_.options.request_timeout);
    http::async_read_some(socket_, buffer_, *batch_,
                          [self = shared_from_this()](boost::system::error_code code, size_t) {
                            self->OnBatchRead(code);
                          });
  }

  void OnBatchRead(boost::system::error_code code) {
    reading_ = false;
    // Says that the staging buffer is full, which is the ordinary end of a read here and no
    // failure.
    if (code == http::error::need_buffer) code = {};
    // After the answer's header is sent nothing but closing can say that
    // the body broke off: the answer then lacks its last chunk.
    if (code) return AbortBatch();
    BatchBlock& block = *filling_;
    const size_t filled = read_room_ - batch_->get().body().size;
    // The extra byte is for the zero that may end the last line. Growing may move the text, which
    // is allowed because no lines have been cut from this block yet.
    if (block.used + filled + 1 > block.input.size()) block.input.resize(block.used + filled + 1, '\0');
    std::memcpy(block.input.data() + block.used, staging_.data(), filled);
    block.used += filled;
    record_.bytes_in += filled;
    // Three bytes are needed to recognise the mark, and they may arrive one at a time; a body that
    // ends sooner cannot hold it.
    if (at_start_ && (block.used >= 3 || batch_->is_done())) {
      // A byte order mark at the very start of the body is not part of the
      // first line.
      at_start_ = false;
      if (block.used >= 3 && std::memcmp(block.input.data(), "\xEF\xBB\xBF", 3) == 0) {
        std::memmove(block.input.data(), block.input.data() + 3, block.used - 3);
        block.used -= 3;
      }
    }
    // More bytes waiting, and nothing else to do: read on before grouping,
    // for fewer and larger blocks. (A few bytes left in the buffer may be
    // only the end of a chunk, which is no reason to wait.)
    boost::system::error_code ignored;
    const bool pending = socket_.available(ignored) > 0 || buffer_.size() > 64;
    if (pending && !batch_->is_done() && block.used < kBatchBlockBytes / 4 && !grouping_) {
      return ReadBatch();
    }
    Advance();
  }

  // Cuts the whole lines of the block being read, moves what follows the
  // last of them into a fresh block, and groups them. A line longer than the
  // grouper reads is answered from its first bytes (any text that long gets
  // the grouper's "too long" answer, as the whole line would) and the rest
  // of it is dropped as it arrives.
  void CutAndGroup(bool done) {
    BatchBlock& block = *filling_;
    char* data = block.input.data();
    // The rest of a line already answered as too long. Without a line feed everything here belongs
    // to it and is dropped; otherwise, for "xyz" and a feed followed by "ab", `rest` is 4 and the
    // two bytes "ab" move to the front.
    if (skipping_) {
      const void* found = std::memchr(data, '\n', block.used);
      if (found == nullptr) {
        block.used = 0;
        scanned_ = 0;
        return;
      }
      const size_t rest = static_cast<size_t>(static_cast<const char*>(found) - data) + 1;
      std::memmove(data, data + rest, block.used - rest);
      block.used -= rest;
      skipping_ = false;
      scanned_ = 0;
      if (!ReadyToGroup(done)) return;
    }
    size_t begin = 0;
    for (;;) {
      const void* found = std::memchr(data + begin, '\n', block.used - begin);
      if (found == nullptr) break;
      const size_t end = static_cast<size_t>(static_cast<const char*>(found) - data);
      // Blank lines are added like any other, so answer number n always belongs to input line
      // number n.
      AddLine(block, begin, end);
      begin = end + 1;
    }
    const size_t limit = static_cast<size_t>(kMaximumRequestLength);
    if (block.used - begin > limit) {
      // Leaves a line of limit + 1 bytes, one more than the grouper reads. The test above ensures
      // the index is at most `used`, where the block keeps its spare byte.
      data[begin + limit + 1] = '\0';
      block.lines.push_back(data + begin);
      skipping_ = true;
      // The text after the last feed is a line of its own once the body has ended. A body that
      // ends with a feed leaves nothing here, so it gets no extra empty line.
      begin = block.used;
    } else if (done && begin < block.used) {
      AddLine(block, begin, block.used);
      begin = block.used;
    }
    std::unique_ptr<BatchBlock> next = NewBlock();
    // What follows the last whole line is copied before the block is handed to the threads, and
    // the next read is added behind it.
    if (begin < block.used) {
      const size_t tail = block.used - begin;
      if (next->input.size() < tail + 1) next->input.resize(tail + 1, '\0');
      std::memcpy(next->input.data(), data + begin, tail);
      next->used = tail;
    }
    scanned_ = 0;
    std::unique_ptr<BatchBlock> cut = std::move(filling_);
    filling_ = std::move(next);
    if (cut->lines.empty()) {
      spare_.push_back(std::move(cut));
      return;
    }
    record_.lines += cut->lines.size();
    grouping_ = std::move(cut);
    DispatchParts();
  }

  // Ends the line in place, over the line feed or over a carriage return just before it. In "a",
  // feed, "b", return, feed, the second call has begin 2 and end 4 and puts the zero at 3. For a
  // last line without a feed, `end` is `used`, which is why blocks keep one byte spare.
  static void AddLine(BatchBlock& block, size_t begin, size_t end) {
    size_t stop = end;
    if (stop > begin && block.input[stop - 1] == '\r') --stop;
    block.input[stop] = '\0';
    block.lines.push_back(block.input.data() + begin);
  }

  void DispatchParts() {
    BatchBlock* block = grouping_.get();
    const size_t count = block->lines.size();
    // 100 lines on 8 threads: `wanted` is 3, so 3 parts of 34 lines rounded up, covering 0 to 34,
    // 34 to 68 and 68 to 100. 10 lines give 0, raised to one part.
    const size_t wanted = std::max<size_t>(1, count / kLinesPerPart);
    const size_t parts = std::min<size_t>(wanted, static_cast<size_t>(service_.threads));
    block->outputs.resize(parts);
    for (std::string& out : block->outputs) out.clear();
    // Both the outputs and this count must be in place before the first post, since a part may
    // finish before the next one is even posted.
    block->remaining.store(parts);
    const size_t per_part = (count + parts - 1) / parts;
    auto self = shared_from_this();
    for (size_t p = 0; p < parts; ++p) {
      const size_t first = p * per_part;
      const size_t last = std::min(count, first + per_part);
      // The parts use the block through a plain pointer. `grouping_` owns it until OnGrouped runs,
      // which is after the last part, and `self` keeps the session that long even if the
      // connection breaks.
      net::post(service_.NextContext(), [self, block, p, first, last] {
        thread_local std::vector<char> buffer;
        // Each part writes to its own text, so no lock is needed, and reading the parts by index
        // gives the input order back whichever ends first.
        std::string& out = block->outputs[p];
        const Grouper::Lease lease = self->service_.grouper.Borrow();
        for (size_t i = first; i < last; ++i) {
          out.append(lease.Process(block->lines[i], buffer));
          out.push_back('\n');
        }
        // The part that brings the count from 1 to 0 is the last and reports for them all. The
        // memory order makes what the other parts wrote visible to it, and through the post to the
        // connection's thread.
        if (block->remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) {
          net::post(self->socket_.get_executor(), [self] { self->OnGrouped(); });
        }
      });
    }
  }

  void OnGrouped() {
    service_.metrics.CountBatchLines(grouping_->lines.size());
    to_write_.push_back(std::move(grouping_));
    Advance();
  }

  void WriteNext() {
    chunk_buffers_.clear();
    // Sends the parts' texts as one chunk without joining them. A chunk of no bytes would mean the
    // end of the body, which cannot happen here: a block handed on has at least one line, and each
    // answer ends with a line feed.
    for (const std::string& out : to_write_.front()->outputs) {
      record_.bytes_out += out.size();
      if (!out.empty()) chunk_buffers_.emplace_back(out.data(), out.size());
    }
    writing_ = true;
    Arm(service_.options.request_timeout);
    net::async_write(socket_, http::make_chunk(chunk_buffers_),
                     [self = shared_from_this()](boost::system::error_code code, size_t) {
                       self->writing_ = false;
                       if (code) return self->AbortBatch();
                       // The block stays at the front of the queue until its write completes,
                       // because the buffers point into it; after that its memory is used again.
                       self->spare_.push_back(std::move(self->to_write_.front()));
                       self->to_write_.pop_front();
                       self->Advance();
                     });
  }

  void WriteLast() {
    finishing_ = true;
    Arm(service_.options.request_timeout);
    net::async_write(socket_, http::make_chunk_last(),
                     [self = shared_from_this()](boost::system::error_code code, size_t) {
                       self->Disarm();
                       // Takes up what the header promised the client when the batch began. If a
                       // shutdown has begun since, WaitForRequest closes the connection.
                       self->keep_alive_ = self->batch_response_->keep_alive();
                       self->Finish();
                       if (code || !self->keep_alive_) return self->Close();
                       // The serializer refers to the response, so it goes first. Dropping the
                       // blocks and replacing the staging vector gives their memory back, which an
                       // idle connection would otherwise keep.
                       self->batch_serializer_.reset();
                       self->batch_response_.reset();
                       self->filling_.reset();
                       self->spare_.clear();
                       self->staging_ = std::vector<char>();
                       self->NextRequest();
                     });
  }

  void AbortBatch() {
    // A read and a write can be pending together and both fail; the batch is counted and closed
    // once. `grouping_` is left in place, since parts may still be writing to it.
    if (failed_) return;
    failed_ = true;
    record_.aborted = true;  // the client sees no last chunk
    Finish();
    Close();
  }

  struct Record {
    Route route = Route::kOther;
    size_t mode = 0;
    int status = 0;
    std::string method;
    std::string target;
    uint64_t bytes_in = 0;
    uint64_t bytes_out = 0;
    uint64_t lines = 0;
    bool aborted = false;
  };

  tcp::socket socket_;
  Service::Impl& service_;
  const bool over_limit_;
  uint64_t id_ = 0;
  std::string remote_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> header_;
  std::optional<http::request_parser<http::string_body>> body_;
  std::optional<http::request_parser<http::buffer_body>> batch_;
  std::optional<http::response<http::empty_body>> continue_;
  std::optional<http::response<http::string_body>> response_;
  std::optional<http::response<http::empty_body>> batch_response_;
  std::optional<http::response_serializer<http::empty_body>> batch_serializer_;
  // Atomic because the sweep reads it from the first context's thread; the rest of the session's
  // timing state stays on its own.
  std::atomic<Clock::rep> deadline_{0};  // steady-clock ticks; 0: none
  bool timed_out_ = false;
  bool idle_ = true;
  bool keep_alive_ = false;
  bool has_body_ = false;
  bool expects_continue_ = false;
  bool linger_ = false;
  std::vector<char> lingering_;
  bool in_flight_ = false;
  bool retry_after_ = false;
  bool www_authenticate_ = false;
  std::string extra_allow_;
  std::string_view page_etag_;  // set while answering with a file of the page
  Clock::time_point started_;
  Record record_;
  // The batch in progress.
  std::unique_ptr<BatchBlock> filling_;   // being read into
  std::unique_ptr<BatchBlock> grouping_;  // being grouped
  std::deque<std::unique_ptr<BatchBlock>> to_write_;
  std::vector<std::unique_ptr<BatchBlock>> spare_;
  std::vector<char> staging_;
  size_t read_room_ = 0;
  size_t scanned_ = 0;  // bytes of the block being read known to hold no line feed
  bool at_start_ = true;
  bool skipping_ = false;
  bool reading_ = false;
  bool writing_ = false;
  bool failed_ = false;
  bool finishing_ = false;
  std::vector<net::const_buffer> chunk_buffers_;
};

void Service::Impl::Accept() {
  // The new socket is made on the next context in turn, while this handler runs on the acceptor's.
  // OnAccept calls Accept again, so one accept is pending at a time.
  acceptor.async_accept(NextContext(), [this](boost::system::error_code code, tcp::socket socket) {
    OnAccept(code, std::move(socket));
  });
}

void Service::Impl::OnAccept(boost::system::error_code code, tcp::socket socket) {
  if (draining.load() || !acceptor.is_open()) return;
  if (!code) {
    const int64_t open = metrics.connections().fetch_add(1) + 1;
    const auto limit = static_cast<int64_t>(options.max_connections);
    // With a limit of 100, connections 101 to 141 get a session that answers 503, and the 142nd is
    // closed at once, since 100 + 25 + 16 is 141.
    if (open > limit + limit / 4 + 16) {
      // Far beyond the limit: no answer, so the sockets go at once.
      metrics.connections().fetch_sub(1);
      metrics.CountRefusedConnection();
      boost::system::error_code ignored;
      socket.close(ignored);
    } else {
      if (open > limit) metrics.CountRefusedConnection();
      // Raised before the session exists, because its destructor lowers it through SessionEnded.
      open_sessions.fetch_add(1);
      auto session = std::make_shared<Session>(std::move(socket), *this, open > limit);
      uint64_t id;
      {
        std::lock_guard<std::mutex> lock(sessions_mutex);
        id = ++next_session;
        sessions[id] = session;
      }
      session->Start(id);
    }
  } else if (code == net::error::operation_aborted) {
    return;
  } else if (code == net::error::no_descriptors) {
    // Out of file descriptors: wait a moment rather than spin.
    auto timer = std::make_shared<net::steady_timer>(ioc, std::chrono::milliseconds(50));
    timer->async_wait([this, timer](boost::system::error_code) { Accept(); });
    return;
  }
  Accept();
}

void Service::Impl::SessionEnded() {
  // fetch_sub gives the count before the subtraction, so 1 means this was the last. Outside a
  // shutdown the threads stay, ready for new connections.
  if (open_sessions.fetch_sub(1) == 1 && draining.load()) ReleaseThreads();
}

// Timeouts are therefore late by up to about this much: an operation given 1000 ms is cancelled
// after roughly 1000 to 1100.
constexpr auto kSweepInterval = std::chrono::milliseconds(100);

void Service::Impl::Sweep() {
  sweep_timer.expires_after(kSweepInterval);
  sweep_timer.async_wait([this](boost::system::error_code code) {
    if (code) return;
    if (draining.load() && open_sessions.load() == 0) return;
    const Clock::rep now = Clock::now().time_since_epoch().count();
    // Strong references are gathered under the lock and dropped after it. Should one of them be
    // the last, the session's destructor takes the same mutex, which would deadlock if the lock
    // were still held.
    std::vector<std::shared_ptr<Session>> open;
    {
      std::lock_guard<std::mutex> lock(sessions_mutex);
      open.reserve(sessions.size());
      for (auto& [id, weak] : sessions) {
        if (auto session = weak.lock()) open.push_back(std::move(session));
      }
    }
    for (auto& session : open) session->Sweep(now);
    open.clear();
    Sweep();
  });
}

void Service::Impl::BeginShutdown() {
  // A second request to shut down finds the flag set and does nothing. The flag must be set before
  // the sessions are told to drain, so that one busy at this moment sees it when it answers.
  if (draining.exchange(true)) return;
  Event("shutdown", ",\"connections\":" + std::to_string(open_sessions.load()));
  net::post(acceptor.get_executor(), [this] {
    boost::system::error_code ignored;
    acceptor.close(ignored);
  });
  signals.clear();
  signals.cancel();
  std::vector<std::shared_ptr<Session>> open;
  {
    std::lock_guard<std::mutex> lock(sessions_mutex);
    for (auto& [id, weak] : sessions) {
      if (auto session = weak.lock()) open.push_back(std::move(session));
    }
  }
  for (auto& session : open) session->Drain();
  open.clear();
  // With no session open, no SessionEnded will come to release the threads, so it is done here.
  if (open_sessions.load() == 0) {
    ReleaseThreads();
    return;
  }
  drain_timer.expires_after(options.drain_timeout);
  drain_timer.async_wait([this](boost::system::error_code code) {
    // ReleaseThreads cancels this timer when the last session ended in time; only a deadline that
    // really passed goes on to close connections.
    if (code) return;
    std::vector<std::shared_ptr<Session>> left;
    {
      std::lock_guard<std::mutex> lock(sessions_mutex);
      for (auto& [id, weak] : sessions) {
        if (auto session = weak.lock()) left.push_back(std::move(session));
      }
    }
    if (!left.empty()) {
      cut = true;
      Event("drain-deadline", ",\"closed\":" + std::to_string(left.size()));
    }
    for (auto& session : left) session->ForceClose();
  });
}

void Service::Impl::Reload(std::function<void(const PreparationOutcome&)> done) {
  // The work guard keeps the threads serving until the outcome is posted.
  auto guard = std::make_shared<net::executor_work_guard<net::io_context::executor_type>>(ioc.get_executor());
  reloader.Post([this, done = std::move(done), guard] {
    // Runs on the reloader's thread, so requests keep being answered meanwhile. `done` is called
    // on that thread too and may be null, as it is for SIGHUP.
    grouper.Reload();
    const PreparationOutcome outcome = grouper.last_outcome();
    metrics.CountPreparation(outcome.accepted);
    PublishReference();
    const auto set = grouper.current();
    Event("reload",
          ",\"accepted\":" + std::string(outcome.accepted ? "true" : "false") +
              ",\"folder\":" + JsonString(outcome.folder) + ",\"reason\":" + JsonString(outcome.reason) +
              ",\"set_id\":" + JsonString(set ? set->fingerprint.set_id : "") +
              ",\"generation\":" + std::to_string(set ? set->generation : 0) + ",\"seconds\":" +
              std::to_string(std::chrono::duration<double>(outcome.took).count()));
    if (done) done(outcome);
    // Released after `done`, so that whatever it posts is queued before the guard lets go.
    guard->reset();
  });
}

void Service::Impl::WaitForSignal() {
  signals.async_wait([this](boost::system::error_code code, int signal) {
    if (code) return;
    if (signal == SIGHUP) {
      Reload(nullptr);
      // A wait delivers one signal, so it must be started again for the next SIGHUP. The other
      // signals begin the shutdown and need no further wait.
      WaitForSignal();
      return;
    }
    BeginShutdown();
  });
}

Service::Service(ServiceOptions options, Grouper& grouper)
    : impl_(std::make_unique<Impl>(std::move(options), grouper)) {}

Service::~Service() = default;

// Opens the listening socket and queues the first accept and sweep; none of their handlers run
// until Run does. On failure `error` says why, and nothing has been queued.
bool Service::Start(std::string& error) {
  Impl& s = *impl_;
  boost::system::error_code code;
  const tcp::endpoint endpoint(net::ip::make_address(s.options.address, code), s.options.port);
  if (code) {
    error = "\"" + s.options.address + "\" is not an IP address";
    return false;
  }
  s.acceptor.open(endpoint.protocol(), code);
  // Lets a restarted service bind its port while connections of the previous one are still in
  // TIME_WAIT. Each step runs only if those before it succeeded, so `code` keeps the first error.
  if (!code) s.acceptor.set_option(net::socket_base::reuse_address(true), code);
  if (!code) s.acceptor.bind(endpoint, code);
  if (!code) s.acceptor.listen(net::socket_base::max_listen_connections, code);
  if (code) {
    error = "cannot listen on " + s.options.address + ":" + std::to_string(s.options.port) + ": " +
            code.message();
    return false;
  }
  if (s.options.handle_signals) {
    s.signals.add(SIGTERM);
    s.signals.add(SIGINT);
    s.signals.add(SIGHUP);
    s.WaitForSignal();
  }
  const auto set = s.grouper.current();
  // Asked of the socket and not taken from the options, since with port 0 the system has chosen
  // the number.
  const auto bound = s.acceptor.local_endpoint();
  const std::string address =
      bound.address().is_v6() ? "[" + bound.address().to_string() + "]" : bound.address().to_string();
  s.Event("listening", ",\"address\":" + JsonString(address + ":" + std::to_string(bound.port())) +
                           ",\"threads\":" + std::to_string(s.threads) +
                           ",\"api_key\":" + (s.options.api_key.empty() ? "false" : "true") +
                           ",\"set_id\":" + JsonString(set ? set->fingerprint.set_id : ""));
  s.Accept();
  s.Sweep();
  return true;
}

uint16_t Service::port() const {
  boost::system::error_code code;
  // Gives 0 when the socket is not open: before Start, or after a shutdown has closed it.
  const auto endpoint = impl_->acceptor.local_endpoint(code);
  return code ? 0 : endpoint.port();
}

// Blocks until the shutdown is complete. The calling thread runs the first context and each other
// context gets a thread, so with one thread none is added. Returns 1 when the drain deadline cut
// connections off, else 0.
int Service::Run() {
  Impl& s = *impl_;
  std::vector<std::thread> threads;
  for (size_t i = 1; i < s.contexts.size(); ++i) {
    threads.emplace_back([&s, i] { s.contexts[i]->run(); });
  }
  s.ioc.run();
  for (std::thread& thread : threads) thread.join();
  s.Event("stopped", std::string(",\"cut\":") + (s.cut.load() ? "true" : "false"));
  return s.cut.load() ? 1 : 0;
}

void Service::Shutdown() {
  // May be called from any thread: the work is posted to the first context, where the acceptor,
  // the signals and the timers are used.
  net::post(impl_->ioc, [impl = impl_.get()] { impl->BeginShutdown(); });
}

void Service::Reload(std::function<void(const PreparationOutcome&)> done) {
  impl_->Reload(std::move(done));
}

}  // namespace casemix::serve
