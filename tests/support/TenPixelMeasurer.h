// A fake text measurer (core::TTextMeasurer) that goes with TFakeRowShaper: every
// character is ClusterWidth pixels wide, as every cluster of the fake row shaper
// is, so that the plain rows and the shaped rows of one test agree on widths and a
// test can count a row's width in characters.
#pragma once

#include "FakeRowLayout.h"
#include "core/WordWrap.h"

#include <string_view>

namespace testref {

class TTenPixelMeasurer : public core::TTextMeasurer {
public:
    double CharAdvance(char32_t) const override { return ClusterWidth; }
    double TextAdvance(std::u16string_view text) const override
    {
        return ClusterWidth * static_cast<double>(text.size());
    }
};

} // namespace testref
