// The UTF-8 bytes of the characters that make clusters of more than one code
// point, as string-literal macros so that a test's text reads as one literal
// ("e" ACUTE "x"), for the tests of shaped rows, caret motion and wrapping.
#pragma once

#define ACUTE "\xCC\x81"            // U+0301 COMBINING ACUTE ACCENT
#define ZWJ "\xE2\x80\x8D"          // U+200D ZERO WIDTH JOINER
#define MAN "\xF0\x9F\x91\xA8"      // U+1F468 MAN
#define WOMAN "\xF0\x9F\x91\xA9"    // U+1F469 WOMAN
