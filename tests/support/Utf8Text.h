// UTF-8 bytes from code points, for the tests that write their texts as U"..."
// literals (clusters, emoji, Indic and Hangul sequences read far better as code
// points than as escaped bytes) and hand them to the core as the bytes it keeps.
#pragma once

#include "core/Utf8.h"

#include <string>
#include <string_view>

namespace testref {

inline std::string Utf8(std::u32string_view codes)
{
    std::string out;
    for (const char32_t code : codes)
        core::AppendUtf8(out, code);
    return out;
}

} // namespace testref
