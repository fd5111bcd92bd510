#include "batch/background_digest.h"

#include <algorithm>
#include <system_error>

namespace casemix::batch {

BackgroundDigest::~BackgroundDigest() { Stop(); }

void BackgroundDigest::Start() {
  started_ = true;
  for (size_t i = 0; i < kBuffers; ++i) {
    owned_.push_back(std::make_unique<std::vector<char>>());
    owned_.back()->reserve(kBufferBytes);
    free_.push_back(owned_.back().get());
  }
}

void BackgroundDigest::Hash() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !full_.empty(); });
    if (full_.empty()) return;  // stopping, and nothing left to hash
    std::vector<char>* buffer = full_.front();
    full_.pop_front();
    lock.unlock();
    digest_.Update(buffer->data(), buffer->size());
    buffer->clear();
    lock.lock();
    free_.push_back(buffer);
    changed_.notify_all();
  }
}

// A full buffer goes to the hashing thread, started with the first one, so
// that a short stream never starts it.
void BackgroundDigest::Hand(std::vector<char>* buffer) {
  if (!inline_ && !thread_.joinable()) {
    try {
      thread_ = std::thread([this] { Hash(); });
    } catch (const std::system_error&) {
      inline_ = true;  // no thread to be had: hashed here
    }
  }
  if (inline_) {
    digest_.Update(buffer->data(), buffer->size());
    buffer->clear();
    const std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(buffer);
    return;
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  full_.push_back(buffer);
  changed_.notify_all();
}

void BackgroundDigest::Update(const char* bytes, size_t size) {
  if (!started_) Start();
  while (size > 0) {
    if (filling_ == nullptr) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !free_.empty(); });
      filling_ = free_.front();
      free_.pop_front();
    }
    const size_t piece = std::min(size, kBufferBytes - filling_->size());
    filling_->insert(filling_->end(), bytes, bytes + piece);
    bytes += piece;
    size -= piece;
    if (filling_->size() == kBufferBytes) {
      Hand(filling_);
      filling_ = nullptr;
    }
  }
}

void BackgroundDigest::Stop() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  thread_.join();
}

std::string BackgroundDigest::FinishHex() {
  // What the thread holds is hashed before what is still being filled.
  Stop();
  if (filling_ != nullptr) {
    digest_.Update(filling_->data(), filling_->size());
    filling_ = nullptr;
  }
  // Started again on the next Update, for a new stream.
  started_ = false;
  inline_ = false;
  stopping_ = false;
  owned_.clear();
  free_.clear();
  full_.clear();
  return digest_.FinishHex();
}

}  // namespace casemix::batch
