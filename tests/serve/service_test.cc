// The service started in-process on an ephemeral loopback port: clients on
// several threads group over keep-alive connections while the service
// reloads, then a shutdown ends Run. The ThreadSanitizer build of the
// hardening script runs this with the grouper's own thread test.
#include "serve/service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "refdata/table_key.h"

namespace casemix::serve {
namespace {

const std::string kSampleFolder = std::string(CASEMIX_BINARY_DIR) + "/data/reference/";

// A file that cannot be opened yields an empty string, not an error. Binary mode keeps the bytes
// as they are on disk.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// One keep-alive connection that sends requests and reads answers with a
// Content-Length.
class Client {
 public:
  explicit Client(uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    // A receive that waits ten seconds fails, so a service that stops answering shows up as status
    // 0 instead of hanging the test.
    timeval timeout{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~Client() { close(fd_); }

  // The status and body of one answer; status 0 when the connection failed.
  std::pair<int, std::string> Post(const std::string& path, const std::string& body) {
    if (!connected_) return {0, ""};
    const std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    // MSG_NOSIGNAL turns a write to a closed connection into an error return, where SIGPIPE would
    // end the whole test process. A partial send counts as failure.
    if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      return {0, ""};
    }
    size_t header_end;
    // The header may arrive in several pieces, so reading goes on until its blank line is in
    // pending_.
    while ((header_end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill()) return {0, ""};
    }
    // "HTTP/1.1 " is nine characters long, so the three-digit status starts at index 9.
    const int status = std::stoi(pending_.substr(9, 3));
    const size_t at = pending_.find("Content-Length: ");
    // The field name with its colon and space is 16 characters; stoul then stops at the carriage
    // return.
    const size_t length = std::stoul(pending_.substr(at + 16));
    while (pending_.size() < header_end + 4 + length) {
      if (!Fill()) return {0, ""};
    }
    std::string answer = pending_.substr(header_end + 4, length);
    // Only this answer is removed. Bytes received beyond it stay for the next call, which keeps a
    // reused connection in step.
    pending_.erase(0, header_end + 4 + length);
    return {status, answer};
  }

 private:
  bool Fill() {
    char block[65536];
    const ssize_t got = recv(fd_, block, sizeof(block), 0);
    // Zero means the peer closed the connection; a negative value is an error or the timeout.
    if (got <= 0) return false;
    pending_.append(block, static_cast<size_t>(got));
    return true;
  }

  int fd_;
  bool connected_ = false;
  std::string pending_;
};

TEST(ServiceTest, ClientsGroupWhileTheServiceReloadsAndShutsDown) {
  Grouper grouper(kSampleFolder, std::string(DefaultTableKey()));
  ASSERT_TRUE(grouper.ready());
  ServiceOptions options;
  // With port 0 the system picks a free port, so port() is read only after Start has succeeded.
  options.port = 0;
  options.threads = 4;
  options.handle_signals = false;
  options.access_log = false;
  options.log_fd = -1;  // events go nowhere
  Service service(options, grouper);
  std::string error;
  ASSERT_TRUE(service.Start(error)) << error;
  std::thread runner([&] { EXPECT_EQ(service.Run(), 0); });

  const std::string request = ReadFile(std::string(CASEMIX_SOURCE_DIR) + "/data/samples/em-chest-pain.json");
  const std::string expected = Client(service.port()).Post("/v1/group", request).second;
  // Without this check, a baseline that was itself an error answer would let every client agree
  // with it and pass.
  ASSERT_NE(expected.find("VB03Z"), std::string::npos);

  constexpr int kClients = 8;
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    // The lambda refers to locals of the test, so these threads must be joined before the test
    // returns.
    clients.emplace_back([&] {
      Client client(service.port());
      while (!done.load()) {
        const auto [status, body] = client.Post("/v1/group", request);
        // The reloads must not change the answer by a single byte. A dropped connection gives
        // status 0 and counts as wrong too.
        if (status != 200 || body != expected) ++wrong;
        ++answered;
      }
    });
  }
  std::atomic<int> reloads{0};
  for (int r = 0; r < 6; ++r) {
    // Completion is reported through the callback, so the test counts callbacks before it goes on.
    service.Reload([&](const PreparationOutcome& outcome) {
      EXPECT_TRUE(outcome.accepted);
      ++reloads;
    });
  }
  while (reloads.load() < 6) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Set only after the sixth reload has reported, so the clients keep sending throughout the
  // reloads.
  done = true;
  for (std::thread& client : clients) client.join();
  // The clients are joined first, so the shutdown cannot cut off a request and add to wrong. It
  // makes Run return, which lets runner be joined.
  service.Shutdown();
  runner.join();
  EXPECT_EQ(wrong.load(), 0);
  // More than eight answers from eight clients means at least one of them reused its connection.
  EXPECT_GT(answered.load(), kClients);
  // The initial load is generation 1 and six accepted reloads add one each: 1 + 6 = 7.
  EXPECT_EQ(grouper.current()->generation, 7u);
}

}  // namespace
}  // namespace casemix::serve
