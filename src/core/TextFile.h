// Text files on POSIX: reading a whole file and writing a whole text.
//
// Reading: open with O_CLOEXEC | O_NONBLOCK (a FIFO never hangs), refuse
// directories, take the size once with fstat, read it in one logical read, hold a
// shared non-blocking flock while reading.
// Writing: resolve the target through symbolic links; an existing target we may not
// write, or a directory, fails and is not touched; a regular file is replaced
// safely (new file beside it, one write, fsync, permissions copied, rename, fsync
// of the folder); where that cannot work the file is written in place, from the
// start and then cut to length. An exclusive non-blocking flock is held on an
// existing target while saving. Every system call goes through core/SysCalls.h.
#pragma once

#include "core/CodePage.h"
#include "core/TextBlock.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace core {

// The whole content of a file. Throws EFOpenError "Cannot open file "%s". %s",
// EReadError when reading stops short, EOutOfMemory when it cannot be held.
std::string ReadFileBytes(const std::string& fileName);

// The same bytes, under the same rules and with the same failures, in a block with
// room for size / slackShare + slackBytes more bytes after them (slackShare 0 adds
// no share). The room is there so that turning line breaks into CR LF, and the gap
// of the text buffer that adopts the block, rarely need the block to grow. An empty
// file (or a device or FIFO, which report no size) gives an empty block.
TextBlock ReadFileBlock(const std::string& fileName, std::size_t slackShare = 64,
                        std::size_t slackBytes = 64u << 10);

// A text file as the editing area takes it: its bytes with every line break turned
// into CR LF (by the rules of codePage), in one block that the text buffer can adopt
// without a copy. Fails as ReadFileBlock does, also with EOutOfMemory when the
// block cannot grow for the new line breaks.
TextBlock LoadTextFile(const std::string& fileName, const CodePage& codePage);

// The text of a save as the pieces it lies in, in order: a chunked buffer is saved
// without ever building one string.
using TPieces = std::span<const std::string_view>;

// Writes the pieces in order, in one logical write. An empty text leaves an empty
// file. Throws EFCreateError "Cannot create file "%s". %s" or EWriteError "Stream
// write error".
void WriteFileBytes(const std::string& fileName, TPieces pieces);

// The same for a text in two pieces (the two sides of a gap buffer).
void WriteFileBytes(const std::string& fileName, std::string_view first,
                    std::string_view second = {});

// The name expanded to a full path: absolute, "." and ".." folded, symbolic links
// not resolved.
std::string ExpandFileName(const std::string& fileName);

// The system's text for an errno value: strerror with trailing spaces, control
// characters and periods removed.
std::string SysErrorMessage(int error);

} // namespace core
