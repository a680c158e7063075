// Tests of the font dialog: how the choices made in it update the component's
// font on OK (and not at all on Cancel), what it shows when it opens, what it
// refuses, and where it is placed. The modal dialog is driven from a timer.
#include "ScreenLayouts.h"
#include "vcl/FontDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QFontInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace {

// Runs the modal font dialog without a user and compares the component's font before and after.
// Execute blocks in an event loop of its own, so a callback queued beforehand works the widgets
// from inside that loop and then ends the dialog with OK or Cancel. The table of update cases
// sends start values, choices and expected values along this path. Tests of what the dialog shows
// copy the widget state into locals within the callback and check it once Execute has returned.
template <class Widget>
Widget* Child(QDialog* dialog, const char* name)
{
    Widget* widget = dialog->findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// A failed assertion here leaves only this helper; the test goes on with the old row. The match is
// exact so that "Bold" does not pick "Bold Italic", and making an item current also tells the
// dialog through the list's signals.
void PickRow(QListWidget* list, const QString& text)
{
    const QList<QListWidgetItem*> items = list->findItems(text, Qt::MatchExactly);
    ASSERT_FALSE(items.isEmpty()) << text.toStdString();
    list->setCurrentItem(items.first());
}

void PickComboEntry(QComboBox* combo, const QString& text)
{
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    // Changing the index from code does not emit activated, and choosing the entry already shown
    // emits no change signal either, hence the explicit signal below.
    combo->setCurrentIndex(index);
    // A click on an entry ends with this signal, also for the entry already shown.
    emit combo->activated(index);
}

// Runs choices on the dialog while Execute runs, then presses OK or Cancel.
bool ExecuteWith(TFontDialog& component, const std::function<void(QDialog*)>& choices, bool ok)
{
    // Has to be queued before Execute, which blocks. The zero timer fires as soon as the dialog's
    // loop runs, and the captured references stay valid because this function does not return
    // until Execute does.
    QTimer::singleShot(0, qApp, [&] {
        QDialog* dialog = component.ActiveDialog();
        if (!dialog)
            return;
        choices(dialog);
        if (ok)
            dialog->accept();
        // Closes the dialog for Cancel, and also after an OK that was refused; without it Execute
        // would go on waiting and the test would hang. A refused OK thus comes back as false.
        if (dialog->isVisible())
            dialog->reject();
    });
    return component.Execute();
}

struct FontFields {
    std::string Name;
    // Negative values are character heights in pixels, the usual convention for logical fonts.
    int Height;
    TFontStyles Style;
    TColor Color;
    int Charset;
};

void ExpectFont(const TFont& font, const FontFields& expected)
{
    EXPECT_EQ(font.Name(), expected.Name);
    EXPECT_EQ(font.Height(), expected.Height);
    EXPECT_EQ(font.Style(), expected.Style);
    EXPECT_EQ(font.Color(), expected.Color) << std::hex << font.Color();
    EXPECT_EQ(font.Charset(), expected.Charset);
}

// The cases that pick this face need it installed on the machine that runs the tests. It must be
// defined ahead of the constants below that copy it, since objects in one source file are
// initialised in order.
const std::string Installed = "DejaVu Sans";

struct UpdateCase {
    const char* Description;
    FontFields Start;
    std::function<void(QDialog*)> Choices;
    bool Ok;
    FontFields Expected;
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.Description; }

// The font of a new component, which the refusal test relies on as well. The height stands for 8
// points at 96 dots per inch: 8 * 96 / 72 = 10.67, rounded to 11 and stored as -11.
const FontFields Default{"MS Sans Serif", -11, 0, clWindowText, DEFAULT_CHARSET};
const FontFields InstalledDefault{Installed, -11, 0, clWindowText, DEFAULT_CHARSET};

class FontDialogUpdateTest : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(FontDialogUpdateTest, UpdatesTheFontByTheChoices)
{
    const UpdateCase& c = GetParam();
    TFontDialog component;
    // The same font object is filled before the dialog runs and checked after it, so OK has to
    // update it in place.
    TFont* font = component.Font();
    font->SetName(c.Start.Name);
    font->SetHeight(c.Start.Height);
    font->SetStyle(c.Start.Style);
    font->SetColor(c.Start.Color);
    font->SetCharset(c.Start.Charset);

    const bool result = ExecuteWith(component, c.Choices, c.Ok);

    // Also catches an OK that the dialog refused, since that makes Execute return false.
    EXPECT_EQ(result, c.Ok);
    ExpectFont(*font, c.Expected);
}

// Expected heights follow from points * 96 / 72: 12 gives 16, 10.5 gives 14 and 100 gives 133.3,
// stored as -16, -14 and -133. Colour and character set change only when a choice calls for it:
// clWindowText is shown as Black but stays clWindowText until Black is picked, and DEFAULT_CHARSET
// stays until a face or a script is chosen.
INSTANTIATE_TEST_SUITE_P(FontDialog, FontDialogUpdateTest, ::testing::Values(
    UpdateCase{"cancel after choices changes nothing", Default,
        [](QDialog* d) {
            // Changes face, style, size, an effect and the colour, so that a Cancel letting even
            // one of them through is noticed.
            PickRow(Child<QListWidget>(d, "faceList"), QString::fromStdString(Installed));
            PickRow(Child<QListWidget>(d, "styleList"), "Bold Italic");
            PickRow(Child<QListWidget>(d, "sizeList"), "20");
            Child<QCheckBox>(d, "underline")->setChecked(true);
            PickComboEntry(Child<QComboBox>(d, "colorCombo"), "Red");
        },
        false, Default},
    UpdateCase{"ok without choices keeps the font, its colour and its set", Default,
        [](QDialog*) {}, true, Default},
    UpdateCase{"a changed face takes the set of the script shown", Default,
        [](QDialog* d) { PickRow(Child<QListWidget>(d, "faceList"), QString::fromStdString(Installed)); },
        true, {Installed, -11, 0, clWindowText, ANSI_CHARSET}},
    UpdateCase{"a face typed in the field counts as a change", Default,
        [](QDialog* d) { Child<QLineEdit>(d, "faceEdit")->setText(QString::fromStdString(Installed)); },
        true, {Installed, -11, 0, clWindowText, ANSI_CHARSET}},
    UpdateCase{"a face typed in any case is spelt as installed", Default,
        [](QDialog* d) { Child<QLineEdit>(d, "faceEdit")->setText("dejavu SANS"); },
        true, {Installed, -11, 0, clWindowText, ANSI_CHARSET}},
    UpdateCase{"a picked script sets the set", InstalledDefault,
        [](QDialog* d) { PickComboEntry(Child<QComboBox>(d, "scriptCombo"), "Cyrillic"); },
        true, {Installed, -11, 0, clWindowText, RUSSIAN_CHARSET}},
    UpdateCase{"an untouched script keeps a set the face does not show", InstalledDefault,
        [](QDialog* d) { PickRow(Child<QListWidget>(d, "styleList"), "Bold"); },
        true, {Installed, -11, fsBold, clWindowText, DEFAULT_CHARSET}},
    UpdateCase{"a picked colour is stored", Default,
        [](QDialog* d) { PickComboEntry(Child<QComboBox>(d, "colorCombo"), "Teal"); },
        true, {"MS Sans Serif", -11, 0, clTeal, DEFAULT_CHARSET}},
    UpdateCase{"picking the colour already shown stores it", Default,
        [](QDialog* d) { PickComboEntry(Child<QComboBox>(d, "colorCombo"), "Black"); },
        true, {"MS Sans Serif", -11, 0, clBlack, DEFAULT_CHARSET}},
    UpdateCase{"bold from the style list", Default,
        [](QDialog* d) { PickRow(Child<QListWidget>(d, "styleList"), "Bold"); },
        true, {"MS Sans Serif", -11, fsBold, clWindowText, DEFAULT_CHARSET}},
    UpdateCase{"italic from the style list", Default,
        [](QDialog* d) { PickRow(Child<QListWidget>(d, "styleList"), "Italic"); },
        true, {"MS Sans Serif", -11, fsItalic, clWindowText, DEFAULT_CHARSET}},
    UpdateCase{"regular clears bold and italic", {"MS Sans Serif", -11, fsBold | fsItalic, clWindowText, 1},
        [](QDialog* d) { PickRow(Child<QListWidget>(d, "styleList"), "Regular"); },
        true, Default},
    UpdateCase{"effects as ticked", {"MS Sans Serif", -11, fsUnderline, clWindowText, 1},
        [](QDialog* d) {
            // The start font is underlined only. The list row sets bold and italic together, while
            // the two boxes change underline and strikeout separately, so the expected style has
            // three bits and no underline.
            PickRow(Child<QListWidget>(d, "styleList"), "Bold Italic");
            Child<QCheckBox>(d, "underline")->setChecked(false);
            Child<QCheckBox>(d, "strikeout")->setChecked(true);
        },
        true, {"MS Sans Serif", -11, fsBold | fsItalic | fsStrikeOut, clWindowText, 1}},
    UpdateCase{"size 12 from the list", Default,
        [](QDialog* d) { PickRow(Child<QListWidget>(d, "sizeList"), "12"); },
        true, {"MS Sans Serif", -16, 0, clWindowText, DEFAULT_CHARSET}},
    UpdateCase{"size 8 typed", {"MS Sans Serif", -16, 0, clWindowText, 1},
        [](QDialog* d) { Child<QLineEdit>(d, "sizeEdit")->setText("8"); },
        true, Default},
    UpdateCase{"a size off the list is taken", Default,
        [](QDialog* d) { Child<QLineEdit>(d, "sizeEdit")->setText("100"); },
        true, {"MS Sans Serif", -133, 0, clWindowText, DEFAULT_CHARSET}},
    UpdateCase{"a fractional size is taken", Default,
        [](QDialog* d) { Child<QLineEdit>(d, "sizeEdit")->setText("10.5"); },
        true, {"MS Sans Serif", -14, 0, clWindowText, DEFAULT_CHARSET}}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "size 12 from
        // the list" becomes "size_12_from_the_list". Descriptions must still differ after the
        // replacement, as duplicate names are rejected.
        std::string name = info.param.Description;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(FontDialog, OpensShowingItsOwnFontEvenAFaceThatIsNotInstalled)
{
    TFontDialog component;
    QString face, size, style, current;
    // Starts as true so that the check for no selection fails if the callback never ran.
    bool faceSelected = true;
    ExecuteWith(component, [&](QDialog* d) {
        face = Child<QLineEdit>(d, "faceEdit")->text();
        auto* faces = Child<QListWidget>(d, "faceList");
        faceSelected = !faces->selectedItems().isEmpty();
        // The current item and the selection are separate states of a list, so both are recorded.
        current = faces->currentItem() ? faces->currentItem()->text() : QString();
        size = Child<QLineEdit>(d, "sizeEdit")->text();
        style = Child<QListWidget>(d, "styleList")->currentItem()->text();
    }, false);
    EXPECT_EQ(face, QStringLiteral("MS Sans Serif"));
    // The list's current item, for a screen reader, is the family drawn in its
    // place; nothing is selected.
    EXPECT_FALSE(faceSelected);
    // QFontInfo names the family that Qt really uses in place of the requested one, so the
    // expectation follows whatever fonts the machine has.
    EXPECT_EQ(current, QFontInfo(QFont(QStringLiteral("MS Sans Serif"))).family());
    // The height of -11 is shown in points: 11 * 72 / 96 = 8.25, displayed as 8.
    EXPECT_EQ(size, QStringLiteral("8"));
    EXPECT_EQ(style, QStringLiteral("Regular"));
}

// Its lists are named by their labels, and OK without a choice keeps the face
// that is not installed even though the list's current item is another.
TEST(FontDialog, ListsAreNamedByTheirLabelsAndOkKeepsAFaceThatIsNotInstalled)
{
    TFontDialog component;
    QStringList names;
    ASSERT_TRUE(ExecuteWith(component, [&](QDialog* d) {
        for (const char* list : {"faceList", "styleList", "sizeList"})
            names << Child<QListWidget>(d, list)->accessibleName();
    }, true));
    EXPECT_EQ(names, QStringList({QStringLiteral("Font"), QStringLiteral("Font style"), QStringLiteral("Size")}));
    // The list has another family as its current item, so OK must not take the face from there
    // unless the user chose it.
    EXPECT_EQ(component.Font()->Name(), "MS Sans Serif");
}

TEST(FontDialog, ReopensWithTheFontLastAccepted)
{
    TFontDialog component;
    // The first run stores the choices with OK; the second only reads what is shown and cancels.
    ExecuteWith(component, [](QDialog* d) {
        PickRow(Child<QListWidget>(d, "faceList"), QString::fromStdString(Installed));
        PickRow(Child<QListWidget>(d, "styleList"), "Bold");
        PickRow(Child<QListWidget>(d, "sizeList"), "14");
        Child<QCheckBox>(d, "underline")->setChecked(true);
        PickComboEntry(Child<QComboBox>(d, "colorCombo"), "Maroon");
        PickComboEntry(Child<QComboBox>(d, "scriptCombo"), "Greek");
    }, true);

    struct Shown {
        QString Face, Style, Size, Color, Script, SampleText, SampleFamily;
        bool Underline = false;
    } shown;
    ExecuteWith(component, [&](QDialog* d) {
        shown.Face = Child<QLineEdit>(d, "faceEdit")->text();
        shown.Style = Child<QListWidget>(d, "styleList")->currentItem()->text();
        shown.Size = Child<QLineEdit>(d, "sizeEdit")->text();
        shown.Underline = Child<QCheckBox>(d, "underline")->isChecked();
        shown.Color = Child<QComboBox>(d, "colorCombo")->currentText();
        shown.Script = Child<QComboBox>(d, "scriptCombo")->currentText();
        shown.SampleText = Child<QLabel>(d, "sample")->text();
        shown.SampleFamily = Child<QLabel>(d, "sample")->font().family();
    }, false);

    EXPECT_EQ(shown.Face, QString::fromStdString(Installed));
    EXPECT_EQ(shown.Style, QStringLiteral("Bold"));
    EXPECT_EQ(shown.Size, QStringLiteral("14"));
    EXPECT_TRUE(shown.Underline);
    EXPECT_EQ(shown.Color, QStringLiteral("Maroon"));
    EXPECT_EQ(shown.Script, QStringLiteral("Greek"));
    EXPECT_EQ(shown.SampleText, QStringLiteral("AaBbYyZz"));
    // The sample has to be drawn in the chosen face, not just be accompanied by its name.
    EXPECT_EQ(shown.SampleFamily, QString::fromStdString(Installed));
    // Checked after the cancelled second run, so it also proves that reopening changed nothing.
    // Size 14 gives 14 * 96 / 72 = 18.67, hence -19.
    ExpectFont(*component.Font(), {Installed, -19, fsBold | fsUnderline, clMaroon, GREEK_CHARSET});
}

TEST(FontDialog, OffersTheSixteenStandardColours)
{
    TFontDialog component;
    QStringList colours;
    ExecuteWith(component, [&](QDialog* d) {
        auto* combo = Child<QComboBox>(d, "colorCombo");
        for (int i = 0; i < combo->count(); ++i)
            colours << combo->itemText(i);
    }, false);
    // Comparing one joined string checks the names, their order and their number together.
    EXPECT_EQ(colours.join(QLatin1Char(' ')),
              QStringLiteral("Black Maroon Green Olive Navy Purple Teal Gray Silver Red Lime "
                             "Yellow Blue Fuchsia Aqua White"));
}

TEST(FontDialog, RefusesAFaceOrSizeItCannotTakeAndStaysOpen)
{
    struct Case {
        const char* Field;
        const char* Typed;
    };
    // The sizes cover zero, a negative number, text, an empty field and a number far too large.
    // The faces are refused because they were typed; the face that a new component starts with may
    // be missing from the machine and is still accepted when left alone.
    for (const Case c : {Case{"sizeEdit", "0"}, Case{"sizeEdit", "-3"}, Case{"sizeEdit", "abc"},
                         Case{"sizeEdit", ""}, Case{"sizeEdit", "1e300"},
                         Case{"faceEdit", "No Such Face Anywhere"}, Case{"faceEdit", ""}}) {
        SCOPED_TRACE(std::string(c.Field) + " '" + c.Typed + "'");
        TFontDialog component;
        QStringList boxes;
        bool openAfterOk = false;
        ExecuteWith(component, [&](QDialog* d) {
            Child<QLineEdit>(d, c.Field)->setText(QString::fromLatin1(c.Typed));
            // Queued before accept() because the message box blocks inside that call; the timer
            // fires in the box's own loop, notes the text and closes it so that accept() can
            // return.
            QTimer::singleShot(0, qApp, [&] {
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) {
                        boxes << box->text();
                        box->reject();
                    }
            });
            d->accept();
            // Read before the callback ends, because ExecuteWith then rejects the dialog that is
            // still open.
            openAfterOk = d->isVisible();
        }, false);
        EXPECT_EQ(boxes.size(), 1);
        EXPECT_TRUE(openAfterOk);
        ExpectFont(*component.Font(), Default);
    }
}

TEST(FontDialog, TheShownDialogStandsWhereThePlacementRulePutsIt)
{
    SKIP_UNLESS_KNOWN_SCREEN_LAYOUT(layout);
    for (const screens::TMonitor& monitor : layout->Monitors) {
        const std::unique_ptr<QWidget> owner = screens::ActiveWindowOn(monitor.Geometry);
        ASSERT_NE(owner, nullptr) << "the owner window did not become active";
        TFontDialog component;
        // Stays invalid unless the callback found the dialog visible, which the assertion below
        // tells apart from a wrong position.
        QRect shown;
        ExecuteWith(component, [&](QDialog* d) {
            if (d->isVisible())
                shown = d->frameGeometry();
        }, false);
        ASSERT_TRUE(shown.isValid()) << "the dialog was not shown";
        EXPECT_EQ(shown.topLeft(), screens::RulePlace(monitor.Geometry, shown.size()))
            << layout->Name << ", monitor at " << monitor.Geometry.x() << "," << monitor.Geometry.y();
    }
}

} // namespace
