// Text crossing between the program and Qt. Strings at the class library's
// interface that hold the user's text (the editing area's text, file names, the
// search text) are bytes in a code page; Qt holds UTF-16. Every conversion names
// its code page: the editing area's text is in its buffer's, and what goes with
// it (typing, the clipboard, the search text) follows that one.
#pragma once

#include <QString>

#include <span>
#include <string>
#include <string_view>

namespace core {
class TCodePage;
}

// Bytes in codePage to a QString; undecodable bytes become U+FFFD when forDisplay
// is set, and stay as escaped surrogates otherwise (so that ToCodePage gives the
// same bytes back). Characters beyond the first plane are surrogate pairs either
// way: only a surrogate standing alone is a byte.
QString FromCodePage(std::string_view bytes, const core::TCodePage& codePage, bool forDisplay = false);
std::string ToCodePage(const QString& text, const core::TCodePage& codePage);

// Text from another program (the clipboard, an input method, an assistive tool)
// to bytes in codePage. A surrogate standing alone cannot come from well-formed
// text and is no byte of ours: it is written as "?", like every character the
// code page cannot hold.
std::string ForeignToCodePage(const QString& text, const core::TCodePage& codePage);

// Text for another program: the bytes of pieces, in order (bytes in codePage with
// CR LF breaks), as UTF-16 with LF breaks and undecodable bytes as U+FFFD. One
// pass over the bytes, written straight into the result: no whole copy of the
// text is made on the way. A character or a CR LF may lie across two pieces.
QString ToDesktopText(std::span<const std::string_view> pieces, const core::TCodePage& codePage);
inline QString ToDesktopText(std::string_view bytes, const core::TCodePage& codePage)
{
    return ToDesktopText(std::span<const std::string_view>(&bytes, 1), codePage);
}

// UTF-8 text of the program's own (captions from the layout) to a QString.
inline QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
