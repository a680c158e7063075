// The safe replacement of an existing regular file by a complete, durable copy
// beside it, unnamed where the file system allows and the marked temporary
// elsewhere. Private to the writer's
// rooms: TextFileWriter.cpp, FileReplace.cpp, FileInPlace.cpp, FileCreate.cpp,
// FileTemporaries.cpp and FileIdentity.cpp.
#pragma once

#include "core/TextFile.h"

#include <string>
#include <sys/stat.h>

namespace core::file {

enum class TReplaceResult { Done, WriteInPlace, NoRoom, TryNamed };

struct TReplaceOutcome {
    TReplaceResult Result;
    int Error = 0;              // for NoRoom: the errno of the failure
    bool WhileCreating = false; // for NoRoom: the copy could not even be made
};

// Replaces target (open and locked as oldFd, described by old) with the pieces
// through an unnamed copy, or the marked temporary when unnamed is false.
TReplaceOutcome ReplaceSafely(const std::string& fileName, const std::string& target, int oldFd,
                              const struct stat& old, TPieces pieces, bool unnamed);

} // namespace core::file
