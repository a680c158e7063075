// Tests of Find's character rules: which characters fold together when case does
// not matter, and which make up words.
#include "core/CaseFolding.h"

#include <gtest/gtest.h>

#include <locale.h>

namespace {

bool HasUtf8Locale()
{
    for (const char* name : {"C.UTF-8", "en_US.UTF-8"}) {
        if (const locale_t locale = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0))) {
            freelocale(locale);
            return true;
        }
    }
    return false;
}

TEST(CaseFolding, FoldsAsciiWithoutAnyLocale)
{
    EXPECT_EQ(core::FoldCase(U'A'), U'a');
    EXPECT_EQ(core::FoldCase(U'z'), U'z');
    EXPECT_EQ(core::FoldCase(U'@'), U'@');   // just below 'A'
    EXPECT_EQ(core::FoldCase(U'['), U'[');   // just after 'Z'
}

TEST(CaseFolding, FoldsTheCaseFormsOfOtherScriptsTogether)
{
    if (!HasUtf8Locale())
        GTEST_SKIP() << "neither C.UTF-8 nor en_US.UTF-8 is installed, so only ASCII folds";
    const struct {
        char32_t A, B;
    } same[] = {
        {0x0416, 0x0436},   // Ж ж
        {0x0401, 0x0451},   // Ё ё
        {0x03A3, 0x03C3},   // Σ σ
        {0x03C2, 0x03C3},   // ς σ
        {0x017F, U's'},     // ſ s
        {0x212A, U'k'},     // Kelvin sign, k
        {0x00C9, 0x00E9},   // É é
    };
    for (const auto& pair : same)
        EXPECT_EQ(core::FoldCase(pair.A), core::FoldCase(pair.B)) << std::hex << unsigned(pair.A);
    EXPECT_NE(core::FoldCase(0x0416), core::FoldCase(0x0417));   // Ж З
    EXPECT_EQ(core::FoldCase(0x4E2D), char32_t(0x4E2D));         // no case at all
}

TEST(CaseFolding, LeavesBytesThatAreNoCharacterAsTheyAre)
{
    // A byte that is no character is decoded as U+DC00 + byte: it matches itself only.
    for (char32_t code : {char32_t(0xDC80), char32_t(0xDCC1), char32_t(0xDCFF), char32_t(0xD800)})
        EXPECT_EQ(core::FoldCase(code), code) << std::hex << unsigned(code);
    EXPECT_FALSE(core::IsWordChar(0xDCC1));
}

TEST(CaseFolding, TellsWordCharacters)
{
    for (char32_t code : {U'a', U'Z', U'0', U'9', U'_'})
        EXPECT_TRUE(core::IsWordChar(code)) << char(code);
    for (char32_t code : {U' ', U'-', U'.', U'\'', U'\t', U'`'})
        EXPECT_FALSE(core::IsWordChar(code)) << char(code);
    if (!HasUtf8Locale())
        GTEST_SKIP() << "neither C.UTF-8 nor en_US.UTF-8 is installed, so only ASCII makes words";
    EXPECT_TRUE(core::IsWordChar(0x0436));    // ж
    EXPECT_TRUE(core::IsWordChar(0x4E2D));    // 中
    EXPECT_FALSE(core::IsWordChar(0x00AB));   // «
    EXPECT_FALSE(core::IsWordChar(0x3001));   // 、
}

} // namespace
