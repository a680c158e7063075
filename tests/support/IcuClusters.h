// The grapheme cluster stops that ICU's own character break iterator finds in UTF-8
// bytes: the reference that the program's cluster rule, its stepping and its
// deleting are held against.
#pragma once

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace testref {

// The offsets at which clusters start, ascending, 0 first, the end not included.
inline std::vector<std::size_t> IcuClusterStops(std::string_view bytes)
{
    UErrorCode error = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, bytes.data(), static_cast<int64_t>(bytes.size()), &error);
    UBreakIterator* iterator = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &error);
    ubrk_setUText(iterator, text, &error);
    std::vector<std::size_t> stops;
    if (U_SUCCESS(error))
        for (int32_t at = ubrk_first(iterator); at != UBRK_DONE && at < static_cast<int32_t>(bytes.size());
             at = ubrk_next(iterator))
            stops.push_back(static_cast<std::size_t>(at));
    ubrk_close(iterator);
    utext_close(text);
    return stops;
}

} // namespace testref
