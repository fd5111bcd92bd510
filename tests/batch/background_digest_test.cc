// BackgroundDigest gives the SHA-256 of the bytes fed, in order, whatever the
// pieces and wherever the stream ends against its buffers; it can be used
// again after FinishHex.
#include "batch/background_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "refdata/sha256.h"

namespace casemix::batch {
namespace {

std::string Stream(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
  return bytes;
}

TEST(BackgroundDigestTest, HashesTheStreamAsFed) {
  constexpr size_t kBuffer = BackgroundDigest::kBufferBytes;
  struct Case {
    size_t size;
    size_t piece;
  };
  const std::vector<Case> cases = {
      {0, 1},
      {1, 1},
      {1000, 7},
      {kBuffer - 1, kBuffer},
      {kBuffer, kBuffer},
      {kBuffer + 1, 4096},
      // More than every buffer at once: the caller waits for the thread.
      {(BackgroundDigest::kBuffers + 3) * kBuffer + 11, 65537},
      {3 * kBuffer, 5 * kBuffer},
  };
  BackgroundDigest reused;
  for (const Case& c : cases) {
    const std::string bytes = Stream(c.size);
    for (BackgroundDigest* digest : {&reused, static_cast<BackgroundDigest*>(nullptr)}) {
      BackgroundDigest fresh;
      BackgroundDigest& d = digest != nullptr ? *digest : fresh;
      for (size_t at = 0; at < bytes.size(); at += c.piece) {
        d.Update(bytes.data() + at, std::min(c.piece, bytes.size() - at));
      }
      EXPECT_EQ(d.FinishHex(), Sha256Hex(bytes)) << c.size << " bytes in pieces of " << c.piece;
    }
  }
}

TEST(BackgroundDigestTest, StopsItsThreadWhenDroppedUnfinished) {
  const std::string bytes = Stream(3 * BackgroundDigest::kBufferBytes);
  BackgroundDigest digest;
  digest.Update(bytes.data(), bytes.size());
  // The destructor joins the thread; nothing to see but no hang or crash.
}

}  // namespace
}  // namespace casemix::batch
