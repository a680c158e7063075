// Tests of the application title made from the executable's path.
#include "core/AppTitle.h"

#include <gtest/gtest.h>

using namespace core;

namespace {

struct TextCase {
    const char* Input;
    const char* Expected;
};

} // namespace

TEST(ApplicationTitle, IsTheFileNameCutAtTheFirstDotWithTheRestLowerCased)
{
    const TextCase cases[] = {
        {"/x/EDITOR.EXE", "Editor"},
        {"redaktor", "redaktor"},
        {"/usr/bin/Red.Aktor.bin", "Red"},
        {"./A", "A"},
        {"/opt/MyEDITOR", "Myeditor"},
        {"/usr/local/bin/redaktor", "redaktor"},
        {"relative/dir/NOTES2GO", "Notes2go"},
        {".hidden", ""},
        {"/x/.Hidden", ""},
        {"/dir.with.dots/PROG", "Prog"},      // dots in the folder do not count
        {"", ""},
        {"/x/", ""},
        {"eDIT", "edit"},                     // the first character is kept as it is
        {"/x/РЕДАКТОР.bin", "Редактор"},
        {"/x/ÉDITEUR", "Éditeur"},
        {"/x/ΑΒΓ", "Αβγ"},
        {"/x/A×B", "A×b"},                    // the multiplication sign has no lower case
        {"/x/A\xFF" "B", "A\xFF" "b"},        // a byte that is not UTF-8 is kept
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplicationTitle(c.Input), c.Expected) << "path: " << c.Input;
}
