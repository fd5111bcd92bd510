// Files that are whole or not there: written under a temporary name beside
// their final place ("NAME.<id>.partial", a name no other run shares),
// flushed to disk, renamed over the final name, and the folder flushed after
// the rename, so that neither a kill, a crash nor a full disk leaves a
// damaged file where a whole one stood. Every error names the file and gives
// the system's reason.
//
// Stateless functions, safe from any thread on different files.
#ifndef CASEMIX_TOOLS_BATCH_DURABLE_FILE_H_
#define CASEMIX_TOOLS_BATCH_DURABLE_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace casemix::batch {

inline constexpr char kPartialSuffix[] = ".partial";

// ": " and the system's message for `error_number` ("No space left on
// device"), or nothing for 0.
std::string SystemReason(int error_number);

// 16 random hexadecimal digits.
std::string UniqueId();

// "<path>.<id>.partial".
std::string TemporaryName(const std::string& path, const std::string& id);

// The folder a path lies in ("." for a bare name).
std::string FolderOf(const std::string& path);
// The last part of a path.
std::string NameOf(const std::string& path);

// True for a path that names a device, a pipe or a socket: such an output
// is written in place, since a file renamed over it would replace it.
bool IsSpecialFile(const std::string& path);

// Writes all of `size` bytes to `fd`, resuming after interruptions and
// short writes. False with errno set.
bool WriteFully(int fd, const char* bytes, size_t size);

// Creates `path` for writing, failing when it exists. -1 with a message.
int CreateExclusively(const std::string& path, std::string& error);

// Flushes `fd` to disk and closes it. False with a message naming `path`
// (the descriptor is closed either way).
bool SyncAndClose(int fd, const std::string& path, std::string& error);

// Flushes the entries of `folder` (renames and removals in it) to disk.
bool SyncFolder(const std::string& folder, std::string& error);

// Renames `from` over `to`. False with a message naming both.
bool RenameFile(const std::string& from, const std::string& to, std::string& error);

// Writes `bytes` as the whole of `path`: to a temporary file in the same
// folder, flushed, then renamed over `path` and the folder flushed. A device
// or a pipe is written in place. When anything fails, `path` is as it was
// and the temporary file is gone.
bool WriteFileDurably(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace casemix::batch

#endif  // CASEMIX_TOOLS_BATCH_DURABLE_FILE_H_
