// Tests of the error box's text: where the period goes.
#include "core/ErrorText.h"

#include <gtest/gtest.h>

using namespace core;

namespace {

struct TextCase {
    const char* Input;
    const char* Expected;
};

} // namespace

TEST(ErrorBoxText, AppendsAPeriodOnlyAfterCharactersAboveThePeriod)
{
    const TextCase cases[] = {
        {"Failed", "Failed."},
        {"Done.", "Done."},
        {"", ""},
        {"trailing space ", "trailing space "},
        {"ends in -", "ends in -"},          // '-' is 45, below '.'
        {"ends in ,", "ends in ,"},          // ',' is 44
        {"ends in /", "ends in /."},         // '/' is 47, above '.'
        {"ends in 0", "ends in 0."},
        {"tab\t", "tab\t"},
        {"ends in \"", "ends in \""},        // a closing quote is 34
        {"ошибка", "ошибка."},               // a non-ASCII last character
        {"\xE9", "\xE9."},                   // a single-byte code page's letter
        {"Cannot open file \"/tmp/a\". No such file or directory",
         "Cannot open file \"/tmp/a\". No such file or directory."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorBoxText(c.Input), c.Expected) << "input: " << c.Input;
}
