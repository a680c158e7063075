// The failures of the file layer with their exact texts (see FileErrors.h).
#include "core/FileErrors.h"

#include "core/CodePage.h"
#include "core/Exceptions.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace core {

namespace file {

std::string NameForMessage(const std::string& fileName)
{
    const TCodePage& system = TCodePage::System();
    if (system.GetKind() == TCodePage::Kind::Utf8)
        return fileName;
    std::u16string units;
    TCodePage::Utf8().Decode(fileName, units);
    return system.Encode(units);
}

void ThrowOpenError(const std::string& fileName, const std::string& text)
{
    throw EFOpenError("Cannot open file \"" + NameForMessage(ExpandFileName(fileName)) + "\". " + text);
}

void ThrowOpenError(const std::string& fileName, int error) { ThrowOpenError(fileName, SysErrorMessage(error)); }

void ThrowCreateError(const std::string& fileName, const std::string& text)
{
    throw EFCreateError("Cannot create file \"" + NameForMessage(ExpandFileName(fileName)) + "\". " + text);
}

void ThrowCreateError(const std::string& fileName, int error)
{
    ThrowCreateError(fileName, SysErrorMessage(error));
}

void ThrowReadError() { throw EReadError("Stream read error"); }

void ThrowWriteError() { throw EWriteError("Stream write error"); }

} // namespace file

std::string ExpandFileName(const std::string& fileName)
{
    std::string path;
    if (fileName.empty() || fileName.front() != '/') {
        if (char* cwd = ::getcwd(nullptr, 0)) {
            path = cwd;
            std::free(cwd);
        }
        path += '/';
    }
    path += fileName;

    // The parts are folded as text: a ".." after a symbolic link goes back to the
    // folder that holds the link, as the name reads.
    std::vector<std::string_view> parts;
    std::string_view rest(path);
    while (!rest.empty()) {
        std::string_view::size_type slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
            continue;
        }
        parts.push_back(part);
    }
    if (parts.empty()) {
        return "/";
    }
    std::string result;
    for (std::string_view part : parts) {
        result += '/';
        result += part;
    }
    return result;
}

namespace {

// strerror_r comes in two shapes: the GNU one returns the text, the XSI one
// fills the buffer and returns a status. Overloading picks whichever we got.
[[maybe_unused]] const char* StrErrorText(const char* result, const char*) { return result; }
[[maybe_unused]] const char* StrErrorText(int result, const char* buffer)
{
    return result == 0 ? buffer : nullptr;
}

} // namespace

std::string SysErrorMessage(int error)
{
    char buffer[256] = {};
    const char* text = StrErrorText(::strerror_r(error, buffer, sizeof buffer), buffer);
    std::string message = text && *text ? text : "Unknown error " + std::to_string(error);
    while (!message.empty()) {
        auto last = static_cast<unsigned char>(message.back());
        if (last == ' ' || last == '.' || last < 0x20 || last == 0x7f) {
            message.pop_back();
        } else {
            break;
        }
    }
    return message;
}

} // namespace core
