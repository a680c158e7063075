// The failures of the file layer with their exact texts, shared by the reader and
// the writer: the name as a message shows it (expanded to a full path, in the
// system code page) and the system's text for an errno value.
#pragma once

#include <string>

namespace core {

// The name expanded to a full path: absolute, "." and ".." folded, symbolic links
// not resolved.
std::string ExpandFileName(const std::string& fileName);

// The system's text for an errno value: strerror with trailing spaces, control
// characters and periods removed.
std::string SysErrorMessage(int error);

namespace file {

// The system text of a lock conflict: flock has no errno of its own that reads
// well, so the conflict gets the sentence that the error box shows.
inline constexpr const char* InUseText = "The file is in use by another program";

// A file's name is the bytes that Qt's dialogs mean by it (UTF-8); a message is
// text in the system code page. So a name is converted only where a message
// shows it.
std::string NameForMessage(const std::string& fileName);

// "Cannot open file "<full path>". <text>"
[[noreturn]] void ThrowOpenError(const std::string& fileName, const std::string& text);
[[noreturn]] void ThrowOpenError(const std::string& fileName, int error);
// "Cannot create file "<full path>". <text>"
[[noreturn]] void ThrowCreateError(const std::string& fileName, const std::string& text);
[[noreturn]] void ThrowCreateError(const std::string& fileName, int error);
// "Stream read error", "Stream write error"
[[noreturn]] void ThrowReadError();
[[noreturn]] void ThrowWriteError();

} // namespace file

} // namespace core
