// Text files on POSIX: reading a whole file and writing a whole text.
//
// Reading: open with O_CLOEXEC | O_NONBLOCK, refuse what is not a regular file,
// take the size once with fstat, read up to the first zero byte while turning line
// breaks into CR LF, hold a shared non-blocking flock while reading.
// Writing: resolve the target through symbolic links; an existing target we may not
// write, or a directory, fails and is not touched; a regular file is replaced
// safely (an unnamed new file in its folder, or a hidden, marked and locked one
// beside it, given the old file's owner, group, attributes and permissions while
// empty where it has not got them already, one write, fsync, a name, rename, fsync
// of the folder); where that cannot work the file is written in place, from the
// start and then cut to length where it was longer. A new file is written unnamed
// and linked to its name only when it is whole (or renamed over an empty file
// that claimed the name, where the file system has no other way). An exclusive
// non-blocking flock is held on an existing target while saving. Every system call
// of a save goes through core/SysCalls.h (all but the reading of a folder's listing
// when it is cleaned of abandoned copies), and those of a load that can fail it.
// The writer is TextFileWriter.cpp, the reader TextFileReader.cpp.
#pragma once

#include "core/CodePage.h"
#include "core/TextBlock.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace core {

// A text file as the editing area takes it: its bytes up to the first zero byte,
// with every line break turned into CR LF (by the rules of codePage), in one block
// that the text buffer can adopt without a copy. A file that goes on after a zero
// byte gives its text followed by that one zero byte, so that it never reads as
// equal to a text without one; the buffer cuts it off as it adopts the block. Throws EFOpenError "Cannot open
// file "%s". %s" when it cannot be opened, is in use, is a folder, or is not a
// regular file (a FIFO, a device, a socket: "Not a regular file"); EReadError when
// reading fails, or when the file keeps changing while it is read (a file that
// ends early or changes is read again, a few times); EMemoCapacity as soon as the
// text read so far is longer than capacity; EOutOfMemory when it cannot be held. A
// regular file whose size reads 0 (procfs) is read to its end, and so is one that
// keeps saying a size larger than what it has (sysfs).
TTextBlock LoadTextFile(const std::string& fileName, const TCodePage& codePage,
                       std::size_t capacity = static_cast<std::size_t>(-1));

// The text of a save as the pieces it lies in, in order: a chunked buffer is saved
// without ever building one string.
using TPieces = std::span<const std::string_view>;

// Writes the pieces in order, in one logical write. An empty text leaves an empty
// file. Throws EFCreateError "Cannot create file "%s". %s" or EWriteError "Stream
// write error".
void WriteFileBytes(const std::string& fileName, TPieces pieces);

} // namespace core
