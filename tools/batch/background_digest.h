// The SHA-256 of a stream of bytes, taken on a thread of its own: Update
// copies the bytes into one of a few fixed buffers and hands each full one
// to the hashing thread, so the caller (the batch pipeline's one reader)
// pays for a copy instead of the hash. The thread starts with the first full
// buffer: a stream shorter than one buffer is hashed by FinishHex without
// it. When the thread cannot be started, each full buffer is hashed by the
// caller instead.
//
// Memory: at most kBuffers buffers of kBufferBytes. Not thread-safe: one
// caller feeds the stream; the hashing thread is its own.
#ifndef CASEMIX_TOOLS_BATCH_BACKGROUND_DIGEST_H_
#define CASEMIX_TOOLS_BATCH_BACKGROUND_DIGEST_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "refdata/sha256.h"

namespace casemix::batch {

class BackgroundDigest {
 public:
  static constexpr size_t kBuffers = 4;
  static constexpr size_t kBufferBytes = size_t{1} << 20;

  BackgroundDigest() = default;
  BackgroundDigest(const BackgroundDigest&) = delete;
  BackgroundDigest& operator=(const BackgroundDigest&) = delete;
  ~BackgroundDigest();

  void Update(const char* bytes, size_t size);
  // The digest of every byte given to Update, in hexadecimal; waits for the
  // hashing thread and stops it. Later calls give the digest of nothing
  // more (a new stream, as Sha256::FinishHex).
  std::string FinishHex();

 private:
  void Start();
  void Hash();
  void Hand(std::vector<char>* buffer);
  void Stop();

  Sha256 digest_;
  bool started_ = false;
  bool inline_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<std::vector<char>>> owned_;
  std::deque<std::vector<char>*> free_;     // buffers the caller may fill
  std::deque<std::vector<char>*> full_;     // buffers the thread is to hash
  std::vector<char>* filling_ = nullptr;    // the caller's buffer
  bool stopping_ = false;
};

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_BACKGROUND_DIGEST_H_
