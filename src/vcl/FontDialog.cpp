// The font dialog: face, style and size lists, the effects (strikeout, underline,
// colour), the script, and a sample. It opens showing the component's own font
// and, on OK, updates that font by what the user actually chose: the character set
// and the colour change only when the user asked for a change.
#include "vcl/FontDialog.h"

#include "vcl/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QFontInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// Pairs a colour value with the name the combo shows. The combo holds only the swatch and the
// name, so the value is read back from the table by index.
struct TNamedColor {
    TColor Color;
    const char* Name;
};

// The position in this array is the index in the colour combo: BuildWidgets adds the entries in
// this order, and Load, Result and UpdateSample translate between index and colour by it. Filling
// the combo from anything else would make Result return the wrong colour.
constexpr std::array<TNamedColor, 16> StandardColors{{
    {clBlack, "Black"},   {clMaroon, "Maroon"}, {clGreen, "Green"},   {clOlive, "Olive"},
    {clNavy, "Navy"},     {clPurple, "Purple"}, {clTeal, "Teal"},     {clGray, "Gray"},
    {clSilver, "Silver"}, {clRed, "Red"},       {clLime, "Lime"},     {clYellow, "Yellow"},
    {clBlue, "Blue"},     {clFuchsia, "Fuchsia"}, {clAqua, "Aqua"},   {clWhite, "White"},
}};

// Point sizes offered as shortcuts. The field beside the list also takes sizes that are not here,
// such as 13 or 10.5.
constexpr std::array<int, 16> StandardSizes{8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

// One entry of the script combo: the name is shown, and the character set travels with it as the
// item's data.
struct TScript {
    int Charset;
    const char* Name;
};

// The scripts a writing system offers, each with the character set it selects.
// Latin faces cover the Latin-based sets too.
std::vector<TScript> ScriptsOf(QFontDatabase::WritingSystem system)
{
    switch (system) {
    case QFontDatabase::Latin:
        return {{ANSI_CHARSET, "Western"}, {EASTEUROPE_CHARSET, "Central European"},
                {TURKISH_CHARSET, "Turkish"}, {BALTIC_CHARSET, "Baltic"}};
    case QFontDatabase::Cyrillic: return {{RUSSIAN_CHARSET, "Cyrillic"}};
    case QFontDatabase::Greek: return {{GREEK_CHARSET, "Greek"}};
    case QFontDatabase::Hebrew: return {{HEBREW_CHARSET, "Hebrew"}};
    case QFontDatabase::Arabic: return {{ARABIC_CHARSET, "Arabic"}};
    case QFontDatabase::Thai: return {{THAI_CHARSET, "Thai"}};
    case QFontDatabase::Vietnamese: return {{VIETNAMESE_CHARSET, "Vietnamese"}};
    case QFontDatabase::SimplifiedChinese: return {{GB2312_CHARSET, "Simplified Chinese"}};
    case QFontDatabase::TraditionalChinese: return {{CHINESEBIG5_CHARSET, "Traditional Chinese"}};
    case QFontDatabase::Japanese: return {{SHIFTJIS_CHARSET, "Japanese"}};
    case QFontDatabase::Korean: return {{HANGEUL_CHARSET, "Korean"}};
    case QFontDatabase::Symbol: return {{SYMBOL_CHARSET, "Symbol"}};
    // A writing system without a character set here adds nothing to the combo; FillScripts copes
    // with a face that ends up with no scripts.
    default: return {};
    }
}

// The name of a character set for a face that does not list it itself.
const char* CharsetName(int charset)
{
    // Searches ScriptsOf backwards, from character set to name, so a script added there is found
    // here too. The names are string literals, so the returned pointer outlives the temporary
    // vectors.
    for (int system = QFontDatabase::Any; system < QFontDatabase::WritingSystemsCount; ++system)
        for (const TScript& script : ScriptsOf(static_cast<QFontDatabase::WritingSystem>(system)))
            if (script.Charset == charset)
                return script.Name;
    // ScriptsOf yields this set for no writing system, so it needs a name of its own.
    if (charset == OEM_CHARSET)
        return "OEM/DOS";
    // Reached for DEFAULT_CHARSET and for every number the table does not hold; the result is
    // never null.
    return "Default";
}

QIcon Swatch(TColor color)
{
    QPixmap pixmap(24, 12);
    pixmap.fill(ColorToQColor(color, QPalette()));
    return QIcon(pixmap);
}

// The nearest of the standard colours to a colour as it is painted now.
int NearestStandardColor(const QColor& color)
{
    // The starting value is always replaced: the largest possible distance is 3 * 255 * 255 =
    // 195075, far below LONG_MAX. The result is therefore a valid index into StandardColors.
    int best = 0;
    long bestDistance = LONG_MAX;
    for (int i = 0; i < static_cast<int>(StandardColors.size()); ++i) {
        const QColor entry = ColorToQColor(StandardColors[i].Color, QPalette());
        const long dr = entry.red() - color.red();
        const long dg = entry.green() - color.green();
        const long db = entry.blue() - color.blue();
        // Squared distance over the three channels: differences of 10, 0 and -20 give 100 + 0 +
        // 400 = 500. The root is not needed, as only the order of the distances matters.
        const long distance = dr * dr + dg * dg + db * db;
        // Strictly less, so of two equally near colours the earlier entry wins.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// Row numbers of the style list. They must stay in the order in which BuildWidgets adds the four
// names, since Load selects a row by them and ChosenStyle reads it back.
enum StyleRow { RowRegular, RowItalic, RowBold, RowBoldItalic };

// A typed size: any positive number of points, decimals allowed, whose height in
// pixels still fits the font's height. Returns 0 for anything else.
int HeightFromSizeText(const QString& text)
{
    QString number = text.trimmed();
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double points = number.toDouble(&ok);
    // Written as a negated comparison so that NaN is refused along with zero and negative numbers.
    if (!ok || !(points > 0))
        return 0;
    // Points at 96 pixels per inch, rounded half up, at least one pixel.
    const double pixels = std::floor(points * 96.0 / 72.0 + 0.5);
    // Tested before the cast, because converting a double beyond the range of int is undefined. An
    // infinite value ends here too.
    if (pixels > static_cast<double>(INT_MAX))
        return 0;
    // The height is negative, as for a font measured by its characters rather than its line. 8
    // points give 10.67 pixels, rounded to 11, so -11; 0.2 points round to 0 and are raised to 1,
    // so -1. A valid size thus never yields 0, which leaves 0 free to mean a refused text.
    return -std::max(1, static_cast<int>(pixels));
}

} // namespace

// The window behind TFontDialog. Fields, lists and the sample follow each other through signals,
// while two flags record whether the user touched the colour or the script. Nothing reaches the
// component from here: Execute fetches the outcome through Result.
class TFontDialogWindow : public QDialog {
public:
    TFontDialogWindow(const TFont& font, QWidget* parent) : QDialog(parent), FFont(font)
    {
        // The window's copy must not carry a change handler, so that work on it notifies nobody.
        FFont.OnChange = nullptr;
        // Set before Load, which shows this face and passes it to FillScripts, where it is
        // compared again.
        FOpenedFace = QString::fromStdString(font.Name());
        setWindowTitle(QStringLiteral("Font"));
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                       | Qt::WindowCloseButtonHint);
        // The widgets must exist and be connected before Load fills them; Load then holds the
        // handlers off with FLoading.
        BuildWidgets();
        Load();
    }

    // The component's font updated by the choice, as the rules say.
    TFont Result() const
    {
        // Starting from the opened font keeps what is not set below. A font in clWindowText, for
        // example, keeps that system colour unless a colour is picked, although the combo can only
        // show a standard one.
        TFont result = FFont;
        result.SetName(ChosenFace().toStdString());
        // accept() has already refused any text for which this returns 0.
        result.SetHeight(HeightFromSizeText(FSizeEdit->text()));
        result.SetStyle(ChosenStyle());
        // A new face may not offer the old character set, so a change of face takes the one shown
        // in the combo even if the user never touched it.
        if (FScriptPicked || FaceChanged())
            result.SetCharset(SelectedCharset());
        // The index is -1 when the combo has no current entry, which must not reach the array.
        if (FColorPicked && FColorCombo->currentIndex() >= 0)
            result.SetColor(StandardColors[FColorCombo->currentIndex()].Color);
        return result;
    }

    // The OK button arrives here because accept is virtual. A refused entry returns before
    // QDialog::accept, so the dialog stays open with the focus on the field to correct.
    void accept() override
    {
        // The blank field is tested on its own: FaceKnown would accept it if the component's font
        // had an empty name.
        if (FFaceEdit->text().trimmed().isEmpty() || !FaceKnown(FFaceEdit->text().trimmed())) {
            QMessageBox::warning(this, windowTitle(),
                QStringLiteral("There is no font with that name.\nChoose a font from the list of fonts."));
            FFaceEdit->setFocus();
            return;
        }
        if (HeightFromSizeText(FSizeEdit->text()) == 0) {
            QMessageBox::warning(this, windowTitle(), QStringLiteral("Size must be a positive number."));
            FSizeEdit->setFocus();
            return;
        }
        QDialog::accept();
    }

private:
    // Creates and fills the widgets first and connects the signals last. FLoading is still false
    // here, and adding the first colour already moves the combo's index, so an earlier connection
    // would record a colour pick that the user never made.
    void BuildWidgets()
    {
        auto* faceLabel = new QLabel(QStringLiteral("&Font:"), this);
        FFaceEdit = NewChild<QLineEdit>("faceEdit");
        faceLabel->setBuddy(FFaceEdit);
        FFaceList = NewChild<QListWidget>("faceList");
        FFaceList->addItems(QFontDatabase::families());
        // A screen reader names each list by its label, as the field above it.
        FFaceList->setAccessibleName(QStringLiteral("Font"));

        auto* styleLabel = new QLabel(QStringLiteral("Font st&yle:"), this);
        FStyleList = NewChild<QListWidget>("styleList");
        // In the order of StyleRow.
        FStyleList->addItems({QStringLiteral("Regular"), QStringLiteral("Italic"),
                              QStringLiteral("Bold"), QStringLiteral("Bold Italic")});
        styleLabel->setBuddy(FStyleList);
        FStyleList->setAccessibleName(QStringLiteral("Font style"));

        auto* sizeLabel = new QLabel(QStringLiteral("&Size:"), this);
        FSizeEdit = NewChild<QLineEdit>("sizeEdit");
        sizeLabel->setBuddy(FSizeEdit);
        FSizeList = NewChild<QListWidget>("sizeList");
        FSizeList->setAccessibleName(QStringLiteral("Size"));
        for (int size : StandardSizes)
            FSizeList->addItem(QString::number(size));

        auto* effects = new QGroupBox(QStringLiteral("Effects"), this);
        FStrikeout = NewChild<QCheckBox>("strikeout", effects);
        FStrikeout->setText(QStringLiteral("Stri&keout"));
        FUnderline = NewChild<QCheckBox>("underline", effects);
        FUnderline->setText(QStringLiteral("&Underline"));
        auto* colorLabel = new QLabel(QStringLiteral("&Color:"), effects);
        FColorCombo = NewChild<QComboBox>("colorCombo", effects);
        for (const TNamedColor& entry : StandardColors)
            FColorCombo->addItem(Swatch(entry.Color), QString::fromLatin1(entry.Name));
        colorLabel->setBuddy(FColorCombo);
        auto* effectsLayout = new QVBoxLayout(effects);
        effectsLayout->addWidget(FStrikeout);
        effectsLayout->addWidget(FUnderline);
        effectsLayout->addWidget(colorLabel);
        effectsLayout->addWidget(FColorCombo);
        effectsLayout->addStretch();

        auto* sampleBox = new QGroupBox(QStringLiteral("Sample"), this);
        FSample = NewChild<QLabel>("sample", sampleBox);
        FSample->setText(QStringLiteral("AaBbYyZz"));
        FSample->setAlignment(Qt::AlignCenter);
        FSample->setMinimumSize(180, 60);
        auto* sampleLayout = new QVBoxLayout(sampleBox);
        sampleLayout->addWidget(FSample);

        auto* scriptLabel = new QLabel(QStringLiteral("Sc&ript:"), this);
        FScriptCombo = NewChild<QComboBox>("scriptCombo");
        scriptLabel->setBuddy(FScriptCombo);

        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel,
                                             Qt::Vertical, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

        auto* layout = new QGridLayout(this);
        layout->addWidget(faceLabel, 0, 0);
        layout->addWidget(styleLabel, 0, 1);
        layout->addWidget(sizeLabel, 0, 2);
        // The buttons span rows 1 to 3 of the last column, beside the lists and the effects.
        layout->addWidget(buttons, 1, 3, 3, 1, Qt::AlignTop);
        layout->addWidget(FFaceEdit, 1, 0);
        layout->addWidget(FStyleList, 1, 1, 2, 1);
        layout->addWidget(FSizeEdit, 1, 2);
        layout->addWidget(FFaceList, 2, 0);
        layout->addWidget(FSizeList, 2, 2);
        layout->addWidget(effects, 3, 0, 2, 1);
        layout->addWidget(sampleBox, 3, 1, 1, 2);
        auto* scriptRow = new QVBoxLayout;
        scriptRow->addWidget(scriptLabel);
        scriptRow->addWidget(FScriptCombo);
        layout->addLayout(scriptRow, 4, 1, 1, 2);
        FFaceList->setMinimumWidth(180);
        FStyleList->setMaximumWidth(140);
        FSizeList->setMaximumWidth(70);
        FSizeEdit->setMaximumWidth(70);

        // A pick in the list only writes the field; the field's own handler then refreshes the
        // scripts and the sample. An empty text means the list lost its current item and must not
        // wipe what the user typed.
        connect(FFaceList, &QListWidget::currentTextChanged, this, [this](const QString& face) {
            if (FLoading || face.isEmpty())
                return;
            FFaceEdit->setText(face);
        });
        // Runs for each typed character as well as for a pick in the list. SelectFaceInList raises
        // FLoading while it moves the list, so the list does not write back into the field and
        // disturb the typing.
        connect(FFaceEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (FLoading)
                return;
            SelectFaceInList(text.trimmed());
            FillScripts(text.trimmed());
            UpdateSample();
        });
        // No FLoading test is needed in this handler or those of the check boxes, since
        // UpdateSample makes it itself.
        connect(FStyleList, &QListWidget::currentRowChanged, this, [this] { UpdateSample(); });
        // Works as the face list does: the pick goes through the field, and a cleared selection is
        // ignored so that a typed 13 stays in place.
        connect(FSizeList, &QListWidget::currentTextChanged, this, [this](const QString& size) {
            if (FLoading || size.isEmpty())
                return;
            FSizeEdit->setText(size);
        });
        connect(FSizeEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (FLoading)
                return;
            SelectSizeInList(text.trimmed());
            UpdateSample();
        });
        connect(FStrikeout, &QCheckBox::toggled, this, [this] { UpdateSample(); });
        connect(FUnderline, &QCheckBox::toggled, this, [this] { UpdateSample(); });
        // Both signals count as a pick: picking the entry already shown changes no
        // index, and a change of index made by the user emits no activation first.
        auto colorPicked = [this] {
            if (!FLoading) {
                FColorPicked = true;
                UpdateSample();
            }
        };
        connect(FColorCombo, &QComboBox::activated, this, colorPicked);
        connect(FColorCombo, &QComboBox::currentIndexChanged, this, colorPicked);
        // FLoading alone is not enough here. Typing a face refills this combo while FLoading is
        // false, and the index changes of that refill would otherwise count as the user's pick.
        auto scriptPicked = [this] {
            if (!FLoading && !FFillingScripts)
                FScriptPicked = true;
        };
        connect(FScriptCombo, &QComboBox::activated, this, scriptPicked);
        connect(FScriptCombo, &QComboBox::currentIndexChanged, this, scriptPicked);
    }

    template <class Widget>
    Widget* NewChild(const char* name, QWidget* parent = nullptr)
    {
        // The Qt parent owns the widget and deletes it, so the members below are plain pointers.
        // The object name lets the widget be found with findChild.
        auto* widget = new Widget(parent ? parent : this);
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    }

    // Shows the component's font; a system colour shows as its nearest entry.
    void Load()
    {
        // While this is set the handlers do nothing, so showing the font records no pick of colour
        // or script. The steps they would have taken, selecting in the lists and filling the
        // scripts, are called by hand below.
        FLoading = true;
        FFaceEdit->setText(FOpenedFace);
        SelectFaceInList(FOpenedFace);
        const TFontStyles style = FFont.Style();
        const bool bold = (style & fsBold) != 0;
        const bool italic = (style & fsItalic) != 0;
        FStyleList->setCurrentRow(bold ? (italic ? RowBoldItalic : RowBold)
                                       : (italic ? RowItalic : RowRegular));
        FSizeEdit->setText(QString::number(FFont.Size()));
        SelectSizeInList(FSizeEdit->text());
        FStrikeout->setChecked((style & fsStrikeOut) != 0);
        FUnderline->setChecked((style & fsUnderline) != 0);
        FColorCombo->setCurrentIndex(NearestStandardColor(ColorToQColor(FFont.Color(), palette())));
        // The combo is still empty at this point, so FillScripts starts from the font's own
        // character set.
        FillScripts(FOpenedFace);
        // Must come before UpdateSample, which returns at once while the flag is set.
        FLoading = false;
        UpdateSample();
    }

    void SelectFaceInList(const QString& face)
    {
        // The old value is kept and put back at the end instead of false. Load calls this with the
        // flag already set, and clearing it here would let the handlers run for the rest of Load.
        const bool wasLoading = std::exchange(FLoading, true);
        // MatchFixedString compares the whole name without regard to case, so "arial" finds
        // "Arial" but "Ari" does not.
        const QList<QListWidgetItem*> matches = FFaceList->findItems(face, Qt::MatchFixedString);
        if (!matches.isEmpty()) {
            FFaceList->setCurrentItem(matches.first());
            FFaceList->scrollToItem(matches.first());
        } else {
            // A face that is not installed is still shown in the field. The
            // list's current item is the family drawn in its place, not selected,
            // so that a screen reader has an item to announce while the face
            // stays as it is until the user picks another; without one the list
            // scrolls to where the face would stand.
            FFaceList->setCurrentItem(nullptr);
            // QFontInfo tells which family Qt really uses for the requested face.
            const QList<QListWidgetItem*> drawn =
                FFaceList->findItems(QFontInfo(QFont(face)).family(), Qt::MatchFixedString);
            const QList<QListWidgetItem*> near = FFaceList->findItems(face, Qt::MatchStartsWith);
            if (!drawn.isEmpty()) {
                // NoUpdate moves the current item without selecting it. The list still reports a
                // new current text, and only FLoading keeps that from overwriting the face in the
                // field.
                FFaceList->selectionModel()->setCurrentIndex(FFaceList->indexFromItem(drawn.first()),
                                                             QItemSelectionModel::NoUpdate);
                FFaceList->scrollToItem(drawn.first());
            } else if (!near.isEmpty()) {
                FFaceList->scrollToItem(near.first());
            }
        }
        FLoading = wasLoading;
    }

    void SelectSizeInList(const QString& size)
    {
        const bool wasLoading = std::exchange(FLoading, true);
        // Compares text, not numbers: "12" selects an entry, while "12.0" and "13" clear the
        // selection.
        const QList<QListWidgetItem*> matches = FSizeList->findItems(size, Qt::MatchExactly);
        FSizeList->setCurrentItem(matches.isEmpty() ? nullptr : matches.first());
        FLoading = wasLoading;
    }

    // The face in the field, spelt as installed when it is installed: face names
    // are compared without regard to case.
    QString ChosenFace() const
    {
        const QString face = FFaceEdit->text().trimmed();
        const QList<QListWidgetItem*> matches = FFaceList->findItems(face, Qt::MatchFixedString);
        if (!matches.isEmpty())
            return matches.first()->text();
        // The face the dialog opened with may not be installed. Typed again in other letter case,
        // it still comes back in its original spelling.
        return face.compare(FOpenedFace, Qt::CaseInsensitive) == 0 ? FOpenedFace : face;
    }

    bool FaceKnown(const QString& face) const
    {
        // The opened face counts as known even when it is not installed, so a user can change only
        // the size, say, and press OK.
        return face.compare(FOpenedFace, Qt::CaseInsensitive) == 0
            || !FFaceList->findItems(face, Qt::MatchFixedString).isEmpty();
    }

    // Bold above the regular weight, italic, underline and strikeout as chosen.
    TFontStyles ChosenStyle() const
    {
        TFontStyles style = 0;
        // With no current row this is -1, which matches neither test and leaves the weight and
        // slant regular.
        const int row = FStyleList->currentRow();
        if (row == RowBold || row == RowBoldItalic)
            style |= fsBold;
        if (row == RowItalic || row == RowBoldItalic)
            style |= fsItalic;
        if (FUnderline->isChecked())
            style |= fsUnderline;
        if (FStrikeout->isChecked())
            style |= fsStrikeOut;
        return style;
    }

    bool FaceChanged() const
    {
        // Letter case and outer spaces make no change: "arial " for an opened "Arial" leaves the
        // character set alone in Result.
        return FFaceEdit->text().trimmed().compare(FOpenedFace, Qt::CaseInsensitive) != 0;
    }

    // The scripts of a face; the selection keeps the character set chosen so far
    // where the new face offers it.
    void FillScripts(const QString& face)
    {
        // Read before clear() below, which would lose the selection. The combo is empty only on
        // the first call, from Load, because each fill leaves at least one entry.
        const int keep = FScriptCombo->count() > 0 ? SelectedCharset() : FFont.Charset();
        FFillingScripts = true;
        FScriptCombo->clear();
        std::vector<int> charsets;
        // Adds a character set once, under the first name given. This matters for the font's own
        // set below, which the face may already have listed.
        auto add = [&](int charset, const char* name) {
            for (int known : charsets)
                if (known == charset)
                    return;
            charsets.push_back(charset);
            FScriptCombo->addItem(QString::fromLatin1(name), charset);
        };
        for (QFontDatabase::WritingSystem system : QFontDatabase::writingSystems(face))
            for (const TScript& script : ScriptsOf(system))
                add(script.Charset, script.Name);
        // The opened face also lists the character set its font has now, even if Qt does not
        // report it for the face; an OEM_CHARSET font gets an "OEM/DOS" entry. DEFAULT_CHARSET is
        // left out, as it names no script.
        if (face.compare(FOpenedFace, Qt::CaseInsensitive) == 0
            && FFont.Charset() != DEFAULT_CHARSET)
            add(FFont.Charset(), CharsetName(FFont.Charset()));
        // A face that Qt does not know reports no writing systems, so this entry keeps the combo
        // from being empty.
        if (charsets.empty())
            add(DEFAULT_CHARSET, CharsetName(DEFAULT_CHARSET));
        const int index = FScriptCombo->findData(keep);
        // Falls back to the first entry when the set is not offered. A DEFAULT_CHARSET font in a
        // Latin face thus shows "Western", yet Result still returns DEFAULT_CHARSET as long as
        // neither the script nor the face is changed.
        FScriptCombo->setCurrentIndex(index >= 0 ? index : 0);
        // Cleared only after the index is set, since that change must not count as a pick either.
        FFillingScripts = false;
    }

    int SelectedCharset() const
    {
        const QVariant data = FScriptCombo->currentData();
        // With no current entry the data is invalid, and the default set stands in for it.
        return data.isValid() ? data.toInt() : DEFAULT_CHARSET;
    }

    // Draws the sample from the widgets as they are, without the checks of accept(), so it must
    // cope with half-typed input.
    void UpdateSample()
    {
        if (FLoading)
            return;
        TFont shown;
        shown.SetName(FFaceEdit->text().trimmed().toStdString());
        const int height = HeightFromSizeText(FSizeEdit->text());
        // An empty or unusable size falls back to the opened font's height, so the sample stays
        // readable while the user retypes the number.
        shown.SetHeight(height != 0 ? height : FFont.Height());
        shown.SetStyle(ChosenStyle());
        FSample->setFont(shown.ToQFont());
        // The same rule as in Result: until a colour is picked the sample shows the font's real
        // colour, not the nearest standard one in the combo.
        const TColor color = FColorPicked && FColorCombo->currentIndex() >= 0
            ? StandardColors[FColorCombo->currentIndex()].Color
            : FFont.Color();
        // Only the text colour is replaced in a copy of the label's palette; the other roles stay
        // as they are.
        QPalette samplePalette = FSample->palette();
        samplePalette.setColor(QPalette::WindowText, ColorToQColor(color, palette()));
        FSample->setPalette(samplePalette);
    }

    // The font as opened. Only its handler is cleared, in the constructor; after that it is the
    // base for Result and the fallback for the sample.
    TFont FFont;
    // The face at opening, against which FaceChanged, FaceKnown and FillScripts compare.
    QString FOpenedFace;
    // Set while code, not the user, changes the widgets. Every setter of it must restore the
    // earlier value, as the calls nest.
    bool FLoading = false;
    // Set only during FillScripts, which also runs outside loading.
    bool FFillingScripts = false;
    // Once set these two stay set, so picking the original entry again still counts as a choice.
    bool FColorPicked = false;
    bool FScriptPicked = false;

    // Created in BuildWidgets and owned by their Qt parents; valid for the life of the window.
    QLineEdit* FFaceEdit = nullptr;
    QListWidget* FFaceList = nullptr;
    QListWidget* FStyleList = nullptr;
    QLineEdit* FSizeEdit = nullptr;
    QListWidget* FSizeList = nullptr;
    QCheckBox* FStrikeout = nullptr;
    QCheckBox* FUnderline = nullptr;
    QComboBox* FColorCombo = nullptr;
    QComboBox* FScriptCombo = nullptr;
    QLabel* FSample = nullptr;
};

TFontDialog::TFontDialog() = default;

TFontDialog::~TFontDialog() = default;

bool TFontDialog::Execute()
{
    QWidget* owner = DialogOwnerWindow();
    TFont chosen;
    // The choice is copied out through the callback, so nothing here needs the window after the
    // call returns. If the dialog is not accepted, the function leaves before FFont is touched.
    if (!RunModalDialog(QPointer<TFontDialogWindow>(new TFontDialogWindow(FFont, owner)), owner, FActiveDialog,
                        [&](TFontDialogWindow& dialog) { chosen = dialog.Result(); }))
        return false;
    // One change notification for the whole update.
    FFont.Assign(chosen);
    return true;
}

// Defined here rather than in the header because the conversion to QDialog* needs the full
// definition of TFontDialogWindow.
QDialog* TFontDialog::ActiveDialog() const
{
    return FActiveDialog;
}
