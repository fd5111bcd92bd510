// The service's counters, in the Prometheus text format: requests by route,
// mode and status, the latency histogram by route, requests in flight,
// connections open, batch lines, and preparations by outcome with the set
// id in place.
//
// Counting is lock-free (relaxed atomics in fixed tables), so every request
// counts without contending for a lock; Render takes the reference labels'
// lock only. Every member function is safe from any thread.
#ifndef CASEMIX_TOOLS_SERVE_METRICS_H_
#define CASEMIX_TOOLS_SERVE_METRICS_H_

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace casemix::serve {

// Every route the service answers, and one for everything else.
enum class Route : int {
  kGroup,
  kBatch,
  kExplain,
  kSchema,
  kReference,
  kOpenApi,
  kHealth,
  kReady,
  kMetrics,
  kReload,
  kPage,  // the page at "/" and the files it loads
  kOther,
};
inline constexpr size_t kRouteCount = 12;
std::string_view RouteLabel(Route route);

// The mode label of a request: the seven modes, "other" for any other
// "Group" text, "" where there is none (not a grouping request, or no
// "Group" found).
inline constexpr std::array<std::string_view, 9> kModeLabels = {
    "", "ACC", "APC", "EM", "NAC", "NCC", "NRD", "PCC", "other"};
size_t ModeIndex(std::string_view group);

// The statuses the service answers with; any other is counted as "other".
inline constexpr std::array<int, 16> kStatuses = {200, 304, 400, 401, 403, 404, 405, 408,
                                                  409, 413, 415, 431, 500, 501, 503, 0};

class Metrics {
 public:
  Metrics() = default;
  Metrics(const Metrics&) = delete;
  Metrics& operator=(const Metrics&) = delete;

  void CountRequest(Route route, size_t mode, int status, std::chrono::steady_clock::duration took);
  void CountBatchLines(uint64_t lines) { batch_lines_.fetch_add(lines, std::memory_order_relaxed); }
  void CountPreparation(bool accepted);
  void CountRefusedConnection() { refused_connections_.fetch_add(1, std::memory_order_relaxed); }
  // The set in place, for the labels of casemix_reference_info.
  void SetReference(const std::string& set_id, uint64_t generation);

  std::atomic<int64_t>& in_flight() { return in_flight_; }
  std::atomic<int64_t>& connections() { return connections_; }

  std::string Render() const;

 private:
  static constexpr size_t kModeCount = kModeLabels.size();
  static constexpr size_t kStatusCount = kStatuses.size();
  // Upper bounds of the latency buckets, in seconds.
  static constexpr std::array<double, 14> kBuckets = {0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005,
                                                      0.01,   0.025,   0.05,   0.1,   0.25,   1.0,
                                                      2.5,    10.0};
  struct Histogram {
    std::array<std::atomic<uint64_t>, kBuckets.size() + 1> buckets{};  // the last is +Inf
    std::atomic<uint64_t> count{0};
    std::atomic<uint64_t> sum_nanoseconds{0};
  };

  std::array<std::atomic<uint64_t>, kRouteCount * kModeCount * kStatusCount> requests_{};
  std::array<Histogram, kRouteCount> latency_{};
  std::atomic<int64_t> in_flight_{0};
  std::atomic<int64_t> connections_{0};
  std::atomic<uint64_t> refused_connections_{0};
  std::atomic<uint64_t> batch_lines_{0};
  std::atomic<uint64_t> preparations_accepted_{0};
  std::atomic<uint64_t> preparations_refused_{0};
  std::atomic<int64_t> last_preparation_seconds_{0};
  mutable std::mutex reference_mutex_;
  std::string set_id_;
  uint64_t generation_ = 0;
};

}  // namespace casemix::serve

#endif  // CASEMIX_TOOLS_SERVE_METRICS_H_
