// The marked temporary copy of a save: made beside the target under a name that
// says what it is and locked while it is written, given to an unnamed copy as its
// name, and swept away where a save that never finished left it. Private to the writer's
// rooms: TextFileWriter.cpp, FileReplace.cpp, FileInPlace.cpp, FileCreate.cpp,
// FileTemporaries.cpp and FileIdentity.cpp.
#pragma once

#include "core/FileSupport.h"

#include <string>
#include <sys/types.h>

namespace core::file {

// Creates the marked temporary beside target, locked, with mode under the umask;
// its name is left in tempName. An unopened handle, errno set, where the folder
// does not allow it.
TFileHandle CreateMarked(const std::string& target, mode_t mode, std::string& tempName);

// Removes the marked temporaries in folder that no save holds locked any more.
void RemoveAbandonedTemporaries(const std::string& folder);

// Gives the unnamed file fd a marked temporary name beside target, left in name.
bool LinkUnnamed(int fd, const std::string& target, std::string& name);

} // namespace core::file
