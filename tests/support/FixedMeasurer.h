// A fake measurer of fixed widths for the wrap tests and the wrap fuzz target:
// every character one unit wide, except 'W' (two units) and the combining acute
// accent (none). With half-width 'i' on, 'i' is half a unit, so that sums fall
// between whole widths. It counts the characters it is asked about.
#pragma once

#include "core/WordWrap.h"

#include <string_view>

namespace testref {

class TFixedMeasurer : public core::TTextMeasurer {
public:
    explicit TFixedMeasurer(bool halfWidthI = false) : FHalfWidthI(halfWidthI) {}

    double CharAdvance(char32_t ch) const override
    {
        ++Calls;
        if (ch == U'W')
            return 2;
        if (ch == 0x0301)
            return 0;
        if (FHalfWidthI && ch == U'i')
            return 0.5;
        return 1;
    }
    double TextAdvance(std::u16string_view text) const override
    {
        double sum = 0;
        for (char16_t unit : text)
            sum += CharAdvance(unit);
        return sum;
    }

    mutable int Calls = 0;

private:
    bool FHalfWidthI;
};

} // namespace testref
