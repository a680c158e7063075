// Tests of writing whole files: the exact error texts, the locks between
// programs, and that a save never loses the old content when it fails. (Reading
// is tested with the reader, in TextFileReaderTest.cpp; the expanded names and
// system texts that the errors carry in FileErrorsTest.cpp.)
#include "core/TextFile.h"

#include "core/Exceptions.h"
#include "core/SysCalls.h"
#include "../support/LineBreaksReference.h"
#include "FileTestSupport.h"
#include "../support/SysCallRecorder.h"
#include "../ChildFileHolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace filetest;

using TCreateFailureTest = TFailureTest;

// The four fields of a row are its title, the step that prepares the target, a flag, and the
// expected outcome. The flag is true for the two rows that rest on permission bits, which root
// would bypass. A new row that relies on a refused permission needs it too.
TEST_P(TCreateFailureTest, FailsWithoutTouchingTheFile)
{
    Check([](const std::string& name) { return Writing(name, "new text\r\n", "second piece"); });
}

INSTANTIATE_TEST_SUITE_P(
    TextFile, TCreateFailureTest,
    ::testing::Values(
        TFailureCase{"a missing folder",
                     [](const std::string& folder) {
                         return Named(folder + "/nowhere/a.txt", folder + "/nowhere/a.txt");
                     },
                     false, "EFCreateError: Cannot create file \"{path}\". No such file or directory"},
        TFailureCase{"a relative name in a missing folder",
                     [](const std::string& folder) {
                         // The name handed to the save is relative, so the working directory has
                         // to be the test folder first. The expected name is built from getcwd,
                         // because that gives the folder with symbolic links resolved, which the
                         // folder's own string may not be. "nowhere//./a.txt" must come out as
                         // that folder plus "/nowhere/a.txt", without the doubled slash and the
                         // dot.
                         EXPECT_EQ(::chdir(folder.c_str()), 0);
                         // With a null buffer getcwd allocates the string itself, hence the free
                         // two lines down.
                         char* cwd = ::getcwd(nullptr, 0);
                         std::string full = std::string(cwd) + "/nowhere/a.txt";
                         std::free(cwd);
                         return Named("nowhere//./a.txt", full);
                     },
                     false, "EFCreateError: Cannot create file \"{path}\". No such file or directory"},
        TFailureCase{"a folder",
                     [](const std::string& folder) {
                         ::mkdir((folder + "/sub").c_str(), 0755);
                         return Named(folder + "/sub", folder + "/sub");
                     },
                     false, "EFCreateError: Cannot create file \"{path}\". Is a directory"},
        TFailureCase{"a FIFO that nobody reads",
                     [](const std::string& folder) {
                         std::string path = folder + "/fifo";
                         // Opening a FIFO for writing without a reader fails with ENXIO only when
                         // the open is non-blocking. A blocking open would wait here for ever, so
                         // this row also guards against a save that hangs.
                         EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
                         return Named(path, path);
                     },
                     false, "EFCreateError: Cannot create file \"{path}\". No such device or address"},
        TFailureCase{"a file being read by another program",
                     [](const std::string& folder) {
                         TPrepared prepared = ExistingFile(folder, 0644);
                         // A shared lock is enough to stop the save: an exclusive lock cannot be
                         // had while another program holds a shared one.
                         prepared.HeldLock = LOCK_SH;
                         return prepared;
                     },
                     false,
                     "EFCreateError: Cannot create file \"{path}\". The file is in use by another "
                     "program"},
        TFailureCase{"a read-only file in a writable folder",
                     [](const std::string& folder) {
                         ::chmod(folder.c_str(), 0777);
                         // The folder allows a new file to be made and renamed over this one, so
                         // the refusal has to come from the file's own 0444 bits. A save that
                         // merely replaced the name would succeed and break the file's protection.
                         return ExistingFile(folder, 0444);
                     },
                     true, "EFCreateError: Cannot create file \"{path}\". Permission denied"},
        TFailureCase{"a new file in a read-only folder",
                     [](const std::string& folder) {
                         ::chmod(folder.c_str(), 0555);
                         return Named(folder + "/new.txt", folder + "/new.txt");
                     },
                     true, "EFCreateError: Cannot create file \"{path}\". Permission denied"},
        TFailureCase{"a full disk",
                     [](const std::string&) { return Named("/dev/full", "/dev/full"); }, false,
                     "EWriteError: Stream write error"}),
    FailureCaseName);

// ---------------------------------------------------------------------------
// Writing.

using TWriteFileTest = TTempFolderTest;

// The same text goes to a new and to an existing file for seven sets of pieces, among them empty
// pieces, two pieces of 1 MiB, and no pieces at all, which must give an empty file.
TEST_F(TWriteFileTest, WritesThePiecesInOrderToNewAndExistingFiles)
{
    std::string large1(1 << 20, 'x');
    std::string large2(1 << 20, 'y');
    // The marks at the two outer ends show a swap of the pieces or a lost first or last byte.
    large1[0] = '<';
    large2.back() = '>';
    // More pieces than one writev takes (IOV_MAX), as a long-edited text has.
    std::vector<std::string> many;
    // Of the 3000 pieces, the 429 whose index divides by 7 are empty. The 2571 others still exceed
    // Linux's limit of 1024 for one writev, so the text needs several calls even if empty pieces
    // are left out.
    for (int i = 0; i < 3000; ++i) {
        many.push_back(i % 7 == 0 ? std::string() : std::to_string(i) + "\r\n");
    }
    const std::vector<std::string> cases[] = {
        {"", ""}, {"abc", ""}, {"", "def"}, {"abc\r\n", "def"}, {large1, large2}, many, {},
    };
    int number = 0;
    for (const std::vector<std::string>& pieces : cases) {
        std::string text;
        for (const std::string& piece : pieces) {
            text += piece;
        }
        for (bool existing : {false, true}) {
            std::string path = Path("pieces" + std::to_string(number++) + ".txt");
            SCOPED_TRACE(path + (existing ? " (existing)" : " (new)"));
            if (existing) {
                // The old content is 3 MiB and the longest new text 2 MiB, so in each case an old
                // tail would remain if the file were overwritten without being cut.
                WriteRaw(path, std::string(3 << 20, 'o'));
            }

            // The views point into the strings of pieces, which must stay unchanged until the
            // write returns.
            const std::vector<std::string_view> views(pieces.begin(), pieces.end());
            core::WriteFileBytes(path, core::TPieces(views));

            std::string written = ReadRaw(path);
            EXPECT_EQ(written.size(), text.size());
            // Compared inside EXPECT_TRUE, so that a mismatch does not print megabytes of text;
            // the size check above gives the first hint instead.
            EXPECT_TRUE(written == text);
        }
    }
    // Seven cases, new and existing, give 14 files. The names are numbered through, so none is
    // used twice and one more entry means a leftover temporary.
    EXPECT_EQ(Listing(FDir).size(), static_cast<std::size_t>(number)) << "a stray file was left";
}

TEST_F(TWriteFileTest, ANewFileGetsTheUsualPermissions)
{
    // The umask belongs to the whole process, so it is set to a known value for the save and put
    // back afterwards. A new file asks for 0666, and 0666 without 022 is 0644.
    mode_t old = ::umask(022);
    SavePieces(Path("new.txt"), {"text"});
    ::umask(old);

    EXPECT_EQ(StatOf(Path("new.txt")).st_mode & 07777, 0644u);
}

TEST_F(TWriteFileTest, ReplacingAFileKeepsItsPermissionBitsAndLeavesNoTemporaryFile)
{
    // 02755 adds the set-group-ID bit, which a copy of just the nine rwx bits would lose; the
    // check below therefore masks with 07777. The file names carry the mode in decimal: 0644 gives
    // mode420.txt.
    for (mode_t mode : {0600, 0640, 0644, 0604, 0755, 02755}) {
        std::string path = Path("mode" + std::to_string(mode) + ".txt");
        SCOPED_TRACE(path);
        WriteRaw(path, OldBytes);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        // The old inode is still in use when the new file is made, so the two numbers must differ
        // after a replacement. An equal number means that the file was written in place.
        ino_t oldInode = StatOf(path).st_ino;

        SavePieces(path, {"replaced"});

        struct stat info = StatOf(path);
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_NE(info.st_ino, oldInode) << "the file was not replaced by a new one";
        EXPECT_EQ(ReadRaw(path), "replaced");
        EXPECT_EQ(Listing(FDir), std::set<std::string>{fs::path(path).filename().string()});
        ::unlink(path.c_str());
    }
}

// The copy gets the old file's owner and group, each on its own: a file of ours in
// another group keeps that group.
TEST_F(TWriteFileTest, ReplacingAFileKeepsItsOwnerAndGroupWhereThatIsAllowed)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only the superuser may give a file to another owner and group";
    }
    struct TCase {
        const char* Title;
        uid_t Owner;
        gid_t Group;
    };
    // The last two rows change one id and leave the other as ours. Code that set the owner and
    // group only when both differ would pass the first row and fail these.
    const TCase cases[] = {
        {"another owner and group", NobodyId, NobodyId},
        {"our owner, another group", ::geteuid(), NobodyId},
        {"another owner, our group", NobodyId, ::getegid()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        std::string path = Path("owned.txt");
        WriteRaw(path, OldBytes);
        ASSERT_EQ(::chown(path.c_str(), c.Owner, c.Group), 0);
        const ino_t inode = StatOf(path).st_ino;

        SavePieces(path, {"replaced"});

        struct stat info = StatOf(path);
        EXPECT_EQ(info.st_uid, c.Owner);
        EXPECT_EQ(info.st_gid, c.Group);
        EXPECT_NE(info.st_ino, inode) << "written in place, so the copy's identity was not tried";
        EXPECT_EQ(ReadRaw(path), "replaced");
        ::unlink(path.c_str());
    }
}

TEST_F(TWriteFileTest, AnExistingFileIsReplacedWithoutTraceOfItsOldContent)
{
    // The old text is longer than the new one, so a missing cut would leave its end behind
    // "short".
    WriteRaw(Path("a.txt"), "a much longer old content\r\nwith two lines\r\n");

    SavePieces(Path("a.txt"), {"short"});

    EXPECT_EQ(ReadRaw(Path("a.txt")), "short");
}

// The write is made to fail by a file size limit: write() then stops with EFBIG
// after the first bytes, as it would on a full disk.
TEST_F(TWriteFileTest, AFailedSaveLeavesTheOldContentOrNoFileAtAll)
{
    for (bool existing : {true, false}) {
        std::string path = Path(existing ? "existing.txt" : "new.txt");
        SCOPED_TRACE(path);
        if (existing) {
            WriteRaw(path, OldBytes);
        }
        // Taken in each round, because existing.txt from the first round is still in the folder
        // during the second. The new.txt of the second round must then be absent from the listing
        // after the failure.
        std::set<std::string> before = Listing(FDir);

        // The limit and the signal setting apply to a whole process, and a lowered hard limit
        // cannot be raised again without privilege. A child takes both with it when it ends.
        TChildRun run = RunInChild([path] {
            // By default SIGXFSZ ends the process. Ignored, it lets the write return EFBIG, which
            // the save can turn into its exception.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = 4096;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                return std::string("setrlimit failed");
            }
            // The first piece is 65536 bytes against a limit of 4096, so the failure comes in the
            // middle of the text and not before it. The outcome text is what the child hands back
            // as its output.
            return Writing(path, std::string(64 * 1024, 'n'), "tail")();
        });

        EXPECT_EQ(run.Output, "EWriteError: Stream write error");
        EXPECT_EQ(Listing(FDir), before) << "a temporary or half-written file was left";
        if (existing) {
            EXPECT_EQ(ReadRaw(path), OldBytes);
        }
    }
}

struct TLinkCase {
    const char* Title;
    std::string LinkText;   // relative to the test folder's "links" subfolder
    std::string TargetName; // where the bytes must land, relative to the test folder
    bool TargetExists;
};

// A rename onto the link's own name would turn the link into a regular file and leave the target
// with its old text. The save therefore has to work on the resolved target, in the target's
// folder.
TEST_F(TWriteFileTest, SavingThroughASymbolicLinkWritesItsTargetAndKeepsTheLink)
{
    MakeFolder("links");
    MakeFolder("real");
    const TLinkCase cases[] = {
        {"an absolute link", Path("real/abs.txt"), "real/abs.txt", true},
        {"a relative link", "../real/rel.txt", "real/rel.txt", true},
        {"a link to a link", "rel-link", "real/rel.txt", true},
        {"a dangling relative link", "../real/created.txt", "real/created.txt", false},
    };
    // This link must exist before the third row, which goes links/link2, links/rel-link,
    // real/rel.txt. A relative link text counts from the folder of the link that holds it, which
    // is why both start in links.
    ASSERT_EQ(::symlink("../real/rel.txt", Path("links/rel-link").c_str()), 0);
    int number = 0;
    for (const TLinkCase& link : cases) {
        SCOPED_TRACE(link.Title);
        std::string linkPath = Path("links/link" + std::to_string(number++));
        ASSERT_EQ(::symlink(link.LinkText.c_str(), linkPath.c_str()), 0);
        if (link.TargetExists) {
            WriteRaw(Path(link.TargetName), OldBytes);
        }
        std::string text = std::string("through ") + link.Title;

        SavePieces(linkPath, {text});

        // This can hold only because StatOf looks at the link itself and does not follow it.
        EXPECT_TRUE(S_ISLNK(StatOf(linkPath).st_mode)) << "the link was replaced";
        EXPECT_EQ(fs::read_symlink(linkPath).string(), link.LinkText);
        EXPECT_EQ(ReadRaw(Path(link.TargetName)), text);
    }
    // Four rows share three targets, as the second and third both end at rel.txt. A temporary left
    // in the target's folder would show here as a further name.
    EXPECT_EQ(Listing(Path("real")), (std::set<std::string>{"abs.txt", "rel.txt", "created.txt"}));
}

TEST_F(TWriteFileTest, AHardLinkedFileIsWrittenInPlaceSoEveryNameSeesTheNewText)
{
    WriteRaw(Path("one.txt"), OldBytes);
    ASSERT_EQ(::link(Path("one.txt").c_str(), Path("two.txt").c_str()), 0);
    // A rename would give one.txt a new inode and leave two.txt on the old one with the old text,
    // so the number must stay the same.
    ino_t inode = StatOf(Path("one.txt")).st_ino;

    SavePieces(Path("one.txt"), {"new", " text"});

    EXPECT_EQ(StatOf(Path("one.txt")).st_ino, inode);
    EXPECT_EQ(ReadRaw(Path("one.txt")), "new text");
    EXPECT_EQ(ReadRaw(Path("two.txt")), "new text");
    EXPECT_EQ(Listing(FDir), (std::set<std::string>{"one.txt", "two.txt"}));
}

TEST_F(TWriteFileTest, AWritableFileInAReadOnlyFolderIsWrittenInPlace)
{
    // The file has to be made while the folder is still writable. After that, 0555 on the folder
    // forbids making a copy or renaming one, while 0666 on the file still lets its bytes be
    // written.
    std::string folder = MakeFolder("locked");
    std::string path = folder + "/file.txt";
    WriteRaw(path, OldBytes);
    ::chmod(path.c_str(), 0666);
    ::chmod(folder.c_str(), 0555);
    ino_t inode = StatOf(path).st_ino;

    // Root is not held back by the folder's mode, so the save must run without root's rights.
    // Where the child cannot arrange that, the test is skipped with the reason it gives.
    TChildRun run = RunInChild(Writing(path, "in place"), true);
    if (run.Skipped) {
        GTEST_SKIP() << run.Output;
    }

    EXPECT_EQ(run.Output, "written");
    EXPECT_EQ(ReadRaw(path), "in place");
    EXPECT_EQ(StatOf(path).st_ino, inode);
}

// The output of a command, or nullopt when it did not end with status 0.
std::optional<std::string> CommandOutput(const std::string& command)
{
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        // The output is read to its end before pclose, so a command that prints more than a pipe
        // holds is not cut off or left waiting.
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, n);
        }
        // pclose returns the wait status, which is 0 only for a normal exit with status 0.
        // Whatever a failed command had printed is dropped.
        if (::pclose(pipe) == 0) {
            return output;
        }
    }
    return std::nullopt;
}

// A fresh folder beside the test program, on the build's own file system, where
// extended attributes and ACLs are what the build's users will meet.
std::string FolderBesideTheProgram()
{
    // mkdtemp writes the chosen name over the X's of pattern, so the same string is the result. An
    // empty string tells the caller that no folder could be made.
    std::string pattern = fs::canonical("/proc/self/exe").parent_path() / "redaktor-xattr-XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

// Every extended attribute of a file that the process can list (ACLs included),
// as getfattr prints them.
std::optional<std::string> AttributesOf(const std::string& path)
{
    // The open pattern is needed because getfattr shows only user attributes by default, and hex
    // makes binary values such as ACLs comparable as text. The output also names the file, so two
    // results can be compared only for the same path.
    return CommandOutput("getfattr --absolute-names -d -m - -e hex '" + path + "' 2>/dev/null");
}

TEST_F(TWriteFileTest, ReplacingAFileKeepsItsExtendedAttributesAndItsAcl)
{
    const std::string folder = FolderBesideTheProgram();
    ASSERT_FALSE(folder.empty()) << std::strerror(errno);
    // TearDown removes FDir alone, and this folder lies elsewhere. A destructor removes it also
    // when an assertion or a skip leaves the test early.
    struct TRemove {
        std::string Folder;
        ~TRemove() { fs::remove_all(Folder); }
    } removeLater{folder};
    const std::string path = folder + "/file.txt";
    WriteRaw(path, OldBytes);
    std::string set = "setfattr -n user.comment -v 'kept across saves' '" + path + "' && setfacl -m u:65534:rw,g:65534:r '" +
                      path + "'";
    // Attributes in the trusted namespace can be set and seen by a privileged process only, so
    // they take part just when the test runs as root.
    if (::geteuid() == 0) {
        set += " && setfattr -n trusted.origin -v editor '" + path + "'";
    }
    if (!CommandOutput(set + " 2>&1")) {
        GTEST_SKIP() << "setfattr or setfacl could not set attributes on " << folder
                     << " (are the attr and acl packages installed, and does the file system take them?)";
    }
    const std::optional<std::string> before = AttributesOf(path);
    // Without the ACL in the first listing, the comparison after the save would pass without
    // having tested an ACL.
    ASSERT_TRUE(before && before->find("system.posix_acl_access") != std::string::npos) << *before;
    const ino_t inode = StatOf(path).st_ino;
    // On a file with an ACL the group bits of the mode show the ACL's mask, so an equal mode also
    // means that the mask survived.
    const mode_t mode = StatOf(path).st_mode;

    SavePieces(path, {"replaced"});

    // A file written in place keeps its attributes without effort, so the equality below counts
    // only once the inode has changed.
    EXPECT_NE(StatOf(path).st_ino, inode) << "the file was written in place, not replaced";
    EXPECT_EQ(AttributesOf(path), before);
    EXPECT_EQ(StatOf(path).st_mode, mode);
    EXPECT_EQ(ReadRaw(path), "replaced");
    EXPECT_EQ(Listing(folder), std::set<std::string>{"file.txt"});
}

// A folder's default ACL would give a new file an ACL the old one did not have,
// and so change who may read the text.
TEST_F(TWriteFileTest, ReplacingAFileInAFolderWithADefaultAclGivesItNoAclOfItsOwn)
{
    const std::string folder = FolderBesideTheProgram();
    ASSERT_FALSE(folder.empty()) << std::strerror(errno);
    struct TRemove {
        std::string Folder;
        ~TRemove() { fs::remove_all(Folder); }
    } removeLater{folder};
    const std::string path = folder + "/file.txt";
    WriteRaw(path, OldBytes);
    // The default ACL is set after the file was written. In the other order the old file would
    // inherit an ACL as well, and the copy could not be told from it.
    if (!CommandOutput("setfacl -d -m u:65534:rwx '" + folder + "' 2>&1")) {
        GTEST_SKIP() << "setfacl could not give " << folder << " a default ACL (is the acl package installed?)";
    }
    const std::optional<std::string> before = AttributesOf(path);
    ASSERT_TRUE(before);

    SavePieces(path, {"replaced"});

    EXPECT_EQ(AttributesOf(path), before);
    EXPECT_EQ(ReadRaw(path), "replaced");
}

// Saving onto a group-writable file of another user must not make the saver its
// owner: the copy cannot be given away, so the file is written in place.
TEST_F(TWriteFileTest, AFileOfAnotherUserSavedByNobodyKeepsItsOwnerAndGroup)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a file of another user can only be made by root";
    }
    std::string folder = MakeFolder("shared", 0777);
    std::string path = folder + "/theirs.txt";
    WriteRaw(path, OldBytes);
    // Owned by root with NobodyId as its group, the file can be written by nobody through the
    // group bits of 0664. The folder's 0777 allows a copy to be made there, so ownership is what
    // must keep the save from replacing the file.
    ASSERT_EQ(::chown(path.c_str(), 0, NobodyId), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
    ino_t inode = StatOf(path).st_ino;

    TChildRun run = RunInChild(Writing(path, "saved by nobody"), true);

    EXPECT_EQ(run.Output, "written");
    struct stat info = StatOf(path);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, NobodyId);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
    EXPECT_EQ(info.st_ino, inode);
    EXPECT_EQ(ReadRaw(path), "saved by nobody");
    EXPECT_EQ(Listing(folder), std::set<std::string>{"theirs.txt"});
}

// A file that cannot be replaced nor written, reached through a link: the message
// gives the reason the system gave, not that of the failed temporary file.
TEST_F(TWriteFileTest, SavingThroughALinkToAFileThatCannotBeWrittenReportsTheRealReason)
{
    ASSERT_EQ(::symlink("/proc/version", Path("version-link").c_str()), 0);
    const std::string before = ReadRaw("/proc/version");

    // Root gets past the read-only mode of the proc file and meets an I/O error instead; another
    // user is refused by the permission. In both cases the message shows the name of the link, not
    // that of its target.
    const std::string reason = ::geteuid() == 0 ? "Input/output error" : "Permission denied";
    EXPECT_EQ(Outcome(Writing(Path("version-link"), "new text")),
              "EFCreateError: Cannot create file \"" + Path("version-link") + "\". " + reason);
    EXPECT_TRUE(S_ISLNK(StatOf(Path("version-link")).st_mode));
    EXPECT_EQ(ReadRaw("/proc/version"), before);
}

// A hook that ends the process at the first write of a save, as a crash would.
class TCrashAtFirstWrite : public core::sys::TSysCallHook {
public:
    int Before(const core::sys::TCallInfo& info) override
    {
        using core::sys::TCall;
        if (info.Call == FCrashAt) {
            ::_exit(0);
        }
        if (FRefuseUnnamed && info.Call == TCall::Open && (info.Arg & O_TMPFILE) == O_TMPFILE) {
            return EOPNOTSUPP;
        }
        // FAT through FUSE: no modes, owners or attributes to change, no rename
        // that refuses to replace, no hard links.
        if (FLikeFat) {
            switch (info.Call) {
            case TCall::Fchmod:
            case TCall::Fchown:
                return ENOSYS;
            case TCall::Flistxattr:
            case TCall::Fsetxattr:
            case TCall::Fremovexattr:
                return EOPNOTSUPP;
            case TCall::RenameNoReplace:
                return EINVAL;
            case TCall::LinkAt:
                return EPERM;
            default:
                break;
            }
        }
        return 0;
    }
    bool FRefuseUnnamed = false;
    bool FLikeFat = false;
    core::sys::TCall FCrashAt = core::sys::TCall::Writev;
};

// A program killed while it writes the copy, or a new file, leaves the old text or
// no file at all under the name. Where the file system has unnamed files nothing
// else is left; where it has not, the hidden marked copy is, and the next save into
// the folder removes it. On FAT through FUSE a new name may be left claimed by an
// empty file, never holding part of a text, and the next save replaces it.
TEST_F(TWriteFileTest, AProgramEndedWhileSavingLeavesNothingUnderTheNameThatALaterSaveKeeps)
{
    using core::sys::TCall;
    struct TCase {
        const char* Title;
        bool Existing;
        bool Unnamed;
        bool LikeFat = false;
        TCall CrashAt = TCall::Writev;
    };
    const TCase cases[] = {
        {"an existing file, unnamed copy", true, true},
        {"an existing file, named copy", true, false},
        {"a new file, unnamed", false, true},
        {"a new file, named", false, false},
        {"an existing file on FAT through FUSE", true, false, true},
        {"a new file on FAT through FUSE", false, false, true},
        {"a new file on FAT, killed before the rename over its claim", false, false, true, TCall::Rename},
    };
    int number = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        std::string folder = MakeFolder("case" + std::to_string(number++));
        std::string path = folder + "/file.txt";
        if (c.Existing) {
            WriteRaw(path, OldBytes);
            if (c.LikeFat) {
                ::chmod(path.c_str(), 0600); // the bits FAT gives every file, and so the copy
            }
        }

        pid_t child = ::fork();
        if (child == 0) {
            TCrashAtFirstWrite crash;
            crash.FRefuseUnnamed = !c.Unnamed;
            crash.FLikeFat = c.LikeFat;
            crash.FCrashAt = c.CrashAt;
            core::sys::TScopedHook hook(crash);
            try {
                Writing(path, "never written")();
            } catch (...) {
            }
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save did not reach its write";

        std::set<std::string> left = Listing(folder);
        if (c.Existing) {
            EXPECT_EQ(ReadRaw(path), OldBytes);
            EXPECT_EQ(left.erase("file.txt"), 1u);
        } else if (c.CrashAt == TCall::Rename) {
            EXPECT_EQ(ReadRaw(path), "") << "the claimed name holds part of a text";
            EXPECT_EQ(left.erase("file.txt"), 1u) << "the name was not claimed";
        }
        if (c.Unnamed) {
            EXPECT_EQ(left, std::set<std::string>{});
            continue;
        }
        // The one copy left says what it is and stays out of the way.
        ASSERT_EQ(left.size(), 1u);
        const std::string copy = *left.begin();
        EXPECT_EQ(copy.rfind(".file.txt.redaktor-tmp-", 0), 0u) << copy;
        // It has the old file's permission bits, given before the text was
        // written: nobody could read it who could not read the old file.
        if (c.Existing) {
            EXPECT_EQ(StatOf(folder + "/" + copy).st_mode & 07777, StatOf(path).st_mode & 07777);
        }

        testref::TSysCallRecorder noUnnamedFiles(folder);
        noUnnamedFiles.RefuseUnnamedFiles();
        {
            core::sys::TScopedHook hook(noUnnamedFiles);
            EXPECT_EQ(Outcome(Writing(path, "saved later")), "written");
        }
        EXPECT_EQ(Listing(folder), std::set<std::string>{"file.txt"});
        EXPECT_EQ(ReadRaw(path), "saved later");
    }
}

TEST_F(TWriteFileTest, TheNullDeviceAcceptsTheTextAndStaysADevice)
{
    // As root, a replacement by rename would put a regular file in the place of the device, which
    // is why the type is checked below.
    EXPECT_EQ(Outcome(Writing("/dev/null", "anything", "at all")), "written");

    EXPECT_TRUE(S_ISCHR(StatOf("/dev/null").st_mode));
}

// A FIFO with a reader is written in place, also beyond what the pipe holds at
// once: the writer must wait for the reader rather than give up.
TEST_F(TWriteFileTest, AFifoWithAReaderReceivesTheWholeText)
{
    std::string fifo = Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // 307200 bytes are well beyond the 65536 that a Linux pipe holds by default, so the writer has
    // to wait for the reader several times.
    std::string text(300 * 1024, 'f');
    text.back() = '!';

    // Through ready the child says that it has opened the FIFO; through result it sends back what
    // it received.
    int ready[2];
    int result[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(result), 0);
    pid_t reader = ::fork();
    if (reader == 0) {
        ::alarm(30);
        // A blocking open would wait for the writer, while the parent waits for the ready byte
        // before it starts one. The flag is cleared right after, so that later reads wait for
        // data.
        int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        char ok = fd >= 0 ? 'y' : 'n';
        if (::write(ready[1], &ok, 1) != 1) {
            ::_exit(1);
        }
        std::string received;
        char buffer[8192];
        ssize_t n;
        // Until the writer has come and gone; a reader that found no writer yet
        // sees end-of-file too, so it waits for the first bytes first.
        while ((n = ::read(fd, buffer, sizeof buffer)) != 0 || received.empty()) {
            if (n > 0) {
                received.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                ::usleep(1000);
            }
        }
        // For a complete text this is "307200 same", the string the parent expects at the end.
        std::string report = std::to_string(received.size()) + (received == text ? " same" : " differs");
        if (::write(result[1], report.data(), report.size()) < 0) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(result[1]);
    char ok = 'n';
    // The save must not start before the reader has the FIFO open, or it would fail as in the row
    // of the FIFO that nobody reads. The parent's own write ends are closed, so a dead reader
    // gives 0 here instead of an endless wait.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');

    ::alarm(30);
    // The split puts 1000 bytes into the first piece and 306200 into the second, so the wait falls
    // inside a piece. The alarm around the call ends the test program if the save never returns.
    std::string outcome = Outcome(Writing(fifo, text.substr(0, 1000), text.substr(1000)));
    ::alarm(0);

    char buffer[64] = {};
    ssize_t n = ::read(result[0], buffer, sizeof buffer - 1);
    ::waitpid(reader, nullptr, 0);
    ::close(ready[0]);
    ::close(result[0]);
    EXPECT_EQ(outcome, "written");
    // A failed read gives -1, which as a size would be enormous. It is taken as an empty report,
    // which then fails the comparison.
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0),
              std::to_string(text.size()) + " same");
}

} // namespace
