// Text files on POSIX: reading a whole file and writing a whole text.
//
// Reading: open with O_CLOEXEC | O_NONBLOCK (a FIFO never hangs), refuse
// directories, take the size once with fstat, read it in one logical read, hold a
// shared non-blocking flock while reading.
// Writing: resolve the target through symbolic links; an existing target we may not
// write, or a directory, fails and is not touched; a regular file is replaced
// safely (new file beside it, one write, fsync, permissions copied, rename, fsync
// of the folder); where that cannot work the file is written in place. An
// exclusive non-blocking flock is held on an existing target while saving.
#pragma once

#include <string>
#include <string_view>

namespace core {

// The whole content of a file. Throws EFOpenError "Cannot open file "%s". %s",
// EReadError when reading stops short, EOutOfMemory when it cannot be held.
std::string ReadFileBytes(const std::string& fileName);

// Writes first then second (one logical write: the two pieces of a gap buffer).
// An empty text leaves an empty file. Throws EFCreateError "Cannot create file
// "%s". %s" or EWriteError "Stream write error".
void WriteFileBytes(const std::string& fileName, std::string_view first,
                    std::string_view second = {});

// The name expanded to a full path: absolute, "." and ".." folded, symbolic links
// not resolved.
std::string ExpandFileName(const std::string& fileName);

// The system's text for an errno value: strerror with trailing spaces, control
// characters and periods removed.
std::string SysErrorMessage(int error);

} // namespace core
