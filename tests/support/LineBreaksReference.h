// The line-break rule of loading in its plainest form, a byte at a time, for the
// tests and the fuzz target to compare the fast scans with: a lead byte of a
// double-byte set takes the next byte with it; CR LF, lone CR and lone LF all
// become CR LF.
#pragma once

#include "core/CodePage.h"

#include <string>
#include <string_view>

namespace testref {

inline std::string ReferenceLineBreaks(std::string_view in, const core::TCodePage& page)
{
    std::string out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (page.IsLeadByte(c) && i + 1 < in.size()) {
            out += in[i];
            out += in[i + 1];
            ++i;
        } else if (c == '\r') {
            out += "\r\n";
            if (i + 1 < in.size() && in[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += in[i];
        }
    }
    return out;
}

} // namespace testref
