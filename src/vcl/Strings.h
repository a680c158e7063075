// Text crossing between the program and Qt. Strings at the class library's
// interface that hold the user's text (the editing area's text, file names, the
// search text) are bytes in a code page; Qt holds UTF-16. Every conversion names
// its code page: the editing area's text is in its buffer's, and what goes with
// it (typing, the clipboard, the search text) follows that one.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace core {
class TCodePage;
}

// Bytes in codePage to a QString; undecodable bytes become U+FFFD when forDisplay
// is set, and stay as escaped surrogates otherwise (so that ToCodePage gives the
// same bytes back).
QString FromCodePage(std::string_view bytes, const core::TCodePage& codePage, bool forDisplay = false);
std::string ToCodePage(const QString& text, const core::TCodePage& codePage);

// UTF-8 text of the program's own (captions from the layout) to a QString.
inline QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
