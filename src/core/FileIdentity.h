// What a replacing copy must have of the old file before it may take its place:
// the owner and group, the extended attributes (ACLs among them) and the
// permission bits. Private to the writer's
// rooms: TextFileWriter.cpp, FileReplace.cpp, FileInPlace.cpp, FileCreate.cpp,
// FileTemporaries.cpp and FileIdentity.cpp.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace core::file {

// The extended attributes of a file (ACLs are among them), by name.
struct TAttribute {
    std::string Name;
    std::string Value;
};

// The attributes of fd that the process may list; false when one cannot be read.
bool ReadAttributes(int fd, std::vector<TAttribute>& attributes);

// Gives fd the owner, group and attributes of old; false where anything differs
// and cannot be given.
bool CopyIdentity(int fd, const struct stat& old, const std::vector<TAttribute>& attributes);

enum class TGiven { Yes, Differs, Failed };

// Gives fd the permission bits mode, or finds that it has them already.
TGiven GiveMode(int fd, mode_t mode);

} // namespace core::file
