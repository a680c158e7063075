// Writing a text into the existing file itself, for the targets that a
// replacement cannot serve. Private to the writer's
// rooms: TextFileWriter.cpp, FileReplace.cpp, FileInPlace.cpp, FileCreate.cpp,
// FileTemporaries.cpp and FileIdentity.cpp.
#pragma once

#include "core/TextFile.h"

#include <string>
#include <sys/stat.h>

namespace core::file {

// Writes the pieces over the open, locked file fd from its start and cuts a
// regular file to their length after.
void WriteInPlace(const std::string& fileName, int fd, const struct stat& info, TPieces pieces);

} // namespace core::file
