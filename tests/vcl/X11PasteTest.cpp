// Pasting from another program on a real X server: the memo asks the owner
// itself and keeps running meanwhile, takes only text, no more of it than
// could fit, and gives up on owners that stop, die, hand over or go on
// forever. Another program is played by xclip or by the fake owner
// (X11PasteOwner.h).
#include "X11PasteOwner.h"

#include "vcl/Clipboard.h"
#include "vcl/Messages.h"
#include "vcl/X11Selection.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

namespace {

using namespace x11paste;

int CaretEvents = 0;
void CountCaretEvents(QAccessibleEvent* event)
{
    if (event->type() == QAccessible::TextCaretMoved)
        ++CaretEvents;
}

TEST_F(X11Paste, KeysTypedWhileAStoppedOwnerIsAskedWaitAndFollowTheEmptyPasteInOrder)
{
    Memo->SetText("start");
    Memo->SetSelStart(5);
    TOwner owner("clipboard", "never pasted");
    ASSERT_TRUE(owner.Ready());
    owner.Signal(SIGSTOP);

    Memo->PasteFromClipboard();
    // It returned at once, with the busy pointer up and the text untouched.
    EXPECT_TRUE(Busy());
    QTest::keyClicks(Memo, "ab");
    // A second paste waits its turn among the keys, and so does Backspace.
    Memo->PasteFromClipboard();
    QTest::keyClicks(Memo, "cd");
    QTest::keyClick(Memo, Qt::Key_Backspace);
    EXPECT_EQ(Memo->Text(), "start");

    // Each paste gives up on the stopped owner in turn; then the keys land.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Memo->Text() == "startabc"; }, Patience)) << Memo->Text();
    EXPECT_TRUE(PasteEnded());
    EXPECT_EQ(Memo->SelStart(), 8);
    owner.Kill();
}

TEST_F(X11Paste, AnOwnerThatAnswersLateHasItsTextPastedBeforeTheKeysTypedMeanwhile)
{
    Memo->SetText("start");
    Memo->SelectAll();
    TOwner owner("clipboard", "one\ntwo");
    ASSERT_TRUE(owner.Ready());
    owner.Signal(SIGSTOP);
    Memo->PasteFromClipboard();
    QTest::keyClicks(Memo, "xy");
    owner.Signal(SIGCONT);

    EXPECT_TRUE(QTest::qWaitFor([&] { return Memo->Text() == "one\r\ntwoxy"; }, Patience)) << Memo->Text();
    EXPECT_FALSE(Busy());
    EXPECT_EQ(Memo->SelStart(), 10);
}

// A command given while a paste waits, other than a typed letter: what it does,
// and the text once the paste ("pasted" after "startx") and then it have acted.
struct TQueuedCommandCase {
    const char* Name;
    std::function<void(QWidget& window, TMemo& memo)> Give;
    std::string Text;
};

void PrintTo(const TQueuedCommandCase& value, std::ostream* os)
{
    *os << value.Name;
}

class X11PasteQueuedCommand : public X11Paste, public ::testing::WithParamInterface<TQueuedCommandCase> {};

TEST_P(X11PasteQueuedCommand, ActsAfterThePasteLands)
{
    // The window's menu runs Undo through Perform, as the program's does.
    auto* undo = new QAction(Window.get());
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    QObject::connect(undo, &QAction::triggered, Memo, [this] { Memo->Perform(WM_UNDO); });
    Window->addAction(undo);
    Memo->SetWantTabs(true);
    Memo->SetText("start");
    Memo->SetSelStart(5);
    // The undo record holds the x until the paste makes a record of its own.
    QTest::keyClicks(Memo, "x");
    TOwner owner("clipboard", "pasted");
    ASSERT_TRUE(owner.Ready());
    owner.Signal(SIGSTOP);
    Memo->PasteFromClipboard();
    ASSERT_TRUE(Busy());
    GetParam().Give(*Window, *Memo);
    EXPECT_EQ(Memo->Text(), "startx");
    owner.Signal(SIGCONT);

    EXPECT_TRUE(PasteEnded());
    EXPECT_EQ(Memo->Text(), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, X11PasteQueuedCommand,
    ::testing::Values(
        // Acting at once it would undo the x, and the paste would land after "start".
        TQueuedCommandCase{"CtrlZThroughTheWindowsMenu",
                           [](QWidget&, TMemo& memo) { QTest::keyClick(&memo, Qt::Key_Z, Qt::ControlModifier); },
                           "startx"},
        TQueuedCommandCase{"TabWithWantTabs", [](QWidget&, TMemo& memo) { QTest::keyClick(&memo, Qt::Key_Tab); },
                           "startxpasted\t"},
        TQueuedCommandCase{"UndoFromTheContextMenu",
                           [](QWidget&, TMemo& memo) { memo.ExecuteCommand(TEditCommand::Undo, false); },
                           "startx"}),
    [](const ::testing::TestParamInfo<TQueuedCommandCase>& info) { return std::string(info.param.Name); });

TEST_F(X11Paste, APasteFromAnotherProgramIsOneUndoRecordThatPutsTheSelectionBack)
{
    Memo->SetText("start");
    Memo->SelectAll();
    TOwner owner("clipboard", "pasted");
    ASSERT_TRUE(owner.Ready());
    Memo->PasteFromClipboard();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Memo->Text() == "pasted"; }, Patience)) << Memo->Text();
    Memo->Undo();
    EXPECT_EQ(Memo->Text(), "start");
    EXPECT_EQ(Memo->SelText(), "start");
}

TEST_F(X11Paste, AnOwnerKilledWhileAskedLeavesTheTextAsItWas)
{
    Memo->SetText("start");
    Memo->SelectAll();
    TOwner owner("clipboard", "never pasted");
    ASSERT_TRUE(owner.Ready());
    owner.Signal(SIGSTOP);
    Memo->PasteFromClipboard();
    ASSERT_TRUE(Busy());
    owner.Kill();
    EXPECT_TRUE(PasteEnded());
    EXPECT_EQ(Memo->Text(), "start");
    EXPECT_EQ(Memo->SelText(), "start");
}

TEST_F(X11Paste, AnotherProgramTakingTheClipboardEndsTheWaitAndAPasteQueuedMeanwhileTakesItsText)
{
    // Silence is waited for far longer than this test waits: only the change
    // of owner can end the first paste in time.
    TX11SelectionReader::SetPatience(10 * Patience, 10 * Patience);
    Memo->SetText("start");
    Memo->SetSelStart(5);
    TOwner stopped("clipboard", "never pasted");
    ASSERT_TRUE(stopped.Ready());
    stopped.Signal(SIGSTOP);
    Memo->PasteFromClipboard();
    Memo->PasteFromClipboard();
    TOwner next("clipboard", " next");
    ASSERT_TRUE(next.Ready());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Memo->Text() == "start next"; }, Patience)) << Memo->Text();
    EXPECT_TRUE(PasteEnded());
}

QByteArray Hex(const char* bytes, std::size_t length)
{
    return QByteArray(bytes, static_cast<qsizetype>(length));
}

QString Answer(const char* target, const char* type, int format, const QByteArray& bytes)
{
    return TOwner::Answer(target, type, format, bytes);
}

// What the owner offers, and what lands in the memo (UTF-8 here). Fake holds
// the fake owner's arguments; without them xclip offers Offered as Target.
struct TTargetCase {
    const char* Name;
    QStringList Fake;
    std::string Pasted;
    const char* Target = nullptr;
    QByteArray Offered;
};

void PrintTo(const TTargetCase& value, std::ostream* os)
{
    *os << value.Name;
}

TTargetCase Fake(const char* name, const QStringList& arguments, const std::string& pasted)
{
    return TTargetCase{name, arguments, pasted, nullptr, QByteArray()};
}

TTargetCase Xclip(const char* name, const char* target, const QByteArray& offered, const std::string& pasted)
{
    return TTargetCase{name, QStringList(), pasted, target, offered};
}

std::unique_ptr<TOwner> OwnerOf(const QStringList& fake, const char* target, const QByteArray& offered)
{
    if (!fake.isEmpty())
        return std::make_unique<TOwner>(fake);
    return std::make_unique<TOwner>("clipboard", offered, target);
}

class X11PasteTargets : public X11Paste, public ::testing::WithParamInterface<TTargetCase> {};

TEST_P(X11PasteTargets, OnlyTextInTheFormAskedForIsPasted)
{
    Memo->SetText("<>");
    Memo->SetSelStart(1);
    const std::unique_ptr<TOwner> owner = OwnerOf(GetParam().Fake, GetParam().Target, GetParam().Offered);
    ASSERT_TRUE(owner->Ready());
    Memo->PasteFromClipboard();
    EXPECT_TRUE(PasteEnded());
    EXPECT_EQ(Memo->Text(), "<" + GetParam().Pasted + ">");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, X11PasteTargets,
    ::testing::Values(
        Xclip("Utf8", "UTF8_STRING", "жук\r\nbee", "жук\r\nbee"),
        // xclip answers every target with the one it was given: asked for
        // UTF8_STRING it hands over STRING (or TEXT), which is no answer to that.
        Xclip("XclipStringForUtf8", "STRING", "caf\xe9\nbar", ""),
        Xclip("XclipTextForUtf8", "TEXT", "plain", ""),
        // No text in any form: nothing is pasted.
        Xclip("NoTextForm", "image/png", "\x89PNG", ""),
        // An owner offering both is asked for UTF-8 first: STRING would lose the ж.
        Fake("Utf8BeforeString",
                    {Answer("UTF8_STRING", "UTF8_STRING", 8, "жук"), Answer("STRING", "STRING", 8, "?uk")},
                    "жук"),
        // Refused UTF-8, the next form is asked for; STRING is Latin-1 by the protocol.
        Fake("StringAfterUtf8Refused", {Answer("STRING", "STRING", 8, "caf\xe9\nbar")}, "café\r\nbar"),
        Fake("TextAsString", {Answer("TEXT", "STRING", 8, "caf\xe9")}, "café"),
        Fake("TextAsUtf8", {Answer("TEXT", "UTF8_STRING", 8, "жук")}, "жук"),
        // COMPOUND_TEXT starts in Latin-1; one that switches character sets is refused.
        Fake("TextAsCompoundInLatin1", {Answer("TEXT", "COMPOUND_TEXT", 8, "caf\xe9")}, "café"),
        Fake("TextAsCompoundSwitchingSets", {Answer("TEXT", "COMPOUND_TEXT", 8, "\x1b-Lcaf")}, ""),
        Fake("TextAsText", {Answer("TEXT", "TEXT", 8, "plain")}, ""),
        Fake("StringAsUtf8", {Answer("STRING", "UTF8_STRING", 8, "plain")}, ""),
        // Numbers, and text in 16- or 32-bit units, are no text.
        Fake("Integers",
                    {Answer("UTF8_STRING", "INTEGER", 32, Hex("\1\0\0\0\2\0\0\0\3\0\0\0\4\0\0\0", 16))}, ""),
        Fake("Utf8In16BitUnits", {Answer("UTF8_STRING", "UTF8_STRING", 16, "ABCDEF")}, ""),
        Fake("Utf8In32BitUnits", {Answer("UTF8_STRING", "UTF8_STRING", 32, "ABCDEFGH")}, ""),
        // INCR chunks of three bytes split the two-byte letters; each chunk is checked.
        Fake("IncrChunks", {"--incr", "3", Answer("UTF8_STRING", "UTF8_STRING", 8, "жук\nbee")}, "жук\r\nbee"),
        Fake("IncrChunkOfAnotherType",
                    {"--incr", "2", "--bad-chunk", "2=STRING:8", Answer("UTF8_STRING", "UTF8_STRING", 8, "abcdef")},
                    ""),
        Fake("IncrChunkIn16BitUnits",
                    {"--incr", "2", "--bad-chunk", "3=UTF8_STRING:16",
                     Answer("UTF8_STRING", "UTF8_STRING", 8, "abcdef")},
                    ""),
        // The area keeps nothing after a zero byte.
        Fake("ZeroByte", {Answer("UTF8_STRING", "UTF8_STRING", 8, Hex("ab\0cd", 5))}, "ab"),
        Fake("ZeroByteInIncr", {"--incr", "2", Answer("UTF8_STRING", "UTF8_STRING", 8, Hex("abc\0def", 7))},
                    "abc")),
    [](const ::testing::TestParamInfo<TTargetCase>& info) { return std::string(info.param.Name); });

// The room a paste has: MaxLength (or the capacity) less what stays of the
// text. Each case pastes into "<>" with the caret between, or "<xy>" with xy
// selected; the owner is given no time limits to speak of, so that only the
// room can end a paste that goes on.
struct TRoomCase {
    const char* Name;
    int MaxLength;
    bool SelectXy;
    QStringList Fake;
    std::string Text;
};

void PrintTo(const TRoomCase& value, std::ostream* os)
{
    *os << value.Name;
}

class X11PasteRoom : public X11Paste, public ::testing::WithParamInterface<TRoomCase> {};

TEST_P(X11PasteRoom, APasteThatCannotFitEndsWithTheTextUnchanged)
{
    TX11SelectionReader::SetPatience(10 * Patience, 10 * Patience);
    Memo->SetMaxLength(GetParam().MaxLength);
    Memo->SetText(GetParam().SelectXy ? "<xy>" : "<>");
    Memo->SetSelStart(1);
    Memo->SetSelLength(GetParam().SelectXy ? 2 : 0);
    TOwner owner(GetParam().Fake);
    ASSERT_TRUE(owner.Ready());
    Memo->PasteFromClipboard();
    QTest::keyClicks(Memo, "!");
    EXPECT_TRUE(PasteEnded());
    EXPECT_EQ(Memo->Text(), GetParam().Text);
}

// A hundred thousand bytes, in the fake owner's arguments.
QStringList Big(QStringList before)
{
    return before << "--repeat" << "10000" << Answer("UTF8_STRING", "UTF8_STRING", 8, "0123456789");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, X11PasteRoom,
    ::testing::Values(
        TRoomCase{"FitsExactly", 7, false, {Answer("UTF8_STRING", "UTF8_STRING", 8, "abcd")}, "<abcd!>"},
        // Within what the conversion might shrink it to, the exact check decides.
        TRoomCase{"OneByteTooMany", 6, false, {Answer("UTF8_STRING", "UTF8_STRING", 8, "abcde")}, "<!>"},
        // The selection that the paste replaces makes room for it.
        TRoomCase{"TheSelectionMakesRoom", 7, true, {Answer("UTF8_STRING", "UTF8_STRING", 8, "abcd")}, "<abcd!>"},
        TRoomCase{"ALargeProperty", 10, false, Big({}), "<!>"},
        TRoomCase{"ALargeIncr", 10, false, Big({"--incr", "4096"}), "<!>"},
        TRoomCase{"ALargeIncrOfSmallChunks", 10, false, Big({"--incr", "4"}), "<!>"},
        // Only the room can end this one in time.
        TRoomCase{"AnEndlessIncr", 100, false, {"--endless", "16", Answer("UTF8_STRING", "UTF8_STRING", 8, "")},
                  "<!>"}),
    [](const ::testing::TestParamInfo<TRoomCase>& info) { return std::string(info.param.Name); });

TEST_F(X11Paste, AnIncrTransferLongerThanTheSilenceLimitPastesWholeWhileEachChunkComesInTime)
{
    // Twelve chunks a quarter of a second apart: three seconds in all, each
    // well within the two seconds of silence allowed.
    QByteArray text;
    for (int index = 0; index < 1200; ++index)
        text += QByteArray::number(index % 10) + "bcdefghij";
    text.truncate(12000);
    TOwner owner({"--incr", "1000", "--delay", "250", Answer("UTF8_STRING", "UTF8_STRING", 8, text)});
    ASSERT_TRUE(owner.Ready());
    Memo->PasteFromClipboard();
    EXPECT_TRUE(PasteEnded());
    EXPECT_EQ(Memo->Text(), text.toStdString());
}

TEST_F(X11Paste, AnEndlessIncrIsGivenUpAfterTheTotalLimitAndTheKeysTypedMeanwhileLand)
{
    TX11SelectionReader::SetPatience(TX11SelectionReader::Patience, 3000);
    Memo->SetText("start");
    Memo->SetSelStart(5);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sent = dir.filePath(QStringLiteral("sent"));
    TOwner owner({"--endless", "4096", "--delay", "5", "--sent", sent, Answer("UTF8_STRING", "UTF8_STRING", 8, "")});
    ASSERT_TRUE(owner.Ready());
    Memo->PasteFromClipboard();
    QTest::keyClicks(Memo, "ab");
    EXPECT_TRUE(PasteEnded());
    EXPECT_EQ(Memo->Text(), "startab");
    // The owner did send, chunk after chunk, until the memo stopped taking them.
    QFile file(sent);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_GT(file.readAll().trimmed().toLongLong(), 4096 * 10);
}

// Whether the context menu's Paste is enabled: the clipboard's owner is asked
// for its forms when it takes the clipboard, and the answer is at hand later.
struct TOffersTextCase {
    const char* Name;
    QStringList Fake;
    bool Enabled;
};

void PrintTo(const TOffersTextCase& value, std::ostream* os)
{
    *os << value.Name;
}

class X11PasteOffersText : public X11Paste, public ::testing::WithParamInterface<TOffersTextCase> {};

TEST_P(X11PasteOffersText, TheContextMenusPasteIsEnabledOnlyWhenTheOwnerOffersText)
{
    TOwner owner(GetParam().Fake);
    ASSERT_TRUE(owner.Ready());
    const auto pasteEnabled = [&] {
        std::unique_ptr<QMenu> menu(Memo->CreateContextMenu());
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("&Paste"))
                return action->isEnabled();
        ADD_FAILURE() << "no Paste in the context menu";
        return false;
    };
    // The owner's answer comes in the background; no answer leaves Paste greyed.
    if (GetParam().Enabled) {
        EXPECT_TRUE(QTest::qWaitFor(pasteEnabled, Patience));
    } else {
        QTest::qWait(500);
        EXPECT_FALSE(pasteEnabled());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Owners, X11PasteOffersText,
    ::testing::Values(
        TOffersTextCase{"Utf8", {Answer("UTF8_STRING", "UTF8_STRING", 8, "text")}, true},
        TOffersTextCase{"StringOnly", {Answer("STRING", "STRING", 8, "text")}, true},
        TOffersTextCase{"TextOnly", {Answer("TEXT", "STRING", 8, "text")}, true},
        TOffersTextCase{"APictureOnly", {Answer("image/png", "image/png", 8, "\x89PNG")}, false},
        TOffersTextCase{"HtmlOnly", {Answer("text/html", "text/html", 8, "<b>x</b>")}, false}),
    [](const ::testing::TestParamInfo<TOffersTextCase>& info) { return std::string(info.param.Name); });

TEST_F(X11Paste, TheContextMenusPasteFollowsTheClipboardFromTextToAPicture)
{
    auto text = std::make_unique<TOwner>(QStringList{Answer("UTF8_STRING", "UTF8_STRING", 8, "text")});
    ASSERT_TRUE(text->Ready());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Memo->CanExecute(TEditCommand::Paste); }, Patience));
    // Another program takes the clipboard with a picture: Paste goes grey.
    TOwner picture({Answer("image/png", "image/png", 8, "\x89PNG")});
    ASSERT_TRUE(picture.Ready());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Memo->CanExecute(TEditCommand::Paste); }, Patience));
}

// Who holds PRIMARY when the middle click pastes it, and what the memo holds
// after a middle click at position 4 of "abcdef".
enum class TPrimaryOwner { OurCopy, OurMemosSelection, AnotherProgram };
struct TMiddleClickCase {
    const char* Name;
    TPrimaryOwner Owner;
    std::string Text;
    int Caret;
};

void PrintTo(const TMiddleClickCase& value, std::ostream* os)
{
    *os << value.Name;
}

class X11PasteMiddleClick : public X11Paste, public ::testing::WithParamInterface<TMiddleClickCase> {};

TEST_P(X11PasteMiddleClick, PastesPrimaryAtThePointerAndAnnouncesTheCaretOnce)
{
    Memo->SetText("abcdef");
    Memo->SetSelStart(0);
    std::unique_ptr<TOwner> owner;
    switch (GetParam().Owner) {
    case TPrimaryOwner::OurCopy:
        TClipboard::SetPrimary("mid", Memo->Buffer().GetCodePage());
        break;
    case TPrimaryOwner::OurMemosSelection:
        // The selection is offered as it stands and read only when pasted.
        Memo->SetSelLength(2);
        break;
    case TPrimaryOwner::AnotherProgram:
        owner = std::make_unique<TOwner>("primary", "mid");
        ASSERT_TRUE(owner->Ready());
        break;
    }
    ASSERT_EQ(QGuiApplication::clipboard()->ownsSelection(), GetParam().Owner != TPrimaryOwner::AnotherProgram);
    QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
    QPlatformAccessibility* accessibility = integration ? integration->accessibility() : nullptr;
    if (!accessibility)
        GTEST_SKIP() << "no platform accessibility to count the caret's announcements";
    CaretEvents = 0;
    QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(CountCaretEvents);
    accessibility->setActive(true);

    const QRect place = Memo->RectOfPos(4);
    QTest::mouseClick(Memo, Qt::MiddleButton, Qt::NoModifier, place.center());
    const bool ended = PasteEnded() && QTest::qWaitFor([&] { return Memo->Text() != "abcdef"; }, Patience);
    // Anything announced late would come in the meantime.
    QTest::qWait(50);
    accessibility->setActive(false);
    QAccessible::installUpdateHandler(previous);

    EXPECT_TRUE(ended);
    EXPECT_EQ(Memo->Text(), GetParam().Text);
    EXPECT_EQ(Memo->SelStart(), GetParam().Caret);
    EXPECT_EQ(CaretEvents, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Owners, X11PasteMiddleClick,
    ::testing::Values(TMiddleClickCase{"OurCopy", TPrimaryOwner::OurCopy, "abcdmidef", 7},
                      TMiddleClickCase{"OurMemosSelection", TPrimaryOwner::OurMemosSelection, "abcdabef", 6},
                      TMiddleClickCase{"AnotherProgram", TPrimaryOwner::AnotherProgram, "abcdmidef", 7}),
    [](const ::testing::TestParamInfo<TMiddleClickCase>& info) { return std::string(info.param.Name); });

// The PRIMARY offer stays with the clipboard after the area that made it is gone;
// the area's code page went with it, and a program asking then gets no text,
// whatever the provider would still hand out.
TEST_F(X11Paste, APrimaryOfferWhoseOwnerIsGoneGivesNoText)
{
    auto owner = std::make_unique<QObject>();
    std::shared_ptr<const core::TCodePage> codePage = core::TCodePage::ForName("CP1251");
    TClipboard::OfferPrimary(owner.get(), [] { return std::vector<std::string_view>{"left \xE0"}; }, *codePage);
    ASSERT_TRUE(QGuiApplication::clipboard()->ownsSelection());
    const QMimeData* offer = QGuiApplication::clipboard()->mimeData(QClipboard::Selection);
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->text(), QString::fromUtf8("left \u0430"));

    owner.reset();
    codePage.reset();
    offer = QGuiApplication::clipboard()->mimeData(QClipboard::Selection);
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->text(), QString());
}

TEST_F(X11Paste, OurOwnClipboardIsPastedAtOnceWithoutAskingTheServer)
{
    Memo->SetText("start");
    Memo->SelectAll();
    TClipboard::SetAsText("own\r\ntext", Memo->Buffer().GetCodePage());
    ASSERT_TRUE(QGuiApplication::clipboard()->ownsClipboard());
    Memo->PasteFromClipboard();
    EXPECT_FALSE(Busy());
    EXPECT_EQ(Memo->Text(), "own\r\ntext");
}

} // namespace
