// Writing a file under a name that did not exist, so that it appears whole or not
// at all. Private to the writer's
// rooms: TextFileWriter.cpp, FileReplace.cpp, FileInPlace.cpp, FileCreate.cpp,
// FileTemporaries.cpp and FileIdentity.cpp.
#pragma once

#include "core/TextFile.h"

#include <string>

namespace core::file {

// Creates target with the pieces; false when a file took the name meanwhile.
bool CreateWhole(const std::string& fileName, const std::string& target, TPieces pieces);

} // namespace core::file
