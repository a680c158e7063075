// Tests of the file layer's error texts: a file name expanded to the full path
// that messages show (folded as text against the current folder, symbolic links
// left alone) and the system's text for an errno value without its trailing
// punctuation.
#include "core/FileErrors.h"

#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>

using core::ExpandFileName;
using core::SysErrorMessage;

namespace {

using namespace filetest;

using TExpandFileNameTest = TTempFolderTest;

// Checks ExpandFileName and SysErrorMessage by tables of inputs and exact results. Names are
// resolved against a real current folder in the temporary tree, and a real symbolic link shows
// that the disk isn't consulted for "..".
TEST_F(TExpandFileNameTest, FoldsNamesTextuallyAgainstTheCurrentFolder)
{
    std::string here = MakeFolder("work");
    here = MakeFolder("work/here");
    ASSERT_EQ(::chdir(here.c_str()), 0);
    // The folder is read back because getcwd gives the path with symbolic links resolved, which
    // may differ from the one passed to chdir. Called with a null buffer it allocates the result,
    // which has to be freed after copying.
    char* cwdText = ::getcwd(nullptr, 0);
    const std::string cwd = cwdText;
    std::free(cwdText);
    const std::string parent = cwd.substr(0, cwd.rfind('/'));
    const std::string grandParent = parent.substr(0, parent.rfind('/'));

    // A ".." at the root stays at the root, and names such as "..." or "..x" are ordinary names.
    const std::pair<std::string, std::string> cases[] = {
        {"a/./b/../c", cwd + "/a/c"},
        {"name.txt", cwd + "/name.txt"},
        {"a//b///", cwd + "/a/b"},
        {"", cwd},
        {".", cwd},
        {"..", parent},
        {"../..", grandParent},
        {"../x/./y", parent + "/x/y"},
        {"...", cwd + "/..."},
        {".hidden/..x", cwd + "/.hidden/..x"},
        {"/x//y/", "/x/y"},
        {"/", "/"},
        {"//", "/"},
        {"/..", "/"},
        {"/a/b/../../../c", "/c"},
        {"/a/./b/.", "/a/b"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(ExpandFileName(name), expected) << "for \"" << name << "\"";
    }
}

TEST_F(TExpandFileNameTest, DoesNotFollowSymbolicLinks)
{
    MakeFolder("deep");
    MakeFolder("deep/er");
    ASSERT_EQ(::symlink(Path("deep/er").c_str(), Path("link").c_str()), 0);

    // The link leads to deep/er, so following it would give deep/file.txt. Folding the text just
    // drops "link/..".
    EXPECT_EQ(ExpandFileName(Path("link/../file.txt")), Path("file.txt"));
    EXPECT_EQ(ExpandFileName(Path("link/file.txt")), Path("link/file.txt"));
}

TEST(TSysErrorMessageTest, GivesTheSystemTextWithoutTrailingPunctuation)
{
    const std::pair<int, std::string> cases[] = {
        {ENOENT, "No such file or directory"},
        {EACCES, "Permission denied"},
        {EISDIR, "Is a directory"},
        {ENXIO, "No such device or address"},
        {ENOSPC, "No space left on device"},
        {123456, "Unknown error 123456"},
    };
    for (const auto& [error, expected] : cases) {
        EXPECT_EQ(SysErrorMessage(error), expected) << "for errno " << error;
    }
}

} // namespace
