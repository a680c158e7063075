// The editing area as an assistive tool sees it: offsets in UTF-16 units that
// round-trip with the text on mixed scripts, the piece of text at, before and
// after an offset for every kind of boundary, the events that edits send with
// their positions and texts, the area's name, and character boxes from the
// real layout.
#include "MemoWindow.h"
#include "vcl/Memo.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// What an event told the tools, copied out while it was being delivered.
struct TSeenEvent {
    QAccessible::Event Type = QAccessible::InvalidEvent;
    int Position = -1;
    QString Removed;
    QString Inserted;
};

std::vector<TSeenEvent>* Seen = nullptr;

void RecordEvent(QAccessibleEvent* event)
{
    if (!Seen)
        return;
    TSeenEvent seen;
    seen.Type = event->type();
    switch (event->type()) {
    case QAccessible::TextCaretMoved:
        seen.Position = static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition();
        break;
    case QAccessible::TextInserted: {
        auto* inserted = static_cast<QAccessibleTextInsertEvent*>(event);
        seen.Position = inserted->changePosition();
        seen.Inserted = inserted->textInserted();
        break;
    }
    case QAccessible::TextRemoved: {
        auto* removed = static_cast<QAccessibleTextRemoveEvent*>(event);
        seen.Position = removed->changePosition();
        seen.Removed = removed->textRemoved();
        break;
    }
    case QAccessible::TextUpdated: {
        auto* updated = static_cast<QAccessibleTextUpdateEvent*>(event);
        seen.Position = updated->changePosition();
        seen.Removed = updated->textRemoved();
        seen.Inserted = updated->textInserted();
        break;
    }
    default: break;
    }
    Seen->push_back(seen);
}

// A key that brings a character, as the keyboard of another script does.
void KeyText(TMemo* memo, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(memo, &press);
}

class MemoAccessibleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Memo = NewMemoWindow(Window, "DejaVu Sans Mono", 600, 300);
        Window->show();
        QApplication::setActiveWindow(Window.get());
        Memo->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Window.get()));
        Accessible = QAccessible::queryAccessibleInterface(Memo);
        ASSERT_NE(Accessible, nullptr);
        Text = Accessible->textInterface();
        ASSERT_NE(Text, nullptr);
    }
    void TearDown() override
    {
        StopListening();
        Window.reset();
    }

    // An assistive tool connected: events come to us instead of the platform.
    // Qt's platform accessibility is what a connecting tool switches on; the
    // offscreen platform has one that nothing else switches on.
    static QPlatformAccessibility* Platform()
    {
        QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
        return integration ? integration->accessibility() : nullptr;
    }
    void Listen()
    {
        if (!Platform())
            GTEST_SKIP() << "the platform " << QGuiApplication::platformName().toStdString()
                         << " has no accessibility";
        Seen = &Events;
        FPreviousHandler = QAccessible::installUpdateHandler(RecordEvent);
        Platform()->setActive(true);
        Events.clear();
        FListening = true;
    }
    void StopListening()
    {
        if (FListening) {
            Platform()->setActive(false);
            QAccessible::installUpdateHandler(FPreviousHandler);
            Seen = nullptr;
            FListening = false;
        }
    }
    // The text events among those seen (caret moves left out).
    std::vector<TSeenEvent> TextEvents() const
    {
        std::vector<TSeenEvent> result;
        for (const TSeenEvent& event : Events)
            if (event.Type != QAccessible::TextCaretMoved)
                result.push_back(event);
        return result;
    }
    // The memo's text as a tool should see it, one QString.
    QString Whole() const { return QString::fromUtf8(Memo->Text()); }

    std::unique_ptr<QWidget> Window;
    TMemo* Memo = nullptr;
    QAccessibleInterface* Accessible = nullptr;
    QAccessibleTextInterface* Text = nullptr;
    std::vector<TSeenEvent> Events;

private:
    QAccessible::UpdateHandler FPreviousHandler = nullptr;
    bool FListening = false;
};

// Latin, Cyrillic, CJK, a character beyond U+FFFF, a combining mark, a joined
// emoji and line breaks, in one text.
const char* const MixedText = "Hi \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xE6\xBC\xA2\xE5\xAD\x97 "
                              "\xF0\x9F\x98\x80 e\xCC\x81t\xC3\xA9\r\n"
                              "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 end.\r\nlast";

// Offsets where no caret can stand: inside a surrogate pair or a CR LF.
bool InsidePair(const QString& text, int offset)
{
    if (offset <= 0 || offset >= text.size())
        return false;
    return (text.at(offset).isLowSurrogate() && text.at(offset - 1).isHighSurrogate()) ||
           (text.at(offset) == QLatin1Char('\n') && text.at(offset - 1) == QLatin1Char('\r'));
}

TEST_F(MemoAccessibleTest, OffsetsAndTextRoundTripOnMixedScripts)
{
    Memo->SetText(MixedText);
    const QString whole = Whole();
    ASSERT_EQ(Text->characterCount(), whole.size());
    EXPECT_EQ(Text->text(0, Text->characterCount()), whole);
    for (int from = 0; from <= whole.size(); ++from) {
        if (InsidePair(whole, from))
            continue;
        for (int to = from; to <= whole.size(); ++to)
            if (!InsidePair(whole, to))
                ASSERT_EQ(Text->text(from, to), whole.mid(from, to - from)) << from << ".." << to;
        Text->setCursorPosition(from);
        EXPECT_EQ(Text->cursorPosition(), from);
        // The byte the offset became is the one the text before it ends at.
        EXPECT_EQ(QString::fromUtf8(Memo->Text().substr(0, static_cast<std::size_t>(Memo->SelStart()))),
                  whole.left(from));
    }
    Text->setSelection(0, 3, 9);
    int start = -1, end = -1;
    Text->selection(0, &start, &end);
    EXPECT_EQ(start, 3);
    EXPECT_EQ(end, 9);
    EXPECT_EQ(QString::fromUtf8(Memo->SelText()), whole.mid(3, 6));
}

// Conversions near the last place asked about are made from that place, which
// must follow every edit: a mixed run of edits before, at and after it, each
// followed by questions that are checked against the text itself.
TEST_F(MemoAccessibleTest, OffsetsStayRightThroughEditsAnywhere)
{
    Listen();   // with a tool listening every edit and caret move asks as well
    if (IsSkipped())
        return;
    Memo->SetText(MixedText);
    const QString typed[] = {QStringLiteral("x"), QStringLiteral("Ж"), QStringLiteral("漢"),
                             QString::fromUtf8("\xF0\x9F\x98\x80"), QStringLiteral("\u0301")};
    unsigned seed = 12345;
    const auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    for (int step = 0; step < 300; ++step) {
        const QString whole = Whole();
        int offset = static_cast<int>(next(static_cast<unsigned>(whole.size()) + 1));
        while (InsidePair(whole, offset))
            --offset;
        Text->setCursorPosition(offset);
        ASSERT_EQ(Text->cursorPosition(), offset) << "step " << step;
        const int from = static_cast<int>(next(static_cast<unsigned>(whole.size()) + 1));
        int to = std::min<int>(from + 5, static_cast<int>(whole.size()));
        if (InsidePair(whole, to))
            ++to;
        if (!InsidePair(whole, from))
            ASSERT_EQ(Text->text(from, to), whole.mid(from, to - from)) << "step " << step;
        switch (next(4)) {
        case 0: KeyText(Memo, typed[next(5)]); break;
        case 1: QTest::keyClick(Memo, Qt::Key_Backspace); break;
        case 2: QTest::keyClick(Memo, Qt::Key_Delete); break;
        default: QTest::keyClick(Memo, Qt::Key_Return); break;
        }
        const QString after = Whole();
        ASSERT_EQ(Text->characterCount(), after.size()) << "step " << step;
        const QString before = QString::fromUtf8(Memo->Text().substr(0, static_cast<std::size_t>(Memo->SelStart())));
        ASSERT_EQ(Text->cursorPosition(), before.size()) << "step " << step;
    }
}

// Qt's own implementation of the boundaries, which reads the whole text through
// text(0, characterCount()) on every call, is the reference for characters and
// words: the memo's answers must be the same, from a window around the offset.
TEST_F(MemoAccessibleTest, CharactersAndWordsAreCutAsQtCutsThem)
{
    Memo->SetText(std::string(MixedText) + " tail,  words... done");
    const QString whole = Whole();
    struct TQuery {
        const char* Name;
        QString (QAccessibleTextInterface::*Ours)(int, QAccessible::TextBoundaryType, int*, int*) const;
        QString (QAccessibleTextInterface::*Reference)(int, QAccessible::TextBoundaryType, int*, int*) const;
    };
    const TQuery queries[] = {
        {"at", &QAccessibleTextInterface::textAtOffset, &QAccessibleTextInterface::textAtOffset},
        {"before", &QAccessibleTextInterface::textBeforeOffset, &QAccessibleTextInterface::textBeforeOffset},
        {"after", &QAccessibleTextInterface::textAfterOffset, &QAccessibleTextInterface::textAfterOffset},
    };
    for (const QAccessible::TextBoundaryType type : {QAccessible::CharBoundary, QAccessible::WordBoundary}) {
        for (const TQuery& query : queries) {
            for (int offset = 0; offset < whole.size(); ++offset) {
                if (InsidePair(whole, offset))
                    continue;
                int start = -2, end = -2, refStart = -2, refEnd = -2;
                const QString ours = (Text->*query.Ours)(offset, type, &start, &end);
                // Calling the base class's function by name runs Qt's own version.
                const QString reference = [&] {
                    if (query.Reference == &QAccessibleTextInterface::textAtOffset)
                        return Text->QAccessibleTextInterface::textAtOffset(offset, type, &refStart, &refEnd);
                    if (query.Reference == &QAccessibleTextInterface::textBeforeOffset)
                        return Text->QAccessibleTextInterface::textBeforeOffset(offset, type, &refStart, &refEnd);
                    return Text->QAccessibleTextInterface::textAfterOffset(offset, type, &refStart, &refEnd);
                }();
                EXPECT_EQ(ours, reference) << query.Name << " " << type << " at " << offset;
                // Where there is no piece, Qt's offsets are not meaningful (it
                // gives -1 for one end and 0 for the other before the first word).
                if (!reference.isEmpty()) {
                    EXPECT_EQ(start, refStart) << query.Name << " " << type << " at " << offset;
                    EXPECT_EQ(end, refEnd) << query.Name << " " << type << " at " << offset;
                }
            }
        }
    }
}

struct BoundaryCase {
    const char* Name;
    QAccessible::TextBoundaryType Type;
    int Offset;
    const char* At;
    const char* Before;
    const char* After;
};

void PrintTo(const BoundaryCase& row, std::ostream* os) { *os << row.Name; }

class MemoAccessibleLines : public MemoAccessibleTest, public ::testing::WithParamInterface<BoundaryCase> {};

// Ten columns: "aaaa bbbb " and "cccc" are the rows of the first line, then the
// line "Ж" (two bytes, one unit), then an empty last line.
TEST_P(MemoAccessibleLines, LinesAreRowsOfTheLayoutAndParagraphsAreLines)
{
    const BoundaryCase& c = GetParam();
    const double cell = QFontMetricsF(Memo->font()).horizontalAdvance(QLatin1Char('x'));
    Window->resize(static_cast<int>(std::ceil(10 * cell)) + 2 * 2 + 2 + 2 + 1 + 1, 300);
    QCoreApplication::processEvents();
    Memo->SetText("aaaa bbbb cccc\r\n\xD0\x96\r\n");
    ASSERT_EQ(Memo->VisibleRowStarts().size() >= 3, true);
    ASSERT_EQ(Memo->VisibleRowStarts()[1], 10u) << "the first line must wrap after ten columns";
    int start = -1, end = -1;
    EXPECT_EQ(Text->textAtOffset(c.Offset, c.Type, &start, &end), QString::fromUtf8(c.At));
    EXPECT_EQ(Text->text(start, end), QString::fromUtf8(c.At));
    EXPECT_EQ(Text->textBeforeOffset(c.Offset, c.Type, &start, &end), QString::fromUtf8(c.Before));
    if (*c.Before)
        EXPECT_EQ(Text->text(start, end), QString::fromUtf8(c.Before));
    EXPECT_EQ(Text->textAfterOffset(c.Offset, c.Type, &start, &end), QString::fromUtf8(c.After));
    if (*c.After)
        EXPECT_EQ(Text->text(start, end), QString::fromUtf8(c.After));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoAccessibleLines,
    ::testing::Values(
        BoundaryCase{"FirstRow", QAccessible::LineBoundary, 2, "aaaa bbbb ", "", "cccc\r\n"},
        BoundaryCase{"SecondRowTakesTheBreak", QAccessible::LineBoundary, 12, "cccc\r\n", "aaaa bbbb ",
                     "\xD0\x96\r\n"},
        BoundaryCase{"AtTheWrapPoint", QAccessible::LineBoundary, 10, "cccc\r\n", "aaaa bbbb ", "\xD0\x96\r\n"},
        BoundaryCase{"CyrillicLine", QAccessible::LineBoundary, 16, "\xD0\x96\r\n", "cccc\r\n", ""},
        BoundaryCase{"EndOfTheText", QAccessible::LineBoundary, -1, "", "\xD0\x96\r\n", ""},
        BoundaryCase{"SentenceIsTheRow", QAccessible::SentenceBoundary, 2, "aaaa bbbb ", "", "cccc\r\n"},
        BoundaryCase{"ParagraphIsTheLine", QAccessible::ParagraphBoundary, 12, "aaaa bbbb cccc\r\n", "",
                     "\xD0\x96\r\n"},
        BoundaryCase{"NoBoundaryIsTheWholeText", QAccessible::NoBoundary, 3, "aaaa bbbb cccc\r\n\xD0\x96\r\n", "",
                     ""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MemoAccessibleTest, TheCaretOffsetStandsForTheCaret)
{
    Memo->SetText("\xD0\x96\xD0\x96 word");
    Memo->SetSelStart(5);   // after the space: "word" starts here
    int start = -1, end = -1;
    EXPECT_EQ(Text->textAtOffset(-2, QAccessible::WordBoundary, &start, &end), "word");
    EXPECT_EQ(start, 3);
    EXPECT_EQ(end, 7);
}

struct EventCase {
    const char* Name;
    std::function<void(TMemo*)> Act;
    QAccessible::Event Type;
    int Position;
    const char* Removed;
    const char* Inserted;
};

void PrintTo(const EventCase& row, std::ostream* os) { *os << row.Name; }

class MemoAccessibleEvents : public MemoAccessibleTest, public ::testing::WithParamInterface<EventCase> {};

// "Жук " then "жаба": every byte position differs from its UTF-16 offset.
TEST_P(MemoAccessibleEvents, AnEditSendsItsChangeAtItsOffset)
{
    const EventCase& c = GetParam();
    Memo->SetText("\xD0\x96\xD1\x83\xD0\xBA \xD0\xB6\xD0\xB0\xD0\xB1\xD0\xB0");
    Memo->SetSelStart(7);   // after "Жук "
    Listen();
    if (IsSkipped())
        return;
    c.Act(Memo);
    const std::vector<TSeenEvent> events = TextEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Type, c.Type);
    EXPECT_EQ(events[0].Position, c.Position);
    EXPECT_EQ(events[0].Removed, QString::fromUtf8(c.Removed));
    EXPECT_EQ(events[0].Inserted, QString::fromUtf8(c.Inserted));
    // And the caret's move comes as its offset, not its byte.
    ASSERT_FALSE(Events.empty());
    EXPECT_EQ(Events.back().Type, QAccessible::TextCaretMoved);
    EXPECT_EQ(Events.back().Position, Text->cursorPosition());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoAccessibleEvents,
    ::testing::Values(
        EventCase{"Typing", [](TMemo* m) { KeyText(m, QStringLiteral("ы")); }, QAccessible::TextInserted, 4, "",
                  "\xD1\x8B"},
        EventCase{"Backspace", [](TMemo* m) { QTest::keyClick(m, Qt::Key_Backspace); }, QAccessible::TextRemoved,
                  3, " ", ""},
        EventCase{"Delete", [](TMemo* m) { QTest::keyClick(m, Qt::Key_Delete); }, QAccessible::TextRemoved, 4,
                  "\xD0\xB6", ""},
        EventCase{"TypingOverASelection",
                  [](TMemo* m) {
                      m->SetSelStart(0);
                      m->SetSelLength(6);   // "Жук"
                      KeyText(m, QStringLiteral("x"));
                  },
                  QAccessible::TextUpdated, 0, "\xD0\x96\xD1\x83\xD0\xBA", "x"},
        EventCase{"Paste",
                  [](TMemo* m) {
                      QGuiApplication::clipboard()->setText(QStringLiteral("ё\nя"));
                      m->PasteFromClipboard();
                  },
                  QAccessible::TextInserted, 4, "", "\xD1\x91\r\n\xD1\x8F"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MemoAccessibleTest, UndoSendsWhatItTakesOutAndPutsBack)
{
    Memo->SetText("\xD0\x96\xD1\x83\xD0\xBA");
    Memo->SetSelStart(2);
    KeyText(Memo, QStringLiteral("ы"));   // "Жыук"
    Listen();
    if (IsSkipped())
        return;
    Memo->Undo();
    std::vector<TSeenEvent> events = TextEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Type, QAccessible::TextRemoved);
    EXPECT_EQ(events[0].Position, 1);
    EXPECT_EQ(events[0].Removed, QStringLiteral("ы"));
    Events.clear();
    Memo->Undo();   // redoes
    events = TextEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Type, QAccessible::TextInserted);
    EXPECT_EQ(events[0].Position, 1);
    EXPECT_EQ(events[0].Inserted, QStringLiteral("ы"));
}

TEST_F(MemoAccessibleTest, AWholeNewTextIsAnnouncedWithoutHandingItOver)
{
    Memo->SetText("small");
    Listen();
    if (IsSkipped())
        return;
    Memo->SetText(std::string(3 << 20, 'x'));
    const std::vector<TSeenEvent> events = TextEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Type, QAccessible::VisibleDataChanged);
    EXPECT_EQ(Text->characterCount(), 3 << 20);
}

TEST_F(MemoAccessibleTest, TheAreaHasANameOfItsOwn)
{
    EXPECT_EQ(Accessible->text(QAccessible::Name), QStringLiteral("Text editor"));
    Memo->setAccessibleName(QStringLiteral("Notes"));
    EXPECT_EQ(Accessible->text(QAccessible::Name), QStringLiteral("Notes"));
}

// Each character's box starts where the caret stands before it and is as wide as
// the step to the caret place after it; the last one of a row gets its advance.
TEST_F(MemoAccessibleTest, CharacterBoxesComeFromTheLayout)
{
    Memo->SetText("ab \xD0\x96\xE6\xBC\xA2\xF0\x9F\x98\x80!\r\nx");
    const QString whole = Whole();
    for (int offset = 0; offset < whole.size(); ++offset) {
        if (InsidePair(whole, offset) || whole.at(offset) == QLatin1Char('\n'))
            continue;
        Text->setCursorPosition(offset);
        const QRect caret = Memo->CaretRect();
        const QRect box = Text->characterRect(offset);
        ASSERT_FALSE(box.isNull()) << offset;
        EXPECT_GT(box.width(), 1) << offset;
        EXPECT_EQ(box.topLeft(), Memo->mapToGlobal(caret.topLeft())) << offset;
        EXPECT_EQ(box.height(), caret.height()) << offset;
        const bool lastOfRow = whole.at(offset) == QLatin1Char('\r') || offset + 1 == whole.size();
        if (!lastOfRow) {
            const int next = offset + (whole.at(offset).isHighSurrogate() ? 2 : 1);
            Text->setCursorPosition(next);
            EXPECT_EQ(box.right() + 1, Memo->mapToGlobal(Memo->CaretRect().topLeft()).x()) << offset;
        }
    }
}

} // namespace
