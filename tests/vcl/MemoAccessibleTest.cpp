// The editing area as an assistive tool sees it: offsets in characters (code
// points, as AT-SPI counts them) that round-trip with the text on mixed
// scripts, the piece of text at, before and after an offset for every kind of
// boundary (words as AT-SPI's word-start unit has them), attribute runs that
// cover every line, the events that edits and selections send with their
// positions and texts (large changes too), the area's name, and character
// boxes from the real layout.
#include "MemoWindow.h"
#include "core/CodePage.h"
#include "core/TextBuffer.h"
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
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// What an event told the tools, copied out while it was being delivered.
struct TSeenEvent {
    QAccessible::Event Type = QAccessible::InvalidEvent;
    int Position = -1;   // a selection's start
    int End = -1;        // a selection's end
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
    case QAccessible::TextSelectionChanged: {
        auto* selection = static_cast<QAccessibleTextSelectionEvent*>(event);
        seen.Position = selection->selectionStart();
        seen.End = selection->selectionEnd();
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
    // The text events among those seen (caret moves and selections left out).
    std::vector<TSeenEvent> TextEvents() const
    {
        std::vector<TSeenEvent> result;
        for (const TSeenEvent& event : Events)
            if (event.Type != QAccessible::TextCaretMoved && event.Type != QAccessible::TextSelectionChanged)
                result.push_back(event);
        return result;
    }
    std::vector<TSeenEvent> EventsOf(QAccessible::Event type) const
    {
        std::vector<TSeenEvent> result;
        for (const TSeenEvent& event : Events)
            if (event.Type == type)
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

// A text as AT-SPI counts it: one entry for each character (code point).
struct TChars {
    explicit TChars(const QString& text) : Points(text.toStdU32String()) {}
    int Count() const { return static_cast<int>(Points.size()); }
    char32_t At(int offset) const { return offset >= 0 && offset < Count() ? Points[offset] : U' '; }
    QString Mid(int from, int to) const
    {
        return QString::fromStdU32String(Points.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
    }
    // Offsets where no caret can stand: between the CR and the LF of a line break.
    bool InsideBreak(int offset) const
    {
        return offset > 0 && offset < Count() && Points[offset] == '\n' && Points[offset - 1] == '\r';
    }
    // The UTF-16 offset of a character offset, and back.
    int Utf16Of(int offset) const { return Mid(0, offset).size(); }
    static int CharsOf(const QString& text, int utf16) { return static_cast<int>(text.left(utf16).toStdU32String().size()); }
    std::u32string Points;
};

TEST_F(MemoAccessibleTest, OffsetsAndTextRoundTripOnMixedScripts)
{
    Memo->SetText(MixedText);
    const QString whole = Whole();
    const TChars chars(whole);
    ASSERT_EQ(Text->characterCount(), chars.Count());
    EXPECT_EQ(Text->text(0, Text->characterCount()), whole);
    EXPECT_EQ(Text->text(0, -1), whole);
    for (int from = 0; from <= chars.Count(); ++from) {
        if (chars.InsideBreak(from))
            continue;
        for (int to = from; to <= chars.Count(); ++to) {
            if (!chars.InsideBreak(to)) {
                ASSERT_EQ(Text->text(from, to), chars.Mid(from, to)) << from << ".." << to;
            }
        }
        Text->setCursorPosition(from);
        EXPECT_EQ(Text->cursorPosition(), from);
        // The byte the offset became is the one the text before it ends at.
        EXPECT_EQ(QString::fromUtf8(Memo->Text().substr(0, static_cast<std::size_t>(Memo->SelStart()))),
                  chars.Mid(0, from));
    }
    Text->setSelection(0, 3, 9);
    int start = -1, end = -1;
    Text->selection(0, &start, &end);
    EXPECT_EQ(start, 3);
    EXPECT_EQ(end, 9);
    EXPECT_EQ(QString::fromUtf8(Memo->SelText()), chars.Mid(3, 9));
}

// The text a screen reader was seen to count wrong: seven characters, one of
// them beyond U+FFFF and four of another script.
const char* const EmojiHebrew = "a\xF0\x9F\x98\x80" "b\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";

TEST_F(MemoAccessibleTest, AnEmojiIsOneCharacterForEveryCall)
{
    Memo->SetText(EmojiHebrew);
    EXPECT_EQ(Text->characterCount(), 7);
    QTest::keyClick(Memo, Qt::Key_End);
    EXPECT_EQ(Text->cursorPosition(), 7);
    EXPECT_EQ(Text->text(1, 2), QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(Text->text(2, 7), QString::fromUtf8("b\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"));
    Text->setCursorPosition(2);
    EXPECT_EQ(Memo->SelStart(), 5);   // after "a" and the four bytes of the emoji
    Text->setSelection(0, 1, 3);
    EXPECT_EQ(QString::fromUtf8(Memo->SelText()), QString::fromUtf8("\xF0\x9F\x98\x80" "b"));
    int start = -1, end = -1;
    Text->selection(0, &start, &end);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 3);
    EXPECT_EQ(Text->textAtOffset(1, QAccessible::CharBoundary, &start, &end), QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 2);
    EXPECT_EQ(Text->textAtOffset(0, QAccessible::LineBoundary, &start, &end), Whole());
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 7);
    // The editing calls take characters too.
    Text->setCursorPosition(0);
    Accessible->editableTextInterface()->deleteText(1, 2);
    EXPECT_EQ(Memo->Text(), "ab\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");
    Accessible->editableTextInterface()->insertText(6, QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(Memo->Text(), "ab\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\xF0\x9F\x98\x80");
    Accessible->editableTextInterface()->replaceText(6, 7, QStringLiteral("!"));
    EXPECT_EQ(Memo->Text(), "ab\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D!");
    // The box of a character after an emoji (in left-to-right text, where the
    // box of a point is plain) is the box where the caret stands before it.
    Memo->SetText("a\xF0\x9F\x98\x80" "bc");
    Text->setCursorPosition(2);
    const QRect box = Text->characterRect(2);
    EXPECT_EQ(box.topLeft(), Memo->mapToGlobal(Memo->CaretRect().topLeft()));
    EXPECT_EQ(Text->offsetAtPoint(box.center()), 2);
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
        const TChars whole(Whole());
        int offset = static_cast<int>(next(static_cast<unsigned>(whole.Count()) + 1));
        while (whole.InsideBreak(offset))
            --offset;
        Text->setCursorPosition(offset);
        ASSERT_EQ(Text->cursorPosition(), offset) << "step " << step;
        const int from = static_cast<int>(next(static_cast<unsigned>(whole.Count()) + 1));
        int to = std::min<int>(from + 5, whole.Count());
        if (whole.InsideBreak(to))
            ++to;
        if (!whole.InsideBreak(from)) {
            ASSERT_EQ(Text->text(from, to), whole.Mid(from, to)) << "step " << step;
        }
        switch (next(4)) {
        case 0: KeyText(Memo, typed[next(5)]); break;
        case 1: QTest::keyClick(Memo, Qt::Key_Backspace); break;
        case 2: QTest::keyClick(Memo, Qt::Key_Delete); break;
        default: QTest::keyClick(Memo, Qt::Key_Return); break;
        }
        ASSERT_EQ(Text->characterCount(), TChars(Whole()).Count()) << "step " << step;
        const QString before = QString::fromUtf8(Memo->Text().substr(0, static_cast<std::size_t>(Memo->SelStart())));
        ASSERT_EQ(Text->cursorPosition(), TChars(before).Count()) << "step " << step;
    }
}

// Qt's own implementation of the boundaries, which reads the whole text through
// text(0, characterCount()) on every call, is the reference for characters on a
// text where Qt's tables and the core's cluster rule agree: the memo's answers
// must be the same, from a window around the offset. Qt's own counts UTF-16
// units of that text; its offsets are converted to characters. (Where the two
// disagree, the memo follows the core: see MemoAccessibleClusters.)
TEST_F(MemoAccessibleTest, CharactersAreCutAsQtCutsThem)
{
    Memo->SetText(std::string(MixedText) + " tail,  words... done");
    const QString whole = Whole();
    const TChars chars(whole);
    using TQuery = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int*, int*) const;
    struct TCase {
        const char* Name;
        TQuery Ours;
        std::function<QString(int, int*, int*)> Reference;
    };
    const QAccessible::TextBoundaryType type = QAccessible::CharBoundary;
    // Calling the base class's function by name runs Qt's own version.
    const TCase queries[] = {
        {"at", &QAccessibleTextInterface::textAtOffset,
         [&](int offset, int* start, int* end) {
             return Text->QAccessibleTextInterface::textAtOffset(offset, type, start, end);
         }},
        {"before", &QAccessibleTextInterface::textBeforeOffset,
         [&](int offset, int* start, int* end) {
             return Text->QAccessibleTextInterface::textBeforeOffset(offset, type, start, end);
         }},
        {"after", &QAccessibleTextInterface::textAfterOffset,
         [&](int offset, int* start, int* end) {
             return Text->QAccessibleTextInterface::textAfterOffset(offset, type, start, end);
         }},
    };
    for (const TCase& query : queries) {
        for (int offset = 0; offset < chars.Count(); ++offset) {
            if (chars.InsideBreak(offset))
                continue;
            int start = -2, end = -2, refStart = -2, refEnd = -2;
            const QString ours = (Text->*query.Ours)(offset, type, &start, &end);
            const QString reference = query.Reference(chars.Utf16Of(offset), &refStart, &refEnd);
            EXPECT_EQ(ours, reference) << query.Name << " at " << offset;
            if (!reference.isEmpty()) {
                EXPECT_EQ(start, chars.CharsOf(whole, refStart)) << query.Name << " at " << offset;
                EXPECT_EQ(end, chars.CharsOf(whole, refEnd)) << query.Name << " at " << offset;
            }
        }
    }
}

// A text given as the characters a screen reader is to be told of, one
// grapheme cluster each.
struct ClusterCase {
    const char* Name;
    std::vector<const char*> Clusters;
};

void PrintTo(const ClusterCase& row, std::ostream* os) { *os << row.Name; }

class MemoAccessibleClusters : public MemoAccessibleTest, public ::testing::WithParamInterface<ClusterCase> {};

// A character is the grapheme cluster that the caret steps over, by the core's
// rule (ICU's Unicode 15), not by the older tables of Qt's boundary finder. Every
// offset inside a cluster is told the whole cluster, and before and after it
// the clusters beside it.
TEST_P(MemoAccessibleClusters, ACharacterIsTheClusterTheCaretStepsOver)
{
    const ClusterCase& c = GetParam();
    std::string text;
    std::vector<int> starts{0};   // character offsets where the clusters start
    for (const char* cluster : c.Clusters) {
        text += cluster;
        starts.push_back(starts.back() + static_cast<int>(QString::fromUtf8(cluster).toStdU32String().size()));
    }
    Memo->SetText(text);
    ASSERT_EQ(Text->characterCount(), starts.back());
    const auto clusterText = [&](std::size_t k) { return QString::fromUtf8(c.Clusters[k]); };
    for (std::size_t k = 0; k < c.Clusters.size(); ++k) {
        for (int offset = starts[k]; offset < starts[k + 1]; ++offset) {
            SCOPED_TRACE(::testing::Message() << "offset " << offset);
            int start = -1, end = -1;
            EXPECT_EQ(Text->textAtOffset(offset, QAccessible::CharBoundary, &start, &end), clusterText(k));
            EXPECT_EQ(start, starts[k]);
            EXPECT_EQ(end, starts[k + 1]);
            const QString before = Text->textBeforeOffset(offset, QAccessible::CharBoundary, &start, &end);
            // Before the first cluster there is an empty piece at 0, and
            // nothing at all before the text's start.
            const int none = offset == 0 ? -1 : 0;
            EXPECT_EQ(before, k > 0 ? clusterText(k - 1) : QString());
            EXPECT_EQ(start, k > 0 ? starts[k - 1] : none);
            EXPECT_EQ(end, k > 0 ? starts[k] : none);
            const QString after = Text->textAfterOffset(offset, QAccessible::CharBoundary, &start, &end);
            EXPECT_EQ(after, k + 1 < c.Clusters.size() ? clusterText(k + 1) : QString());
            EXPECT_EQ(start, k + 1 < c.Clusters.size() ? starts[k + 1] : -1);
            EXPECT_EQ(end, k + 1 < c.Clusters.size() ? starts[k + 2] : -1);
        }
    }
    // The caret stops exactly where the clusters told begin.
    Memo->SetSelStart(0);
    for (std::size_t k = 1; k < starts.size(); ++k) {
        QTest::keyClick(Memo, Qt::Key_Right);
        EXPECT_EQ(Text->cursorPosition(), starts[k]) << "after " << k << " steps";
    }
}

// The first rows are where Qt's tables (as of Qt 6.4) cut differently, each
// with what Qt's boundary finder says: what a screen reader is told there has
// changed. The last rows are where both agree.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoAccessibleClusters,
    ::testing::Values(
        // Marks new in Unicode 15, which Qt's tables do not know: Qt cuts
        // before each mark.
        ClusterCase{"ALaoMarkOfUnicode15", {"a", "\xE0\xBA\xA5\xE0\xBB\x8E", "b"}},
        ClusterCase{"AKannadaSignOfUnicode15", {"\xE0\xB2\x95\xE0\xB3\xB3", " "}},
        ClusterCase{"AKawiSignOfUnicode15", {"\xF0\x91\xBC\x84\xF0\x91\xBC\x80", "x"}},
        ClusterCase{"AnArabicMarkOfUnicode15", {"\xD8\xA8\xF0\x90\xBB\xBD", "\xD8\xA8"}},
        // A Devanagari conjunct whose virama carries a Vedic mark is one
        // character; Qt cuts after the mark.
        ClusterCase{"AViramaWithAMarkStillJoins", {"\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA5\x91\xE0\xA4\xB7", "a"}},
        // Thai: a tone mark after SARA AM stays with its consonant; Qt cuts
        // before the tone mark.
        ClusterCase{"AThaiToneMarkAfterSaraAm", {"\xE0\xB8\x81\xE0\xB8\xB3\xE0\xB9\x88", "\xE0\xB8\x81"}},
        // Scripts outside ICU's conjunct rule: the consonant after a virama (a
        // coeng, an asat) begins a character of its own, as the caret steps;
        // Qt joins them into one.
        ClusterCase{"AKannadaViramaAndConsonant", {"\xE0\xB2\x95\xE0\xB3\x8D", "\xE0\xB2\xB7"}},
        ClusterCase{"ATamilPulliAndConsonant", {"\xE0\xAE\x95\xE0\xAF\x8D", "\xE0\xAE\xB7"}},
        ClusterCase{"AGurmukhiViramaAndConsonant", {"\xE0\xA8\x95\xE0\xA9\x8D", "\xE0\xA8\xB8"}},
        ClusterCase{"AKhmerCoengAndConsonant", {"\xE1\x9E\x80\xE1\x9F\x92", "\xE1\x9E\x80"}},
        ClusterCase{"AMyanmarViramaAndConsonant", {"\xE1\x80\x80\xE1\x80\xB9", "\xE1\x80\x80"}},
        ClusterCase{"ASinhalaViramaJoinerAndConsonant", {"\xE0\xB6\x9A\xE0\xB7\x8A\xE2\x80\x8D", "\xE0\xB6\xBB"}},
        // Where Qt agrees: conjuncts of the scripts of the rule, emoji joined
        // by zero-width joiners, flags, Hangul jamo, an emoji modifier.
        ClusterCase{"ADevanagariConjunct", {"\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7", "a"}},
        ClusterCase{"AFamilyOfThree", {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", "!"}},
        ClusterCase{"TwoFlags", {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"}},
        ClusterCase{"HangulJamo", {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", "\xEA\xB0\x80"}},
        ClusterCase{"AnEmojiModifier", {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "a"}}),
    [](const auto& info) { return std::string(info.param.Name); });

struct WordCase {
    const char* Name;
    const char* Text;
    int Offset;
    const char* At;
    int Start, End;
    const char* Before;
    const char* After;
};

void PrintTo(const WordCase& row, std::ostream* os) { *os << row.Name; }

class MemoAccessibleWords : public MemoAccessibleTest, public ::testing::WithParamInterface<WordCase> {};

// AT-SPI's word-start unit, which Qt's bridge asks for as WordBoundary: from
// the start of a word to the start of the next, the gap after it included, so
// that the pieces tile the text; an offset in a gap belongs to the word before.
// Words are what Ctrl+Right steps over: runs of letters and of punctuation.
TEST_P(MemoAccessibleWords, AWordRunsToTheStartOfTheNext)
{
    const WordCase& c = GetParam();
    Memo->SetText(c.Text);
    int start = -1, end = -1;
    EXPECT_EQ(Text->textAtOffset(c.Offset, QAccessible::WordBoundary, &start, &end), QString::fromUtf8(c.At));
    EXPECT_EQ(start, c.Start);
    EXPECT_EQ(end, c.End);
    EXPECT_EQ(Text->text(start, end), QString::fromUtf8(c.At));
    EXPECT_EQ(Text->textBeforeOffset(c.Offset, QAccessible::WordBoundary, &start, &end), QString::fromUtf8(c.Before));
    if (*c.Before) {
        EXPECT_EQ(Text->text(start, end), QString::fromUtf8(c.Before));
    }
    EXPECT_EQ(Text->textAfterOffset(c.Offset, QAccessible::WordBoundary, &start, &end), QString::fromUtf8(c.After));
    if (*c.After) {
        EXPECT_EQ(Text->text(start, end), QString::fromUtf8(c.After));
    }
}

// Character offsets: T0 ... "quick" 4..8, two spaces, "fox" 11..13, "," 14,
// "jumps" 16..20, CR LF 21 22, two spaces, "a😀b" 25..27, a space, "שלום"
// 29..32, "." 33; 34 characters.
const char* const Words = "The quick  fox, jumps\r\n  a\xF0\x9F\x98\x80" "b "
                          "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.";

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoAccessibleWords,
    ::testing::Values(
        WordCase{"TheFirstWordTakesTheSpaceAfterIt", Words, 0, "The ", 0, 4, "", "quick  "},
        WordCase{"InsideAWord", Words, 2, "The ", 0, 4, "", "quick  "},
        WordCase{"TheSpaceBelongsToTheWordBefore", Words, 3, "The ", 0, 4, "", "quick  "},
        WordCase{"TheFirstWordStep", Words, 4, "quick  ", 4, 11, "The ", "fox"},
        WordCase{"InTwoSpaces", Words, 10, "quick  ", 4, 11, "The ", "fox"},
        WordCase{"PunctuationIsAWordOfItsOwn", Words, 14, ", ", 14, 16, "fox", "jumps\r\n  "},
        WordCase{"TheLineBreakIsInTheGap", Words, 21, "jumps\r\n  ", 16, 25, ", ",
                 "a\xF0\x9F\x98\x80" "b "},
        WordCase{"AnEmojiInAWord", Words, 26, "a\xF0\x9F\x98\x80" "b ", 25, 29, "jumps\r\n  ",
                 "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
        WordCase{"AnotherScript", Words, 30, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", 29, 33,
                 "a\xF0\x9F\x98\x80" "b ", "."},
        WordCase{"TheLastWord", Words, 33, ".", 33, 34, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", ""},
        WordCase{"TheEndOfTheText", Words, -1, ".", 33, 34, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", ""},
        WordCase{"AGapBeforeTheFirstWord", "  one two", 1, "  ", 0, 2, "", "one "},
        WordCase{"AGapAtTheEnd", "one  ", 4, "one  ", 0, 5, "", ""},
        // At a line break, as a GTK text view reports "The fox\nSmile now": the
        // break is in the gap after the line's last word, and the next line's
        // first word begins a piece of its own, whichever side of the CR LF a
        // tool asks about.
        WordCase{"AtTheEndOfALine", "The fox\r\nSmile now", 7, "fox\r\n", 4, 9, "The ", "Smile "},
        WordCase{"BetweenCrAndLf", "The fox\r\nSmile now", 8, "fox\r\n", 4, 9, "The ", "Smile "},
        WordCase{"AtTheStartOfTheNextLine", "The fox\r\nSmile now", 9, "Smile ", 9, 15, "fox\r\n", "now"},
        WordCase{"AnEmptyLineIsInTheGap", "fox\r\n\r\nSmile", 5, "fox\r\n\r\n", 0, 7, "", "Smile"},
        // A word never ends inside a character: a cluster is of the class of its
        // first character, so a keycap "#" (with its two marks, offsets 5..7)
        // is punctuation whole, and a mark on punctuation stays with it, where
        // Ctrl+Right steps over them.
        WordCase{"AKeycapIsPunctuationWhole", "call #\xEF\xB8\x8F\xE2\x83\xA3 now", 6,
                 "#\xEF\xB8\x8F\xE2\x83\xA3 ", 5, 9, "call ", "now"},
        WordCase{"AMarkStaysWithItsPunctuation", "Hi!\xCC\x81 there", 3, "!\xCC\x81 ", 2, 5, "Hi", "there"}),
    [](const auto& info) { return std::string(info.param.Name); });

// In a single-byte code page a letter beyond ASCII is one byte, and it is a word
// character all the same: "café" is one word to a screen reader, as to Ctrl+Right.
TEST(MemoAccessibleInASingleByteCodePage, ALetterBeyondAsciiIsPartOfItsWord)
{
    std::shared_ptr<const core::TCodePage> codePage;
    try {
        codePage = core::TCodePage::ForName("CP1252");
    } catch (const std::exception& error) {
        GTEST_SKIP() << "iconv knows no CP1252 here: " << error.what();
    }
    if (!codePage || codePage->GetKind() != core::TCodePage::Kind::SingleByte)
        GTEST_SKIP() << "CP1252 is not a single-byte code page here";
    TMemo memo(nullptr, core::TTextBuffer::DefaultCapacity, *codePage);
    memo.resize(300, 200);
    memo.show();
    memo.SetText("caf\xE9 au lait");   // é is 0xE9 in CP1252
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&memo);
    ASSERT_NE(accessible, nullptr);
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    int start = -1, end = -1;
    EXPECT_EQ(text->textAtOffset(1, QAccessible::WordBoundary, &start, &end), QStringLiteral("café "));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 5);
    EXPECT_EQ(text->textAfterOffset(1, QAccessible::WordBoundary, &start, &end), QStringLiteral("au "));
    EXPECT_EQ(start, 5);
}

// Every place Ctrl+Right stops at before a word begins a word-start piece, and
// the pieces read one after another give the whole text back.
TEST_F(MemoAccessibleTest, WordPiecesTileTheTextAndStartWhereCtrlRightStops)
{
    Memo->SetText(Words);
    const TChars chars(Whole());
    QString joined;
    int offset = 0, start = -1, end = -1;
    for (int guard = 0; offset < chars.Count() && guard < 100; ++guard) {
        joined += Text->textAtOffset(offset, QAccessible::WordBoundary, &start, &end);
        ASSERT_EQ(start, offset);
        ASSERT_GT(end, offset);
        offset = end;
    }
    EXPECT_EQ(joined, Whole());
    Memo->SetSelStart(0);
    for (int guard = 0; guard < 100 && Text->cursorPosition() < chars.Count(); ++guard) {
        QTest::keyClick(Memo, Qt::Key_Right, Qt::ControlModifier);
        const int caret = Text->cursorPosition();
        Text->textAtOffset(caret, QAccessible::WordBoundary, &start, &end);
        // (It also stops at the end of a line and at the start of the next, which
        // may be in a gap: those places belong to the word before.)
        const char32_t here = chars.At(caret);
        if (here != U' ' && here != U'\r') {
            EXPECT_EQ(start, caret) << "Ctrl+Right stopped at " << caret;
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
    if (*c.Before) {
        EXPECT_EQ(Text->text(start, end), QString::fromUtf8(c.Before));
    }
    EXPECT_EQ(Text->textAfterOffset(c.Offset, c.Type, &start, &end), QString::fromUtf8(c.After));
    if (*c.After) {
        EXPECT_EQ(Text->text(start, end), QString::fromUtf8(c.After));
    }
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
    const std::vector<TSeenEvent> carets = EventsOf(QAccessible::TextCaretMoved);
    ASSERT_FALSE(carets.empty());
    EXPECT_EQ(carets.back().Position, Text->cursorPosition());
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

struct EmojiEventCase {
    const char* Name;
    int Caret;   // a character offset in EmojiHebrew
    std::function<void(TMemo*)> Act;
    QAccessible::Event Type;
    int Position;
    const char* Removed;
    const char* Inserted;
    int CaretAfter;
};

void PrintTo(const EmojiEventCase& row, std::ostream* os) { *os << row.Name; }

class MemoAccessibleEmojiEvents : public MemoAccessibleTest, public ::testing::WithParamInterface<EmojiEventCase> {};

// Events after the emoji come at their character offsets, not one place off.
TEST_P(MemoAccessibleEmojiEvents, AChangeAfterAnEmojiIsToldAtItsCharacterOffset)
{
    const EmojiEventCase& c = GetParam();
    Memo->SetText(EmojiHebrew);
    Text->setCursorPosition(c.Caret);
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
    const std::vector<TSeenEvent> carets = EventsOf(QAccessible::TextCaretMoved);
    ASSERT_FALSE(carets.empty());
    EXPECT_EQ(carets.back().Position, c.CaretAfter);
    EXPECT_EQ(Text->cursorPosition(), c.CaretAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoAccessibleEmojiEvents,
    ::testing::Values(
        EmojiEventCase{"TypingAtTheEnd", 7, [](TMemo* m) { KeyText(m, QStringLiteral("!")); },
                       QAccessible::TextInserted, 7, "", "!", 8},
        EmojiEventCase{"TypingAnEmoji", 3, [](TMemo* m) { KeyText(m, QString::fromUtf8("\xF0\x9F\x98\x80")); },
                       QAccessible::TextInserted, 3, "", "\xF0\x9F\x98\x80", 4},
        EmojiEventCase{"BackspaceOfTheLastLetter", 7, [](TMemo* m) { QTest::keyClick(m, Qt::Key_Backspace); },
                       QAccessible::TextRemoved, 6, "\xD7\x9D", "", 6},
        EmojiEventCase{"BackspaceOfTheEmoji", 2, [](TMemo* m) { QTest::keyClick(m, Qt::Key_Backspace); },
                       QAccessible::TextRemoved, 1, "\xF0\x9F\x98\x80", "", 1},
        EmojiEventCase{"DeleteAfterTheEmoji", 2, [](TMemo* m) { QTest::keyClick(m, Qt::Key_Delete); },
                       QAccessible::TextRemoved, 2, "b", "", 2},
        EmojiEventCase{"PasteOverTheHebrew",
                       3,
                       [](TMemo* m) {
                           m->SetSelLength(8);   // the four Hebrew letters
                           QGuiApplication::clipboard()->setText(QStringLiteral("xy"));
                           m->PasteFromClipboard();
                       },
                       QAccessible::TextUpdated, 3, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "xy", 5}),
    [](const auto& info) { return std::string(info.param.Name); });

// A change too large to hand over whole is still told, at its true place, with
// the first megabyte of its text.
TEST_F(MemoAccessibleTest, ALargeChangeIsToldWithTheFirstPartOfItsText)
{
    const std::size_t big = std::size_t{3} << 20;
    Memo->SetText("\xF0\x9F\x98\x80" + std::string(big, 'x'));
    Listen();
    if (IsSkipped())
        return;
    // Deleting all but the emoji: the removal starts after it, at character 1.
    Memo->SetSelStart(4);
    Memo->SetSelLength(static_cast<int>(big));
    Events.clear();
    QTest::keyClick(Memo, Qt::Key_Delete);
    std::vector<TSeenEvent> events = TextEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Type, QAccessible::TextRemoved);
    EXPECT_EQ(events[0].Position, 1);
    EXPECT_EQ(events[0].Removed, QString(1 << 20, QLatin1Char('x')));
    EXPECT_EQ(Text->characterCount(), 1);
    // Undo puts it back: an insertion of the same size.
    Events.clear();
    Memo->Undo();
    events = TextEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Type, QAccessible::TextInserted);
    EXPECT_EQ(events[0].Position, 1);
    EXPECT_EQ(events[0].Inserted, QString(1 << 20, QLatin1Char('x')));
    // A whole new text replaces the old one: both told, each cut.
    Events.clear();
    Memo->SetText(std::string(big, 'y'));
    events = TextEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Type, QAccessible::TextUpdated);
    EXPECT_EQ(events[0].Position, 0);
    EXPECT_EQ(events[0].Removed, QString::fromUtf8("\xF0\x9F\x98\x80") + QString((1 << 20) - 4, QLatin1Char('x')));
    EXPECT_EQ(events[0].Inserted, QString(1 << 20, QLatin1Char('y')));
    EXPECT_EQ(Text->characterCount(), static_cast<int>(big));
}

// A cut never splits a character: the first megabyte ends before a character
// whose bytes straddle it.
TEST_F(MemoAccessibleTest, ACutEventTextEndsAtACharacter)
{
    Memo->SetText("x" + [] {
        std::string text;
        while (text.size() < (std::size_t{2} << 20))
            text += "\xF0\x9F\x98\x80";
        return text;
    }());
    Listen();
    if (IsSkipped())
        return;
    Memo->SelectAll();
    Events.clear();
    QTest::keyClick(Memo, Qt::Key_Delete);
    const std::vector<TSeenEvent> events = TextEvents();
    ASSERT_EQ(events.size(), 1u);
    const TChars removed(events[0].Removed);
    EXPECT_EQ(removed.Count(), 1 + ((1 << 20) - 1) / 4);
    EXPECT_FALSE(events[0].Removed.contains(QChar(0xFFFD)));
    EXPECT_TRUE(events[0].Removed.endsWith(QString::fromUtf8("\xF0\x9F\x98\x80")));
}

struct SelectionCase {
    const char* Name;
    std::function<void(TMemo*)> Act;
    std::vector<std::pair<int, int>> Selections;   // the events, in order
};

void PrintTo(const SelectionCase& row, std::ostream* os) { *os << row.Name; }

class MemoAccessibleSelections : public MemoAccessibleTest, public ::testing::WithParamInterface<SelectionCase> {};

// "a😀b שלום" on the first line, "xy" on the second; the caret starts at the
// end of the first line (character 8). Every change of the selection is told,
// with its ends in characters, whether or not the caret moved.
TEST_P(MemoAccessibleSelections, EveryChangeOfTheSelectionIsTold)
{
    const SelectionCase& c = GetParam();
    Memo->SetText("a\xF0\x9F\x98\x80" "b \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\r\nxy");
    Text->setCursorPosition(8);
    Listen();
    if (IsSkipped())
        return;
    c.Act(Memo);
    std::vector<std::pair<int, int>> seen;
    for (const TSeenEvent& event : EventsOf(QAccessible::TextSelectionChanged))
        seen.emplace_back(event.Position, event.End);
    EXPECT_EQ(seen, c.Selections);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MemoAccessibleSelections,
    ::testing::Values(
        SelectionCase{"ShiftHomeThenRight",
                      [](TMemo* m) {
                          QTest::keyClick(m, Qt::Key_Home, Qt::ShiftModifier);
                          QTest::keyClick(m, Qt::Key_Right);
                      },
                      {{0, 8}, {8, 8}}},
        SelectionCase{"ShiftEndThenRightFromTheStart",
                      [](TMemo* m) {
                          QTest::keyClick(m, Qt::Key_Home);
                          QTest::keyClick(m, Qt::Key_End, Qt::ShiftModifier);
                          QTest::keyClick(m, Qt::Key_Right);
                      },
                      {{0, 8}, {8, 8}}},
        SelectionCase{"SelectAllWithTheCaretAtTheEnd",
                      [](TMemo* m) {
                          QTest::keyClick(m, Qt::Key_End, Qt::ControlModifier);
                          QTest::keyClick(m, Qt::Key_A, Qt::ControlModifier);
                      },
                      {{0, 12}}},
        SelectionCase{"ShiftLeftOverTheEmoji",
                      [](TMemo* m) {
                          QTest::keyClick(m, Qt::Key_Home);
                          QTest::keyClick(m, Qt::Key_Right);
                          QTest::keyClick(m, Qt::Key_Right, Qt::ShiftModifier);
                          QTest::keyClick(m, Qt::Key_Right, Qt::ShiftModifier);
                      },
                      {{1, 2}, {1, 3}}},
        SelectionCase{"TypingOverASelection",
                      [](TMemo* m) {
                          QTest::keyClick(m, Qt::Key_Left, Qt::ShiftModifier);
                          KeyText(m, QStringLiteral("x"));
                      },
                      {{7, 8}, {8, 8}}},
        SelectionCase{"CaretMovesAloneSendNone",
                      [](TMemo* m) {
                          QTest::keyClick(m, Qt::Key_Left);
                          QTest::keyClick(m, Qt::Key_Home);
                          QTest::keyClick(m, Qt::Key_Down);
                      },
                      {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The attribute runs cover the text without a gap, one for each line with its
// line break, and carry the area's font and colours in the form Qt's AT-SPI
// bridge splits into pairs ("name:value;", no value empty).
TEST_F(MemoAccessibleTest, AttributeRunsCoverEveryLine)
{
    Memo->Font()->SetName("DejaVu Sans");
    Memo->Font()->SetSize(12);
    Memo->SetText("The quick brown fox\r\na\xF0\x9F\x98\x80" "b\r\n");
    struct TRun {
        int Offset, Start, End;
    };
    // 19 letters and CR LF, then "a😀b" and CR LF, then the empty last line.
    for (const TRun& run : {TRun{0, 0, 21}, TRun{5, 0, 21}, TRun{18, 0, 21}, TRun{20, 0, 21}, TRun{21, 21, 26},
                            TRun{22, 21, 26}, TRun{25, 21, 26}, TRun{26, 26, 26}, TRun{-1, 26, 26}}) {
        int start = -2, end = -2;
        const QString attributes = Text->attributes(run.Offset, &start, &end);
        EXPECT_EQ(start, run.Start) << "at " << run.Offset;
        EXPECT_EQ(end, run.End) << "at " << run.Offset;
        std::map<QString, QString> pairs;
        for (const QString& pair : attributes.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList items = pair.split(QLatin1Char(':'), Qt::SkipEmptyParts);
            ASSERT_EQ(items.size(), 2) << pair.toStdString();
            pairs[items[0]] = items[1];
        }
        EXPECT_EQ(pairs[QStringLiteral("font-family")], QStringLiteral("DejaVu Sans"));
        EXPECT_EQ(pairs[QStringLiteral("font-size")], QStringLiteral("12pt"));
        EXPECT_EQ(pairs[QStringLiteral("color")], QStringLiteral("rgb(0,0,0)"));
        EXPECT_EQ(pairs[QStringLiteral("background-color")], QStringLiteral("rgb(255,255,255)"));
    }
    int start = -2, end = -2;
    Text->attributes(27, &start, &end);
    EXPECT_EQ(start, -1) << "beyond the text";
    // A line read run by run is the line, its last character included.
    Text->attributes(3, &start, &end);
    EXPECT_EQ(Text->text(start, end), QStringLiteral("The quick brown fox\r\n"));
    Text->attributes(23, &start, &end);
    EXPECT_EQ(Text->text(start, end), QString::fromUtf8("a\xF0\x9F\x98\x80" "b\r\n"));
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
    const TChars whole(Whole());
    for (int offset = 0; offset < whole.Count(); ++offset) {
        if (whole.InsideBreak(offset))
            continue;
        Text->setCursorPosition(offset);
        const QRect caret = Memo->CaretRect();
        const QRect box = Text->characterRect(offset);
        ASSERT_FALSE(box.isNull()) << offset;
        EXPECT_GT(box.width(), 1) << offset;
        EXPECT_EQ(box.topLeft(), Memo->mapToGlobal(caret.topLeft())) << offset;
        EXPECT_EQ(box.height(), caret.height()) << offset;
        const bool lastOfRow = whole.At(offset) == U'\r' || offset + 1 == whole.Count();
        if (!lastOfRow) {
            Text->setCursorPosition(offset + 1);
            EXPECT_EQ(box.right() + 1, Memo->mapToGlobal(Memo->CaretRect().topLeft()).x()) << offset;
        }
    }
}

} // namespace
