/*
 * Keeps the service's counters and renders them as Prometheus text. CountRequest turns route, mode
 * and status into one position of a flat table of atomics and files the duration in the route's
 * histogram; Render walks both with the same index arithmetic, so the two must change together.
 * Counts are read one by one while others may be adding, so a rendering is not a snapshot of a
 * single moment. Only the set id and generation are under a mutex, as they must change as a pair.
 */
#include "serve/metrics.h"

#include <cstdio>

namespace casemix::serve {
namespace {

// Indexed by the value of Route, so the order must follow the enum. A missing entry would still
// compile and leave an empty label.
constexpr std::array<std::string_view, kRouteCount> kRouteLabels = {
    "/v1/group",       "/v1/group/batch", "/v1/explain", "/v1/schema",
    "/v1/reference",   "/v1/openapi.json", "/healthz",   "/readyz",
    "/metrics",        "/v1/admin/reload", "page",        "other"};

// The last slot, whose entry is 0, collects the statuses not in the list; the loop stops before
// it, and StatusLabel turns that 0 into "other".
size_t StatusIndex(int status) {
  for (size_t i = 0; i + 1 < kStatuses.size(); ++i) {
    if (kStatuses[i] == status) return i;
  }
  return kStatuses.size() - 1;
}

std::string StatusLabel(size_t index) {
  return kStatuses[index] == 0 ? std::string("other") : std::to_string(kStatuses[index]);
}

// Nine significant digits without trailing zeros: 0.00025 stays "0.00025" and 10.0 becomes "10".
// The buffer is ample for this format.
std::string Number(double value) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.9g", value);
  return text;
}

}  // namespace

std::string_view RouteLabel(Route route) { return kRouteLabels[static_cast<size_t>(route)]; }

size_t ModeIndex(std::string_view group) {
  if (group.empty()) return 0;
  // The first and last labels are skipped: "" was handled above, and "other" is the fallback,
  // which the text "other" itself also reaches.
  for (size_t i = 1; i + 1 < kModeLabels.size(); ++i) {
    if (kModeLabels[i] == group) return i;
  }
  return kModeLabels.size() - 1;
}

void Metrics::CountRequest(Route route, size_t mode, int status,
                           std::chrono::steady_clock::duration took) {
  const size_t r = static_cast<size_t>(route);
  // A mode outside the table is counted as "other", which keeps the index in range. `route` has no
  // such check and must be one of the enum's values.
  const size_t m = mode < kModeCount ? mode : kModeCount - 1;
  // Route is the slowest index and status the fastest. With 9 modes and 16 statuses, kBatch (1),
  // "APC" (2) and 404 (5) give (1 * 9 + 2) * 16 + 5 = 181.
  requests_[(r * kModeCount + m) * kStatusCount + StatusIndex(status)].fetch_add(
      1, std::memory_order_relaxed);
  Histogram& histogram = latency_[r];
  const double seconds = std::chrono::duration<double>(took).count();
  // Finds the first bound not below the duration; a duration equal to a bound belongs to it, as
  // "le" means. 0.003 s passes five bounds and lands in bucket 5 (0.005), and anything above 10 s
  // in the extra last one. Only that bucket is raised; Render does the summing.
  size_t bucket = 0;
  while (bucket < kBuckets.size() && seconds > kBuckets[bucket]) ++bucket;
  histogram.buckets[bucket].fetch_add(1, std::memory_order_relaxed);
  histogram.count.fetch_add(1, std::memory_order_relaxed);
  histogram.sum_nanoseconds.fetch_add(
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()),
      std::memory_order_relaxed);
}

void Metrics::CountPreparation(bool accepted) {
  (accepted ? preparations_accepted_ : preparations_refused_).fetch_add(1, std::memory_order_relaxed);
  // Refused preparations move the timestamp too. It is wall-clock time in whole seconds since the
  // epoch, and 0 until the first preparation.
  last_preparation_seconds_.store(
      std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::system_clock::now().time_since_epoch())
          .count(),
      std::memory_order_relaxed);
}

void Metrics::SetReference(const std::string& set_id, uint64_t generation) {
  std::lock_guard<std::mutex> lock(reference_mutex_);
  set_id_ = set_id;
  generation_ = generation;
}

std::string Metrics::Render() const {
  std::string out;
  out.reserve(16384);
  out += "# HELP casemix_http_requests_total HTTP requests answered, by route, mode and status.\n";
  out += "# TYPE casemix_http_requests_total counter\n";
  for (size_t r = 0; r < kRouteCount; ++r) {
    for (size_t m = 0; m < kModeCount; ++m) {
      for (size_t s = 0; s < kStatusCount; ++s) {
        const uint64_t count = requests_[(r * kModeCount + m) * kStatusCount + s].load(
            std::memory_order_relaxed);
        // Combinations that have not occurred are left out; the table has 12 * 9 * 16 = 1728 of
        // them.
        if (count == 0) continue;
        out += "casemix_http_requests_total{route=\"";
        out += kRouteLabels[r];
        out += "\",mode=\"";
        out += kModeLabels[m];
        out += "\",status=\"" + StatusLabel(s) + "\"} " + std::to_string(count) + "\n";
      }
    }
  }
  out += "# HELP casemix_http_request_duration_seconds Time from a request's first byte to its answer, by route.\n";
  out += "# TYPE casemix_http_request_duration_seconds histogram\n";
  for (size_t r = 0; r < kRouteCount; ++r) {
    const Histogram& histogram = latency_[r];
    const uint64_t total = histogram.count.load(std::memory_order_relaxed);
    if (total == 0) continue;
    const std::string route = "route=\"" + std::string(kRouteLabels[r]) + "\"";
    uint64_t cumulative = 0;
    for (size_t b = 0; b <= kBuckets.size(); ++b) {
      // The format wants each bucket to include all smaller ones, so stored buckets 2, 1, 4 are
      // written as 2, 3, 7.
      cumulative += histogram.buckets[b].load(std::memory_order_relaxed);
      const std::string le = b < kBuckets.size() ? Number(kBuckets[b]) : std::string("+Inf");
      out += "casemix_http_request_duration_seconds_bucket{" + route + ",le=\"" + le + "\"} " +
             std::to_string(cumulative) + "\n";
    }
    out += "casemix_http_request_duration_seconds_sum{" + route + "} " +
           Number(static_cast<double>(histogram.sum_nanoseconds.load(std::memory_order_relaxed)) /
                  1e9) +
           "\n";
    // Uses the running sum, not `total`: a request counted during the loop could make them differ,
    // and the count must equal the +Inf bucket.
    out += "casemix_http_request_duration_seconds_count{" + route + "} " + std::to_string(cumulative) +
           "\n";
  }
  out += "# HELP casemix_http_requests_in_flight Requests read whole and not yet answered.\n";
  out += "# TYPE casemix_http_requests_in_flight gauge\n";
  out += "casemix_http_requests_in_flight " + std::to_string(in_flight_.load()) + "\n";
  out += "# HELP casemix_http_connections Connections open.\n";
  out += "# TYPE casemix_http_connections gauge\n";
  out += "casemix_http_connections " + std::to_string(connections_.load()) + "\n";
  out += "# HELP casemix_http_connections_refused_total Connections refused beyond the limit.\n";
  out += "# TYPE casemix_http_connections_refused_total counter\n";
  out += "casemix_http_connections_refused_total " + std::to_string(refused_connections_.load()) + "\n";
  out += "# HELP casemix_batch_lines_total Lines answered by /v1/group/batch.\n";
  out += "# TYPE casemix_batch_lines_total counter\n";
  out += "casemix_batch_lines_total " + std::to_string(batch_lines_.load()) + "\n";
  out += "# HELP casemix_preparations_total Preparations of the reference folder, by outcome.\n";
  out += "# TYPE casemix_preparations_total counter\n";
  out += "casemix_preparations_total{outcome=\"accepted\"} " +
         std::to_string(preparations_accepted_.load()) + "\n";
  out += "casemix_preparations_total{outcome=\"refused\"} " +
         std::to_string(preparations_refused_.load()) + "\n";
  out += "# HELP casemix_last_preparation_timestamp_seconds When the last preparation ended.\n";
  out += "# TYPE casemix_last_preparation_timestamp_seconds gauge\n";
  out += "casemix_last_preparation_timestamp_seconds " +
         std::to_string(last_preparation_seconds_.load()) + "\n";
  // Taken only for this last metric, so SetReference does not wait for the rest of the text. Until
  // a set id is known, the metric has its header lines but no sample.
  std::lock_guard<std::mutex> lock(reference_mutex_);
  out += "# HELP casemix_reference_info The reference set in place (1), by set id.\n";
  out += "# TYPE casemix_reference_info gauge\n";
  if (!set_id_.empty()) {
    out += "casemix_reference_info{set_id=\"" + set_id_ + "\",generation=\"" +
           std::to_string(generation_) + "\"} 1\n";
  }
  return out;
}

}  // namespace casemix::serve
