// Building forms from layout descriptions: every kind of property reaching its
// component, fields and handlers bound by name, and each fault of a layout failing
// at start with the line that holds it.
#include "core/CodePage.h"
#include "core/Exceptions.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Memo.h"
#include "vcl/Menus.h"
#include "vcl/Streaming.h"
#include "vcl/Strings.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QApplication>
#include <QTest>
#include <QString>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Layout texts are turned into forms by ReadForm, which matches the names in the text against a
// TFormClass table of field and handler members, and the tests then compare the form with what the
// text says. SampleClass and SampleLayout belong together and serve most of the successful builds,
// while SmallClass and Small feed the table of faulty layouts. Each test builds a form of its own,
// so only the constant tables are shared. The component fields start null and mean something only
// after ReadForm, and the sample handlers just record their names when an event is fired.
class TSampleForm : public TForm {
public:
    // Null until ReadForm stores the component, so a null check shows whether the binding took
    // place. The fields are public because SampleClass takes pointers to them from outside the
    // class. A field listed there also needs an object of its name in the layout, or reading fails
    // with "no component for field".
    TMemo* Memo1 = nullptr;
    TMemo* Memo2 = nullptr;
    TPanel* Panel1 = nullptr;
    TImage* Image1 = nullptr;
    TMainMenu* MainMenu1 = nullptr;
    TMenuItem* File1 = nullptr;
    TMenuItem* Open1 = nullptr;
    TMenuItem* Hidden1 = nullptr;
    TOpenDialog* OpenDialog1 = nullptr;
    TSaveDialog* SaveDialog1 = nullptr;
    TFontDialog* FontDialog1 = nullptr;
    TFindDialog* FindDialog1 = nullptr;

    // Handler names in the order they ran. Comparing the whole list catches a handler bound to the
    // wrong event, run twice or run too early.
    std::vector<std::string> Calls;
    void FormCreate(TObject*) { Calls.push_back("FormCreate"); }
    void Open1Click(TObject*) { Calls.push_back("Open1Click"); }
    void Image1Click(TObject*) { Calls.push_back("Image1Click"); }
    void FindDialog1Find(TObject*) { Calls.push_back("FindDialog1Find"); }
};

// The table is made at the first call and then shared by reference, so it must hold nothing that
// belongs to one form.
const TFormClass& SampleClass()
{
    // The strings are what the layout text is matched with. The compiler cannot check them against
    // the member beside them, so a misspelt one shows only when a layout is read.
    static const TFormClass formClass{
        "TSampleForm",
        {
            PublishedField("Memo1", &TSampleForm::Memo1),
            PublishedField("Memo2", &TSampleForm::Memo2),
            PublishedField("Panel1", &TSampleForm::Panel1),
            PublishedField("Image1", &TSampleForm::Image1),
            PublishedField("MainMenu1", &TSampleForm::MainMenu1),
            PublishedField("File1", &TSampleForm::File1),
            PublishedField("Open1", &TSampleForm::Open1),
            PublishedField("Hidden1", &TSampleForm::Hidden1),
            PublishedField("OpenDialog1", &TSampleForm::OpenDialog1),
            PublishedField("SaveDialog1", &TSampleForm::SaveDialog1),
            PublishedField("FontDialog1", &TSampleForm::FontDialog1),
            PublishedField("FindDialog1", &TSampleForm::FindDialog1),
            PublishedHandler("FormCreate", &TSampleForm::FormCreate),
            PublishedHandler("Open1Click", &TSampleForm::Open1Click),
            PublishedHandler("Image1Click", &TSampleForm::Image1Click),
            PublishedHandler("FindDialog1Find", &TSampleForm::FindDialog1Find),
        }};
    return formClass;
}

std::string SampleLayout()
{
    // The first literal is wrapped in std::string because two literals cannot be added with +. The
    // text is cut inside the Picture value so that the image comes from the source tree. Two
    // orders in it matter: Menu names MainMenu1 long before that object appears, so the reference
    // has to be resolved later, and the TabOrder values of the memos run against their order in
    // the text.
    return std::string(R"(object Sample: TSampleForm
  Left = 10
  Top = 20
  Width = 400
  Height = 300
  Caption = 'Проба'
  Color = clAqua
  Font.Name = 'DejaVu Sans'
  Font.Height = -13
  Font.Style = [fsBold, fsItalic]
  Font.Color = clRed
  Font.Charset = RUSSIAN_CHARSET
  Menu = MainMenu1
  OnCreate = FormCreate
  PixelsPerInch = 96
  BorderStyle = bsSizeable
  Position = poDesigned
  TextHeight = 13
  object Memo1: TMemo
    Left = 5
    Top = 40
    Width = 200
    Height = 100
    Color = clYellow
    Lines.Strings = ('first' 'second')
    WordWrap = False
    ScrollBars = ssBoth
    WantReturns = False
    WantTabs = True
    HideSelection = False
    MaxLength = 12
    TabOrder = 1
  end
  object Memo2: TMemo
    Left = 210
    Top = 40
    Width = 100
    Height = 250
    Font.Name = 'DejaVu Serif'
    Font.Height = -20
    TabOrder = 0
  end
  object Panel1: TPanel
    Left = 0
    Top = 0
    Width = 390
    Height = 33
    BevelOuter = bvLowered
    BevelInner = bvRaised
    BevelWidth = 2
    Caption = 'strip'
    Color = clBtnFace
    TabOrder = 2
    object Image1: TImage
      Left = 8
      Top = 6
      Width = 25
      Height = 25
      Picture = ')")
           + REDAKTOR_SOURCE_DIR + R"(/resources/open.bmp'
      AccessibleName = 'Open'
      OnClick = Image1Click
    end
  end
  object MainMenu1: TMainMenu
    object File1: TMenuItem
      Caption = '&File'
      object Open1: TMenuItem
        Caption = '&Open...'
        ShortCut = 'Ctrl+O'
        OnClick = Open1Click
      end
      object Hidden1: TMenuItem
        Caption = 'Hidden'
        Visible = False
        Enabled = False
      end
    end
  end
  object OpenDialog1: TOpenDialog
    FileName = 'начало.txt'
  end
  object SaveDialog1: TSaveDialog
  end
  object FontDialog1: TFontDialog
    Font.Name = 'Courier'
    Font.Height = -16
    Font.Style = [fsUnderline, fsStrikeOut]
    Font.Color = clNavy
    Font.Charset = 238
  end
  object FindDialog1: TFindDialog
    FindText = 'needle'
    Options = [frWholeWord, frMatchCase]
    OnFind = FindDialog1Find
  end
end
)";
}

TEST(StreamingTest, EveryPropertyOfTheLayoutReachesItsComponent)
{
    TSampleForm form;
    // Everything below reads the form after this one call. No event is fired and no window is
    // shown.
    ReadForm(form, SampleLayout(), SampleClass());

    EXPECT_EQ(form.Name(), "Sample");
    EXPECT_EQ(form.Caption(), "Проба");
    // Four different numbers, so two bounds read into each other's place would show.
    EXPECT_EQ((std::vector<int>{form.Left(), form.Top(), form.Width(), form.Height()}),
              (std::vector<int>{10, 20, 400, 300}));
    EXPECT_EQ(form.Color(), clAqua);
    EXPECT_EQ(form.Font()->Name(), "DejaVu Sans");
    EXPECT_EQ(form.Font()->Height(), -13);
    // A bracketed set in the layout becomes its members' bits joined with |, so the order inside
    // the brackets does not matter.
    EXPECT_EQ(form.Font()->Style(), fsBold | fsItalic);
    EXPECT_EQ(form.Font()->Color(), clRed);
    EXPECT_EQ(form.Font()->Charset(), RUSSIAN_CHARSET);
    // Checks that the font also reached the Qt widget that holds the controls, not only the form's
    // own font object.
    EXPECT_EQ(form.ClientArea()->font().family(), QString("DejaVu Sans"));

    // ASSERT rather than EXPECT, since the lines after it dereference the pointer and would crash
    // on null.
    ASSERT_NE(form.Memo1, nullptr);
    EXPECT_EQ(form.Memo1->Name(), "Memo1");
    // A control directly on the form is a child of the client area, not of the form widget, so the
    // Left and Top in the layout count from the client area's corner.
    EXPECT_EQ(form.Memo1->parentWidget(), form.ClientArea());
    EXPECT_EQ(form.Memo1->geometry(), QRect(5, 40, 200, 100));
    EXPECT_EQ(form.Memo1->Color(), clYellow);
    // The strings of the list are joined by CR LF with none after the last. That makes 5 + 2 + 6 =
    // 13 characters, one more than the MaxLength of 12 in the same layout, and the text is still
    // expected whole.
    EXPECT_EQ(form.Memo1->Text(), "first\r\nsecond");
    EXPECT_FALSE(form.Memo1->WordWrap());
    EXPECT_EQ(form.Memo1->ScrollBars(), ssBoth);
    EXPECT_FALSE(form.Memo1->WantReturns());
    EXPECT_TRUE(form.Memo1->WantTabs());
    EXPECT_FALSE(form.Memo1->HideSelection());
    EXPECT_EQ(form.Memo1->MaxLength(), 12);
    EXPECT_EQ(form.Memo1->TabOrder(), 1);

    ASSERT_NE(form.Panel1, nullptr);
    EXPECT_EQ(form.Panel1->geometry(), QRect(0, 0, 390, 33));
    EXPECT_EQ(form.Panel1->BevelOuter(), bvLowered);
    EXPECT_EQ(form.Panel1->BevelInner(), bvRaised);
    EXPECT_EQ(form.Panel1->BevelWidth(), 2);
    EXPECT_EQ(form.Panel1->Caption(), "strip");
    EXPECT_EQ(form.Panel1->Color(), clBtnFace);
    EXPECT_EQ(form.Panel1->TabOrder(), 2);

    ASSERT_NE(form.Image1, nullptr);
    // An object nested in the panel's block becomes the panel's child, so its 8, 6 is measured
    // from the panel's corner.
    EXPECT_EQ(form.Image1->parentWidget(), form.Panel1);
    EXPECT_EQ(form.Image1->geometry(), QRect(8, 6, 25, 25));
    // The picture keeps its own 22 x 20 rather than the control's 25 x 25, which also shows that
    // the file was really loaded.
    EXPECT_EQ(form.Image1->Picture().size(), QSize(22, 20));
    EXPECT_EQ(form.Image1->accessibleName(), QString("Open"));

    ASSERT_NE(form.Open1, nullptr);
    // Hidden1 counts although its Visible is False: an invisible item stays in its parent's list.
    EXPECT_EQ(form.File1->Count(), 2);
    EXPECT_EQ(form.File1->Items(0), form.Open1);
    EXPECT_EQ(form.Open1->Caption(), "&Open...");
    // The text 'Ctrl+O' is turned into one number, the modifier's bit joined with the code of the
    // capital letter.
    EXPECT_EQ(form.Open1->ShortCut(), scCtrl | 'O');
    EXPECT_FALSE(form.Hidden1->Visible());
    EXPECT_FALSE(form.Hidden1->Enabled());

    // The expected name goes through the system code page, unlike the form's caption above, which
    // is compared with the bytes of the literal itself.
    EXPECT_EQ(form.OpenDialog1->FileName(), ToCodePage(QString("начало.txt"), core::TCodePage::System()));
    EXPECT_EQ(form.SaveDialog1->FileName(), "");
    EXPECT_EQ(form.FontDialog1->Font()->Name(), "Courier");
    EXPECT_EQ(form.FontDialog1->Font()->Height(), -16);
    EXPECT_EQ(form.FontDialog1->Font()->Style(), fsUnderline | fsStrikeOut);
    EXPECT_EQ(form.FontDialog1->Font()->Color(), clNavy);
    // This charset is written in the layout as the number 238 and the form's as a name, so both
    // spellings are covered.
    EXPECT_EQ(form.FontDialog1->Font()->Charset(), EASTEUROPE_CHARSET);
    EXPECT_EQ(form.FindDialog1->FindText(), "needle");
    EXPECT_EQ(form.FindDialog1->Options(), frWholeWord | frMatchCase);
}

TEST(StreamingTest, ComponentsAreListedByNameOnTheForm)
{
    TSampleForm form;
    ReadForm(form, SampleLayout(), SampleClass());
    for (const char* name : {"Memo1", "Memo2", "Panel1", "Image1", "MainMenu1", "File1", "Open1",
                             "OpenDialog1", "SaveDialog1", "FontDialog1", "FindDialog1"}) {
        // The search covers the whole form, not just its direct children: Image1 sits in Panel1,
        // and Open1 sits in File1 inside MainMenu1.
        TComponent* component = form.FindComponent(name);
        ASSERT_NE(component, nullptr) << name;
        EXPECT_EQ(component->Name(), name);
    }
    // A name that no component has gives null and does not throw.
    EXPECT_EQ(form.FindComponent("Memo3"), nullptr);
}

TEST(StreamingTest, EventsRunTheHandlersOfTheirNames)
{
    TSampleForm form;
    ReadForm(form, SampleLayout(), SampleClass());
    // Creation runs nothing by itself: the application runs OnCreate once the
    // form's reference is stored.
    EXPECT_TRUE(form.Calls.empty());

    // Each of these four calls must add exactly one entry to Calls, in this order, because the
    // whole list is compared afterwards.
    form.DoCreate();
    form.Open1->Click();
    form.Image1->Click();
    // The event is called directly with the dialog as its sender, so no find dialog has to be
    // opened.
    form.FindDialog1->OnFind(form.FindDialog1);
    EXPECT_EQ(form.Calls,
              (std::vector<std::string>{"FormCreate", "Open1Click", "Image1Click", "FindDialog1Find"}));
}

TEST(StreamingTest, TheMenuPropertyGivesTheFormItsMenuBar)
{
    TSampleForm form;
    ReadForm(form, SampleLayout(), SampleClass());
    EXPECT_EQ(form.Menu(), form.MainMenu1);
    ASSERT_NE(form.MainMenu1->MenuBar(), nullptr);
    EXPECT_EQ(form.menuBar(), form.MainMenu1->MenuBar());
    const QList<QAction*> entries = form.menuBar()->actions();
    // Only File1 stands on the bar. Open1 and Hidden1 are nested in it and must not appear beside
    // it. The assertion also guards the index 0 below.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]->text(), QString("&File"));
    // The menu bar keeps the system's font while the form's controls take the
    // form's.
    EXPECT_NE(form.menuBar()->font().family(), QString("DejaVu Sans"));
}

TEST(StreamingTest, ControlsTakeTheFormsFontUnlessTheyHaveTheirOwn)
{
    TSampleForm form;
    ReadForm(form, SampleLayout(), SampleClass());
    // Memo1 names no font: it takes the form's whole font, colour and style too.
    EXPECT_TRUE(*form.Memo1->Font() == *form.Font());
    // Memo2 names a face and a height of its own and keeps them; the rest of its
    // font stays at the default rather than following the form.
    EXPECT_EQ(form.Memo2->Font()->Name(), "DejaVu Serif");
    EXPECT_EQ(form.Memo2->Font()->Height(), -20);
    // The form's font is bold and italic, so a style of 0 proves that nothing was taken over from
    // it.
    EXPECT_EQ(form.Memo2->Font()->Style(), 0u);
}

TEST(StreamingTest, AControlWithParentFontTakesItsContainersFontNotTheForms)
{
    // TSampleForm has no memo inside a panel, so this test brings its own form and table.
    class TNestedForm : public TForm {
    public:
        TPanel* Panel1 = nullptr;
        TMemo* Memo1 = nullptr;
    };
    const TFormClass nestedClass{"TNestedForm",
                                 {PublishedField("Panel1", &TNestedForm::Panel1),
                                  PublishedField("Memo1", &TNestedForm::Memo1)}};
    TNestedForm form;
    // Form and panel differ in both face and height, so the result tells which one the memo
    // followed: -13 would be the form's font, -20 is the panel's.
    ReadForm(form, R"(object Nested: TNestedForm
  Font.Name = 'DejaVu Sans'
  Font.Height = -13
  object Panel1: TPanel
    Font.Name = 'DejaVu Serif'
    Font.Height = -20
    object Memo1: TMemo
      ParentFont = True
    end
  end
end
)",
             nestedClass);
    ASSERT_NE(form.Memo1, nullptr);
    EXPECT_EQ(form.Memo1->Font()->Name(), "DejaVu Serif");
    EXPECT_EQ(form.Memo1->Font()->Height(), -20);
}

TEST(StreamingTest, FocusMovesInTheOrderOfTheTabOrderValues)
{
    TSampleForm form;
    ReadForm(form, SampleLayout(), SampleClass());
    form.show();
    form.activateWindow();
    // Keyboard focus exists only in an active window, and activation arrives later through the
    // event loop. Without the wait focusWidget() could still be null.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Memo2 has TabOrder 0 and Memo1 1, although Memo1 comes first in the layout.
    form.SelectFirst();
    EXPECT_EQ(QApplication::focusWidget(), form.Memo2);
    // Unlike Memo1, Memo2 does not set WantTabs, so Tab is expected to move the focus on instead
    // of being typed into the text.
    QTest::keyClick(form.Memo2, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form.Memo1);
}

// The two extents come from different controls: the width from Panel1, 0 + 390, and the height
// from Memo2, 40 + 250. The form's own 400 x 300 plays no part.
TEST(StreamingTest, TheScrollRangeIsTheBoxAroundTheControls)
{
    TSampleForm form;
    ReadForm(form, SampleLayout(), SampleClass());
    // Memo2 reaches 310 to the right and 290 down; Panel1 reaches 390 across.
    EXPECT_EQ(form.ClientArea()->minimumSize(), QSize(390, 290));
}

TEST(StreamingTest, AFormWithoutMenuOrHandlersNeedsNone)
{
    class TPlainForm : public TForm {
    public:
        TMemo* Memo1 = nullptr;
    };
    const TFormClass plainClass{"TPlainForm", {PublishedField("Memo1", &TPlainForm::Memo1)}};
    TPlainForm form;
    // The memo's block is empty, so this also shows that an object may leave out all of its
    // properties.
    ReadForm(form, "object Plain: TPlainForm\n  object Memo1: TMemo\n  end\nend\n", plainClass);
    ASSERT_NE(form.Memo1, nullptr);
    EXPECT_EQ(form.Menu(), nullptr);
    // The cast asks whether a handler is bound without calling it.
    EXPECT_FALSE(static_cast<bool>(form.OnCreate));
}

// A small form for the faults: one memo field, one image field, one handler.
class TSmallForm : public TForm {
public:
    // Both fields are in SmallClass, so a layout that leaves either object out is itself a fault.
    // A layout meant to fail for another reason must reach that fault first.
    TMemo* Memo1 = nullptr;
    TImage* Image1 = nullptr;
    // Empty because the fault tests only need a name that OnClick can be bound to.
    void Clicked(TObject*) {}
};

// Fields and handlers stand in one table. The case of OnClick = Memo1 relies on this: the name is
// known, but as a field, and must still be refused as a handler.
const TFormClass& SmallClass()
{
    static const TFormClass formClass{"TSmallForm",
                                      {PublishedField("Memo1", &TSmallForm::Memo1),
                                       PublishedField("Image1", &TSmallForm::Image1),
                                       PublishedHandler("Clicked", &TSmallForm::Clicked)}};
    return formClass;
}

// What only labels a failure in the output. Message is compared whole, line number included, so a
// change of wording in the reader has to be repeated here.
struct LayoutFault {
    const char* What;
    std::string Layout;
    std::string Message;
};

// Lines 1 to 4 of every faulty layout are the same; the fault sits at the line
// the message names.
std::string Small(const std::string& memoLines, const std::string& more = "")
{
    return "object Small: TSmallForm\n"       // 1
           "  object Image1: TImage\n"        // 2
           "    OnClick = Clicked\n"          // 3
           "  end\n"                          // 4
           "  object Memo1: TMemo\n"          // 5
           + memoLines +                      // 6...
           "  end\n" + more + "end\n";
}

// Adds nothing of its own and only carries the parameter type.
class StreamingFaultTest : public ::testing::TestWithParam<LayoutFault> {};

TEST_P(StreamingFaultTest, FailsAtStartNamingTheLine)
{
    // A fresh form is built for each case, so what a failed reading leaves half built never
    // reaches the next one.
    const LayoutFault& fault = GetParam();
    TSmallForm form;
    try {
        ReadForm(form, fault.Layout, SmallClass());
        // FAIL records the failure and returns from the test, so with the usual settings of
        // GoogleTest the catch below does not see it.
        FAIL() << fault.What << ": the layout was accepted";
    } catch (const ELayoutError& e) {
        EXPECT_EQ(e.Message(), fault.Message) << fault.What;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, StreamingFaultTest,
    ::testing::Values(
        LayoutFault{"unknown class", Small("    Left = 1\n", "  object Edit1: TEdit\n  end\n"),
                    "Layout line 8: unknown class 'TEdit'"},
        LayoutFault{"unknown property", Small("    Left = 1\n    Lenght = 3\n"),
                    "Layout line 7: unknown property 'Lenght' of TMemo"},
        LayoutFault{"unknown part of the font", Small("    Font.Weight = 3\n"),
                    "Layout line 6: unknown property 'Font.Weight' of TMemo"},
        LayoutFault{"unknown field", Small("", "  object Memo2: TMemo\n  end\n"),
                    "Layout line 7: unknown field 'Memo2'"},
        LayoutFault{"field of another class",
                    "object Small: TSmallForm\n  object Image1: TImage\n  end\n  object Memo1: TPanel\n  end\nend\n",
                    "Layout line 4: field 'Memo1' cannot hold a TPanel"},
        LayoutFault{"unknown handler",
                    "object Small: TSmallForm\n  object Image1: TImage\n    OnClick = Clikced\n  end\n"
                    "  object Memo1: TMemo\n  end\nend\n",
                    "Layout line 3: unknown handler 'Clikced'"},
        LayoutFault{"a field named as a handler",
                    "object Small: TSmallForm\n  object Image1: TImage\n    OnClick = Memo1\n  end\n"
                    "  object Memo1: TMemo\n  end\nend\n",
                    "Layout line 3: unknown handler 'Memo1'"},
        LayoutFault{"a field left without component", "object Small: TSmallForm\n  object Memo1: TMemo\n  end\nend\n",
                    "Layout line 1: no component for field 'Image1'"},
        LayoutFault{"a second component of one name", Small("", "  object Memo1: TMemo\n  end\n"),
                    "Layout line 7: a second component named 'Memo1'"},
        LayoutFault{"a layout of another form", "object Other: TOtherForm\nend\n",
                    "Layout line 1: the layout is of TOtherForm, not of TSmallForm"},
        LayoutFault{"a string for a number", Small("    Left = 'ten'\n"), "Layout line 6: 'Left' needs a number"},
        LayoutFault{"a number for a truth value", Small("    WordWrap = 1\n"),
                    "Layout line 6: 'WordWrap' needs True or False"},
        LayoutFault{"an unknown value of a kind", Small("    ScrollBars = ssDiagonal\n"),
                    "Layout line 6: 'ScrollBars' cannot be 'ssDiagonal'"},
        LayoutFault{"an unknown colour", Small("    Color = clMauve\n"), "Layout line 6: 'Color' cannot be 'clMauve'"},
        LayoutFault{"an unknown font style", Small("    Font.Style = [fsBold, fsWide]\n"),
                    "Layout line 6: 'Font.Style' cannot hold 'fsWide'"},
        LayoutFault{"a negative width", Small("    Width = -5\n"), "Layout line 6: 'Width' cannot be -5"},
        LayoutFault{"a control inside a memo", Small("    object Image2: TImage\n    end\n"),
                    "Layout line 6: a TMemo cannot hold a TImage"},
        LayoutFault{"a menu item outside a menu", Small("", "  object Item1: TMenuItem\n  end\n"),
                    "Layout line 7: a TSmallForm cannot hold a TMenuItem"},
        LayoutFault{"a menu that is not there", "object Small: TSmallForm\n  Menu = MainMenu1\n  object Image1: TImage\n"
                    "  end\n  object Memo1: TMemo\n  end\nend\n",
                    "Layout line 2: no main menu named 'MainMenu1'"},
        LayoutFault{"another density", "object Small: TSmallForm\n  PixelsPerInch = 120\nend\n",
                    "Layout line 2: only layouts made at 96 pixels per inch can be read"},
        LayoutFault{"a picture that cannot be read",
                    "object Small: TSmallForm\n  object Image1: TImage\n    Picture = '/nonexistent/x.bmp'\n  end\nend\n",
                    "Layout line 3: Cannot load picture \"/nonexistent/x.bmp\""}));

TEST(StreamingTest, AShortcutThatIsNoKeyFailsAtItsLine)
{
    // Kept apart from TSmallForm because a shortcut needs a menu item, and menu fields added there
    // would have to be filled by its layouts as well.
    class TMenuForm : public TForm {
    public:
        TMainMenu* M = nullptr;
        TMenuItem* I = nullptr;
    };
    const TFormClass menuClass{"TMenuForm", {PublishedField("M", &TMenuForm::M), PublishedField("I", &TMenuForm::I)}};
    TMenuForm form;
    try {
        ReadForm(form,
                 "object F: TMenuForm\n  object M: TMainMenu\n    object I: TMenuItem\n"
                 "      ShortCut = 'Ctrl+Banana'\n    end\n  end\nend\n",
                 menuClass);
        FAIL() << "the layout was accepted";
    } catch (const ELayoutError& e) {
        // The whole value is quoted, although its 'Ctrl' part alone is a valid modifier.
        EXPECT_EQ(e.Message(), "Layout line 4: 'ShortCut' cannot be 'Ctrl+Banana'");
    }
}

TEST(StreamingTest, AMissingLayoutResourceFailsWithItsName)
{
    TSmallForm form;
    try {
        // Takes a path in Qt's resource system instead of the layout text.
        ReadFormResource(form, ":/NoSuch.layout", SmallClass());
        FAIL() << "a missing layout was accepted";
    } catch (const ELayoutError& e) {
        // The same exception type as for a faulty layout, but without a "Layout line" prefix,
        // since no line was ever read.
        EXPECT_EQ(e.Message(), "Cannot read the layout \":/NoSuch.layout\"");
    }
}

} // namespace
