// Characters beyond the first plane whose second surrogate lies in U+DC80..U+DCFF,
// the range of the program's marks for undecodable bytes (U+1xx80..U+1xxFF: the
// emoji from U+1F480 on, U+10480, U+20480): each comes into the editing area
// (opened, pasted, committed by the input method) and goes out (the accessible
// text, the file, the clipboard, PRIMARY) as itself, and only a mark that stands
// alone is U+FFFD. Then the clipboard's text of every code page, converted from
// the area's blocks: exactly the whole text decoded at once with its CR LFs made
// LF, wherever the blocks and the converter's own steps cut a character or a
// line break. The PRIMARY cases need the xcb platform: paste-on-x.sh runs them
// in a private Xvfb, with xclip as the other program; elsewhere they report
// themselves skipped.
#include "MemoWindow.h"

#include "core/CodePage.h"
#include "core/RowLayout.h"
#include "vcl/Clipboard.h"
#include "vcl/FindDialog.h"
#include "vcl/Graphics.h"
#include "vcl/Forms.h"
#include "vcl/X11Selection.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFontDatabase>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string ReadAll(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& name, const std::string& bytes)
{
    std::ofstream(name, std::ios::binary) << bytes;
}

// One row: the characters that come in (UTF-8), between bytes that the area
// holds already (which may be bytes that are no character), and what the
// accessible text and the clipboard give for the whole (LF breaks; the
// accessible text has the area's CR LF).
struct TSurrogateCase {
    const char* Name;
    std::string Before;
    std::string Inserted;
    std::string After;
    QString Shown;
};

void PrintTo(const TSurrogateCase& value, std::ostream* os)
{
    *os << value.Name;
}

const QChar Mark(0xFFFD);

const TSurrogateCase SurrogateCases[] = {
    {"U1F47F_BelowTheMarks", "a", "\xF0\x9F\x91\xBF", "b", QString::fromUtf8("a\xF0\x9F\x91\xBF" "b")},
    {"U1F480_FirstOfTheMarks", "a", "\xF0\x9F\x92\x80", "b", QString::fromUtf8("a\xF0\x9F\x92\x80" "b")},
    {"U1F4AF", "a", "\xF0\x9F\x92\xAF", "b", QString::fromUtf8("a\xF0\x9F\x92\xAF" "b")},
    {"U1F4FF_LastOfTheMarks", "a", "\xF0\x9F\x93\xBF", "b", QString::fromUtf8("a\xF0\x9F\x93\xBF" "b")},
    {"U1F500_AboveTheMarks", "a", "\xF0\x9F\x94\x80", "b", QString::fromUtf8("a\xF0\x9F\x94\x80" "b")},
    {"U10480", "a", "\xF0\x90\x92\x80", "b", QString::fromUtf8("a\xF0\x90\x92\x80" "b")},
    {"U20480", "a", "\xF0\xA0\x92\x80", "b", QString::fromUtf8("a\xF0\xA0\x92\x80" "b")},
    {"PairsAtARowsStartAndEnd", "top\r\n", "\xF0\x9F\x92\xAF" "ab" "\xF0\x9F\x92\xBB", "\r\nend",
     QString::fromUtf8("top\n\xF0\x9F\x92\xAF" "ab" "\xF0\x9F\x92\xBB\nend")},
    {"AnInvalidByteBeforeAndAfterAPair", "\xFF", "\xF0\x9F\x92\xAF", "\xFE",
     QString(Mark) + QString::fromUtf8("\xF0\x9F\x92\xAF") + Mark},
    // Marks right before the pair's first half, and marks of the same range as its
    // second half right after it (80 follows the second half, 9F a mark): each is
    // a byte of its own all the same. C0 is never part of a character, so the
    // bytes around stay bytes even when the pair is not yet between them.
    {"MarksInTheSameRangeRightAfterAPair", "\xC0\x92", "\xF0\x9F\x92\xAF", "\x80\x9F",
     QString(2, Mark) + QString::fromUtf8("\xF0\x9F\x92\xAF") + QString(2, Mark)},
    {"AZwjSequence", "", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB", "",
     QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB")},
};

enum class TArrival { Opened, Pasted, Committed };

std::string ArrivalName(TArrival arrival)
{
    switch (arrival) {
    case TArrival::Opened: return "Opened";
    case TArrival::Pasted: return "Pasted";
    case TArrival::Committed: return "Committed";
    }
    return {};
}

class MemoSurrogates : public ::testing::TestWithParam<std::tuple<TSurrogateCase, TArrival>> {
protected:
    void SetUp() override
    {
        Memo = std::make_unique<TMemo>(nullptr, core::TTextBuffer::DefaultCapacity, core::TCodePage::Utf8());
        Memo->resize(400, 200);
        Memo->show();
        QApplication::setActiveWindow(Memo.get());
        Memo->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Memo.get()));
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override { Memo.reset(); }

    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(Memo.get(), key, modifiers);
    }

    QTemporaryDir Dir;
    std::unique_ptr<TMemo> Memo;
};

TEST_P(MemoSurrogates, EachCharacterComesInAndGoesOutAsItself)
{
    const auto& [row, arrival] = GetParam();
    const std::string whole = row.Before + row.Inserted + row.After;
    const QString inserted = QString::fromUtf8(row.Inserted.data(), static_cast<qsizetype>(row.Inserted.size()));
    switch (arrival) {
    case TArrival::Opened: {
        const std::string name = Dir.filePath(QStringLiteral("in.txt")).toStdString();
        WriteAll(name, whole);
        Memo->Lines()->LoadFromFile(name);
        break;
    }
    case TArrival::Pasted:
        Memo->SetText(row.Before + row.After);
        Memo->SetSelStart(static_cast<int>(row.Before.size()));
        QGuiApplication::clipboard()->setText(inserted);
        Key(Qt::Key_V, Qt::ControlModifier);
        break;
    case TArrival::Committed: {
        Memo->SetText(row.Before + row.After);
        Memo->SetSelStart(static_cast<int>(row.Before.size()));
        QInputMethodEvent event;
        event.setCommitString(inserted);
        QApplication::sendEvent(Memo.get(), &event);
        break;
    }
    }
    EXPECT_EQ(Memo->Text(), whole);
    const std::string saved = Dir.filePath(QStringLiteral("out.txt")).toStdString();
    Memo->Lines()->SaveToFile(saved);
    EXPECT_EQ(ReadAll(saved), whole);

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(Memo.get());
    ASSERT_NE(accessible, nullptr);
    QAccessibleTextInterface* text = accessible->textInterface();
    ASSERT_NE(text, nullptr);
    QString spoken = row.Shown;
    spoken.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    EXPECT_EQ(text->text(0, text->characterCount()), spoken);
    // The code points of the accessible text: a pair is one character.
    EXPECT_EQ(text->characterCount(), static_cast<int>(spoken.toUcs4().size()));

    // The input method sees the caret's line, the caret just after the characters.
    const std::string upTo = row.Before + row.Inserted;
    Memo->SetSelStart(static_cast<int>(upTo.size()));
    const auto line = static_cast<qsizetype>(std::count(upTo.begin(), upTo.end(), '\n'));
    EXPECT_EQ(Memo->inputMethodQuery(Qt::ImSurroundingText).toString(), row.Shown.split(QLatin1Char('\n'))[line]);

    Key(Qt::Key_A, Qt::ControlModifier);
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), row.Shown);
    QGuiApplication::clipboard()->clear();
    Key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), row.Shown);
    EXPECT_EQ(Memo->Text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MemoSurrogates,
    ::testing::Combine(::testing::ValuesIn(SurrogateCases),
                       ::testing::Values(TArrival::Opened, TArrival::Pasted, TArrival::Committed)),
    [](const ::testing::TestParamInfo<MemoSurrogates::ParamType>& info) {
        return std::string(std::get<0>(info.param).Name) + "_" + ArrivalName(std::get<1>(info.param));
    });

// What the painter and the row shaper are given for a row's bytes.
struct TShownCase {
    const char* Name;
    std::string Bytes;
    std::u16string Units;
};

void PrintTo(const TShownCase& value, std::ostream* os)
{
    *os << value.Name;
}

class MemoSurrogatesShown : public ::testing::TestWithParam<TShownCase> {};

TEST_P(MemoSurrogatesShown, OnlyAMarkStandingAloneIsDrawnAsTheReplacementCharacter)
{
    std::u16string units;
    std::vector<std::uint32_t> offsets;
    core::DecodeShown(GetParam().Bytes, core::TCodePage::Utf8(), units, offsets);
    EXPECT_EQ(units, GetParam().Units);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MemoSurrogatesShown,
    ::testing::Values(TShownCase{"ThePairOfU1F4AF", "\xF0\x9F\x92\xAF", u"\xD83D\xDCAF"},
                      TShownCase{"ThePairOfU20480", "\xF0\xA0\x92\x80", u"\xD841\xDC80"},
                      TShownCase{"ABytesMarkAfterAPair", "\xF0\x9F\x92\xAF\x80", u"\xD83D\xDCAF\xFFFD"},
                      TShownCase{"MarksBeforeAPair", "\xF0\x9F\x92\xF0\x9F\x92\xAF",
                                 u"\xFFFD\xFFFD\xFFFD\xD83D\xDCAF"},
                      TShownCase{"ALoneByte", "a\xFF" "b", u"a\xFFFD" "b"}),
    [](const ::testing::TestParamInfo<TShownCase>& info) { return std::string(info.param.Name); });

// A pixel with colour in it, not a shade of grey.
bool Colourful(QRgb pixel)
{
    const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
    return std::max({r, g, b}) - std::min({r, g, b}) > 60;
}

struct TDrawnCase {
    const char* Name;
    std::string Bytes;
};

void PrintTo(const TDrawnCase& value, std::ostream* os)
{
    *os << value.Name;
}

class MemoSurrogatesDrawn : public ::testing::TestWithParam<TDrawnCase> {};

TEST_P(MemoSurrogatesDrawn, AnEmojiIsPaintedAsItsColourPicture)
{
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")))
        GTEST_SKIP() << "the colour emoji font is not installed";
    TMemo memo(nullptr, core::TTextBuffer::DefaultCapacity, core::TCodePage::Utf8());
    memo.Font()->SetName("DejaVu Sans");
    memo.Font()->SetHeight(-16);
    memo.resize(300, 80);
    memo.SetColor(clWhite);
    memo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
    memo.SetText(GetParam().Bytes);
    const QImage image = memo.grab().toImage();
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            coloured += Colourful(image.pixel(x, y)) ? 1 : 0;
    // Drawn as replacement marks, the row would be black on white.
    EXPECT_GT(coloured, 20);
}

// Pictures with colour in them (the skull of U+1F480 and the laptop of U+1F4BB
// are grey).
INSTANTIATE_TEST_SUITE_P(
    Rows, MemoSurrogatesDrawn,
    ::testing::Values(TDrawnCase{"U1F47F_BelowTheMarks", "a\xF0\x9F\x91\xBF" "b"},
                      TDrawnCase{"U1F4A1", "a\xF0\x9F\x92\xA1" "b"},
                      TDrawnCase{"U1F4AF", "a\xF0\x9F\x92\xAF" "b"},
                      TDrawnCase{"U1F499", "a\xF0\x9F\x92\x99" "b"},
                      TDrawnCase{"U1F4F1", "a\xF0\x9F\x93\xB1" "b"},
                      TDrawnCase{"U1F500_AboveTheMarks", "a\xF0\x9F\x94\x80" "b"},
                      TDrawnCase{"BetweenInvalidBytes", "\xFF\xF0\x9F\x92\xAF\x80"},
                      TDrawnCase{"AZwjSequence", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"}),
    [](const ::testing::TestParamInfo<TDrawnCase>& info) { return std::string(info.param.Name); });

// --- Code pages that cannot hold the characters, and strangers on the clipboard -----------------

TEST(MemoSurrogatesPaste, ACharacterTheCodePageCannotHoldIsOneQuestionMark)
{
    std::shared_ptr<const core::TCodePage> cp1251;
    try {
        cp1251 = core::TCodePage::ForName("CP1251");
    } catch (const std::exception& error) {
        GTEST_SKIP() << "iconv knows no CP1251 here: " << error.what();
    }
    QGuiApplication::clipboard()->setText(QString::fromUtf8("P:\xF0\x9F\x92\xAF\xF0\x9F\x92\xA1\xF0\x9F\x93\xB1:E"));
    EXPECT_EQ(TClipboard::AsText(*cp1251), "P:???:E");
    EXPECT_EQ(TClipboard::AsText(core::TCodePage::Utf8()),
              "P:\xF0\x9F\x92\xAF\xF0\x9F\x92\xA1\xF0\x9F\x93\xB1:E");
}

TEST(MemoSurrogatesPaste, ALoneSurrogateFromAnotherProgramIsNoByteOfOurs)
{
    // U+DC80 and U+DCFF alone would be the bytes 80 and FF; after a high
    // surrogate, U+DC80 is the second half of U+10480.
    QString text = QStringLiteral("a");
    text += QChar(0xDC80);
    text += QChar(0xD801);
    text += QChar(0xDC80);
    text += QChar(0xDCFF);
    text += QStringLiteral("b");
    QGuiApplication::clipboard()->setText(text);
    EXPECT_EQ(TClipboard::AsText(core::TCodePage::Utf8()), "a?\xF0\x90\x92\x80?b");
}

// The same for a key whose text holds a lone surrogate: typed, it is a question
// mark, never the byte that the program's mark would stand for.
TEST(MemoSurrogatesTyped, ALoneSurrogateInAKeysTextIsNoByteOfOurs)
{
    TMemo memo(nullptr, 1000, core::TCodePage::Utf8());
    QString text;
    text += QChar(0xDC80);
    text += QChar(0xD801);
    text += QChar(0xDC80);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(&memo, &press);
    EXPECT_EQ(memo.Buffer().Text(), "?\xF0\x90\x92\x80");
}

TEST(MemoSurrogatesFind, APatternOfSuchACharacterFindsIt)
{
    TMemo memo(nullptr, core::TTextBuffer::DefaultCapacity, core::TCodePage::Utf8());
    memo.SetText("\xFF x \xF0\x9F\x92\xAF y");
    TFindDialog finder;
    finder.SetCodePage(memo.Buffer().GetCodePage());
    bool found = false;
    finder.OnFind = [&](TObject*) { found = memo.SearchText(finder.FindText(), true, false, false); };
    finder.Execute();
    auto* edit = finder.Dialog()->findChild<QLineEdit*>(QStringLiteral("findEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromUtf8("\xF0\x9F\x92\xAF"));
    auto* findNext = finder.Dialog()->findChild<QPushButton*>(QStringLiteral("findNext"));
    ASSERT_NE(findNext, nullptr);
    QTest::mouseClick(findNext, Qt::LeftButton);
    EXPECT_EQ(finder.FindText(), "\xF0\x9F\x92\xAF");
    EXPECT_TRUE(found);
    EXPECT_EQ(memo.SelStart(), 4);
    EXPECT_EQ(memo.SelLength(), 4);
    finder.CloseDialog();
}

TEST(MemoSurrogatesMessages, AMessageBoxShowsSuchACharacterInItsTextAndCaption)
{
    if (core::TCodePage::System().GetKind() != core::TCodePage::Kind::Utf8)
        GTEST_SKIP() << "the system code page is not UTF-8";
    int argc = 1;
    char name[] = "vcl_tests";
    char* argv[] = {name, nullptr};
    TApplication application(argc, argv);
    QString text, title;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible())
                continue;
            timer.stop();
            text = box->text();
            title = box->windowTitle();
            box->accept();
            return;
        }
    });
    timer.start();
    Application->MessageBox("Cannot open \"\xF0\x9F\x92\xAF\xFF.txt\"", "\xF0\xA0\x92\x80", MB_OK);
    EXPECT_EQ(text, QString::fromUtf8("Cannot open \"\xF0\x9F\x92\xAF") + Mark + QStringLiteral(".txt\""));
    EXPECT_EQ(title, QString::fromUtf8("\xF0\xA0\x92\x80"));
}

// --- The clipboard's text of every code page -----------------------------------------------------

class TSeeded {
public:
    explicit TSeeded(std::uint64_t seed) : FState(seed * 2654435761u + 1) {}
    std::uint32_t Next(std::uint32_t bound)
    {
        FState ^= FState << 13;
        FState ^= FState >> 7;
        FState ^= FState << 17;
        return static_cast<std::uint32_t>((FState >> 11) % bound);
    }

private:
    std::uint64_t FState;
};

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A text of everything the converter must keep apart: ASCII, CR LF and lone CRs
// (runs of them too), bytes beyond ASCII at random (which a double-byte set
// mostly pairs, and which are mostly no character in UTF-8), whole characters
// of the code page, and in UTF-8 characters of every length, those whose second
// surrogate lies among the marks included. A run of two-byte characters long
// enough to cross the converter's steps is put in as well.
std::string MixedText(const core::TCodePage& codePage, std::size_t size, std::uint64_t seed)
{
    TSeeded random(seed);
    const bool utf8 = codePage.GetKind() == core::TCodePage::Kind::Utf8;
    std::string text;
    std::string run;
    if (codePage.GetKind() == core::TCodePage::Kind::DoubleByte) {
        // The most frequent character of the set that takes two bytes.
        for (unsigned lead = 0x80; lead < 0x100 && run.empty(); ++lead) {
            const std::string pair{static_cast<char>(lead), static_cast<char>(0xA1)};
            if (codePage.CharLength(pair) == 2)
                run = pair;
        }
    } else if (utf8) {
        run = "\xD0\x96";
    }
    while (text.size() < size) {
        const std::uint32_t kind = random.Next(100);
        if (kind < 35) {
            text += static_cast<char>('a' + random.Next(26));
        } else if (kind < 45) {
            text += "\r\n";
        } else if (kind < 48) {
            text.append(1 + random.Next(3), '\r');
        } else if (kind < 75) {
            text += static_cast<char>(0x80 + random.Next(0x80));
        } else if (kind < 76 && !run.empty() && random.Next(8) == 0) {
            for (std::uint32_t k = 70000 / run.size(); k-- > 0;)
                text += run;
        } else if (utf8) {
            static const char32_t starts[] = {0xE9, 0x416, 0x5D0, 0x4E2D, 0x1F47F, 0x1F480, 0x1F4FF, 0x10480,
                                              0x20480, 0x1F600};
            AppendUtf8(text, starts[random.Next(std::size(starts))] + random.Next(0x20));
        } else {
            // A character of the code page, found by decoding two random bytes.
            text += static_cast<char>(0x80 + random.Next(0x80));
            text += static_cast<char>(0x40 + random.Next(0xC0));
        }
    }
    return text;
}

// The clipboard's text made the plain way: the whole text decoded at once, each
// mark standing alone replaced, then every CR LF made LF.
QString ReferenceText(std::string_view bytes, const core::TCodePage& codePage)
{
    std::u16string units;
    codePage.Decode(bytes, units);
    for (std::size_t i = 0; i < units.size(); ++i)
        if (units[i] >= 0xDC80 && units[i] <= 0xDCFF && !(i > 0 && units[i - 1] >= 0xD800 && units[i - 1] < 0xDC00))
            units[i] = 0xFFFD;
    QString text = QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

class MemoCopyCodePages : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        try {
            Page = core::TCodePage::ForName(GetParam());
        } catch (const std::exception& error) {
            GTEST_SKIP() << "iconv knows no " << GetParam() << " here: " << error.what();
        }
        QGuiApplication::clipboard()->clear();
    }
    std::shared_ptr<const core::TCodePage> Page;
};

TEST_P(MemoCopyCodePages, TextInPiecesCutAnywhereGoesOutAsTheWholeTextDecodedAtOnce)
{
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        const std::string text = MixedText(*Page, 300000, seed);
        // Pieces cut at random places, from a single byte to a few hundred
        // kilobytes, so that characters and CR LFs lie across them.
        TSeeded random(seed + 100);
        std::vector<std::string_view> pieces;
        for (std::size_t at = 0; at < text.size();) {
            const std::uint32_t kind = random.Next(4);
            const std::size_t length = kind == 0 ? 1 : kind == 1 ? 1 + random.Next(5) : 1 + random.Next(150000);
            pieces.push_back(std::string_view(text).substr(at, length));
            at += pieces.back().size();
        }
        TClipboard::SetAsText(pieces, *Page);
        const QString copied = QGuiApplication::clipboard()->text();
        const QString expected = ReferenceText(text, *Page);
        ASSERT_EQ(copied.size(), expected.size()) << "seed " << seed;
        const auto differs = std::mismatch(copied.begin(), copied.end(), expected.begin()).first;
        EXPECT_TRUE(copied == expected) << "seed " << seed << ": the first difference is at unit "
                                        << differs - copied.begin();
        // In one piece, through the form that takes a single string.
        TClipboard::SetAsText(std::string_view(text), *Page);
        EXPECT_TRUE(QGuiApplication::clipboard()->text() == expected) << "seed " << seed;
    }
}

TEST_P(MemoCopyCodePages, CopyCutAndAnEditedAreaGiveTheTextTheyShow)
{
    TMemo memo(nullptr, core::TTextBuffer::DefaultCapacity, *Page);
    memo.resize(300, 200);
    // Loaded in one, then edited in the middle, so that its blocks split.
    const std::string text = MixedText(*Page, 600000, 7);
    memo.SetText(text);
    const std::string kept = memo.Text();   // CR and LF alone are CR LF now
    memo.SetSelStart(static_cast<int>(memo.Buffer().Snap(kept.size() / 3)));
    memo.SetSelText("x\r\n");
    memo.SetSelStart(static_cast<int>(memo.Buffer().Snap(kept.size() / 3 * 2)));
    memo.SetSelText("\r\ny");
    const std::string held = memo.Text();
    const QString expected = ReferenceText(held, *Page);
    memo.SelectAll();
    memo.CopyToClipboard();
    EXPECT_TRUE(QGuiApplication::clipboard()->text() == expected);
    // A part that starts and ends inside the text.
    const auto from = memo.Buffer().Snap(held.size() / 5);
    const auto to = memo.Buffer().Snap(held.size() / 5 * 4);
    memo.SetSelStart(static_cast<int>(from));
    memo.SetSelLength(static_cast<int>(to - from));
    memo.CutToClipboard();
    const QString cut = ReferenceText(std::string_view(held).substr(from, to - from), *Page);
    EXPECT_TRUE(QGuiApplication::clipboard()->text() == cut);
    EXPECT_EQ(memo.Text(), held.substr(0, from) + held.substr(to));
}

INSTANTIATE_TEST_SUITE_P(CodePages, MemoCopyCodePages,
                         ::testing::Values("UTF-8", "CP1251", "CP1253", "SHIFT_JIS", "GBK", "BIG5", "EUC-KR"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

// --- PRIMARY and the clipboard as another program receives them, on X11 -----------------------

constexpr int Patience = 30000;

// What another program gets when it pastes: xclip's output, read while our event
// loop runs to serve the selection.
bool ReadAsAnotherProgram(const char* selection, QByteArray& bytes)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QString::fromLatin1(selection),
                 QStringLiteral("-t"), QStringLiteral("UTF8_STRING")});
    if (!xclip.waitForStarted())
        return false;
    if (!QTest::qWaitFor([&] { return xclip.state() == QProcess::NotRunning; }, Patience))
        return false;
    bytes = xclip.readAllStandardOutput();
    return xclip.exitStatus() == QProcess::NormalExit && xclip.exitCode() == 0;
}

class X11PasteSurrogates : public ::testing::TestWithParam<TSurrogateCase> {
protected:
    void SetUp() override
    {
        if (!TX11SelectionReader::Available())
            GTEST_SKIP() << "the platform " << QGuiApplication::platformName().toStdString()
                         << " is not X11 (paste-on-x.sh runs these tests in Xvfb)";
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            GTEST_SKIP() << "xclip is not installed (scripts/install-deps installs it)";
        Memo = NewMemoWindow(Window, "DejaVu Sans Mono", 600, 300);
        Window->show();
        QApplication::setActiveWindow(Window.get());
        Memo->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }
    void TearDown() override { Window.reset(); }

    std::unique_ptr<QWidget> Window;
    TMemo* Memo = nullptr;
};

TEST_P(X11PasteSurrogates, AnotherProgramReceivesEachCharacterAsItself)
{
    const TSurrogateCase& row = GetParam();
    if (Memo->Buffer().GetCodePage().GetKind() != core::TCodePage::Kind::Utf8)
        GTEST_SKIP() << "the system code page is not UTF-8";
    Memo->SetText(row.Before + row.Inserted + row.After);
    // Selecting offers PRIMARY, made into text only when another program asks.
    QTest::keyClick(Memo, Qt::Key_A, Qt::ControlModifier);
    QByteArray primary;
    ASSERT_TRUE(ReadAsAnotherProgram("primary", primary));
    EXPECT_EQ(primary, row.Shown.toUtf8());
    QTest::keyClick(Memo, Qt::Key_C, Qt::ControlModifier);
    QByteArray clipboard;
    ASSERT_TRUE(ReadAsAnotherProgram("clipboard", clipboard));
    EXPECT_EQ(clipboard, row.Shown.toUtf8());

    // Pasted from another program that holds the clipboard.
    Memo->SetText(row.Before + row.After);
    Memo->SetSelStart(static_cast<int>(row.Before.size()));
    QProcess owner;
    owner.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-i"), QStringLiteral("-selection"),
                                          QStringLiteral("clipboard"), QStringLiteral("-t"),
                                          QStringLiteral("UTF8_STRING")});
    ASSERT_TRUE(owner.waitForStarted());
    owner.write(QByteArray::fromStdString(row.Inserted));
    owner.closeWriteChannel();
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return !QGuiApplication::clipboard()->ownsClipboard() && TX11SelectionReader::HasOwner(false); },
        Patience));
    const std::string before = Memo->Text();
    QTest::keyClick(Memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Memo->Text() != before; }, Patience));
    EXPECT_EQ(Memo->Text(), row.Before + row.Inserted + row.After);
    owner.kill();
    owner.waitForFinished();
}

INSTANTIATE_TEST_SUITE_P(Rows, X11PasteSurrogates, ::testing::ValuesIn(SurrogateCases),
                         [](const ::testing::TestParamInfo<TSurrogateCase>& info) {
                             return std::string(info.param.Name);
                         });

} // namespace
