// Tests of the busy pointer over loading, saving and searching: set while the
// work runs, and taken back afterwards however the work ended.
#include "core/Exceptions.h"
#include "vcl/BusyCursor.h"
#include "vcl/Memo.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// Checks the application's stack of override cursors from outside, while guards are nested, memo
// operations run and failures unwind. The helper turns the top of that stack into a comparable
// value, nullopt standing for an empty stack. The stack belongs to the whole process, so a cursor
// left behind by one test would disturb the next; the fixture therefore refuses to start on a
// stack that is not empty. Failing work runs as a parameterised suite on the same fixture.
std::optional<Qt::CursorShape> OverrideShape()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? std::optional<Qt::CursorShape>(cursor->shape()) : std::nullopt;
}

TEST(BusyCursor, NestedGuardsEachTakeBackTheirOwnAndAThrowTakesItBack)
{
    ASSERT_EQ(OverrideShape(), std::nullopt);
    QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));   // someone else's
    try {
        TBusyCursor outer;
        EXPECT_EQ(OverrideShape(), Qt::WaitCursor);
        {
            TBusyCursor inner;
            EXPECT_EQ(OverrideShape(), Qt::WaitCursor);
        }
        // The end of the inner guard may pop only its own entry; a guard that cleared the whole
        // stack would show nullopt here.
        EXPECT_EQ(OverrideShape(), Qt::WaitCursor);
        // Thrown inside the scope of the outer guard, so that unwinding, not a normal exit, has to
        // destroy it before the handler is entered.
        throw std::runtime_error("the work broke");
    } catch (const std::runtime_error&) {
    }
    // The result tells the errors apart: a wait cursor means that a guard left its entry, nullopt
    // that one entry too many was popped.
    EXPECT_EQ(OverrideShape(), Qt::CrossCursor);
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(OverrideShape(), std::nullopt);
}

class MemoBusyCursor : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        ASSERT_EQ(OverrideShape(), std::nullopt) << "a test before left an override cursor behind";
    }
    std::string PathOf(const char* name) const { return Folder.filePath(QString::fromLatin1(name)).toStdString(); }
    void Write(const std::string& path, const std::string& bytes) const
    {
        // Binary mode keeps "\r\n" as given, and the temporary stream closes at the end of the
        // statement, so the file is complete when a test loads it.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    QTemporaryDir Folder;
};

TEST_F(MemoBusyCursor, ALoadShowsTheWaitPointerWhileTheTextArrives)
{
    const std::string path = PathOf("text.txt");
    Write(path, "loaded\r\n");
    TMemo memo;
    // The buffer reports the new text while the load is still running.
    struct TWatch final : core::TTextObserver {
        void TextChanged(std::size_t, std::size_t, std::size_t) override { Seen = OverrideShape(); }
        std::optional<Qt::CursorShape> Seen;
    } watch;
    memo.Buffer().AddObserver(watch, core::TNotifyOrder::View);
    memo.Lines()->LoadFromFile(path);
    const std::optional<Qt::CursorShape> seen = watch.Seen;
    EXPECT_EQ(memo.Text(), "loaded\r\n");
    EXPECT_EQ(seen, Qt::WaitCursor);
    EXPECT_EQ(OverrideShape(), std::nullopt);
}

struct FailureCase {
    const char* Name;
    // Takes the folder as an argument because the temporary folder does not exist yet when the
    // table of cases is built.
    std::function<void(TMemo& memo, const std::string& folder)> Work;
};

class MemoBusyCursorAfterFailure : public MemoBusyCursor, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(MemoBusyCursorAfterFailure, TakesTheWaitPointerBack)
{
    // The limit of 10 has room for the 4 bytes of "kept" but not for the 20 bytes of big.txt.
    TMemo memo(nullptr, 10);
    memo.SetText("kept");
    Write(PathOf("big.txt"), std::string(20, 'b'));
    EXPECT_THROW(GetParam().Work(memo, Folder.path().toStdString()), Exception);
    EXPECT_EQ(OverrideShape(), std::nullopt);
    EXPECT_EQ(memo.Text(), "kept");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoBusyCursorAfterFailure,
    ::testing::Values(
        FailureCase{"LoadOfAMissingFile",
                    [](TMemo& memo, const std::string& folder) { memo.Lines()->LoadFromFile(folder + "/missing.txt"); }},
        FailureCase{"LoadOfAFolder", [](TMemo& memo, const std::string& folder) { memo.Lines()->LoadFromFile(folder); }},
        FailureCase{"LoadBeyondTheCapacity",
                    [](TMemo& memo, const std::string& folder) { memo.Lines()->LoadFromFile(folder + "/big.txt"); }},
        FailureCase{"SaveIntoAMissingFolder",
                    [](TMemo& memo, const std::string& folder) { memo.Lines()->SaveToFile(folder + "/no/such.txt"); }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MemoBusyCursor, ASearchTakesTheWaitPointerBackFoundOrNot)
{
    TMemo memo;
    memo.SetText("one two");
    EXPECT_TRUE(memo.SearchText("two", true, false, false));
    EXPECT_EQ(OverrideShape(), std::nullopt);
    EXPECT_FALSE(memo.SearchText("three", true, false, false));
    EXPECT_EQ(OverrideShape(), std::nullopt);
}

} // namespace
