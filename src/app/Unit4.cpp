// The main window's handlers. Which component exists, where it is and which
// handler each event runs is the layout's business (resources/Unit4.layout); the
// table below, built from the lists in Unit4.h, only names the fields and handlers
// that the layout may bind.
#include "app/Unit4.h"

#include "vcl/Messages.h"
#include "vcl/Streaming.h"

TForm1* Form1 = nullptr;

namespace {

const TFormClass& Form1Class()
{
#define FORM1_PUBLISH_FIELD(Class, Name) PublishedField(#Name, &TForm1::Name),
#define FORM1_PUBLISH_HANDLER(Name) PublishedHandler(#Name, &TForm1::Name),
    static const TFormClass formClass{"TForm1", {FORM1_FIELDS(FORM1_PUBLISH_FIELD) FORM1_HANDLERS(FORM1_PUBLISH_HANDLER)}};
#undef FORM1_PUBLISH_FIELD
#undef FORM1_PUBLISH_HANDLER
    return formClass;
}

} // namespace

TForm1::TForm1(QWidget* parent) : TForm(parent)
{
    ReadFormResource(*this, ":/Unit4.layout", Form1Class());
}

// The window is always shown with an empty editing area; the layout's line
// "Memo1" is never seen.
void TForm1::FormCreate(TObject*)
{
    Form1->Memo1->SetText("");
}

void TForm1::Open1Click(TObject*)
{
    if (OpenDialog1->Execute())
        Form1->Memo1->Lines()->LoadFromFile(OpenDialog1->FileName());
}

void TForm1::Image1Click(TObject*)
{
    if (OpenDialog1->Execute())
        Form1->Memo1->Lines()->LoadFromFile(OpenDialog1->FileName());
}

void TForm1::SaveAs1Click(TObject*)
{
    if (SaveDialog1->Execute())
        Form1->Memo1->Lines()->SaveToFile(SaveDialog1->FileName());
}

void TForm1::Image2Click(TObject*)
{
    if (SaveDialog1->Execute())
        Form1->Memo1->Lines()->SaveToFile(SaveDialog1->FileName());
}

// Closing the main window ends the program at once, whatever the text holds.
void TForm1::Exit1Click(TObject*)
{
    Close();
}

void TForm1::Undo1Click(TObject*)
{
    Form1->Memo1->Perform(WM_UNDO);
}

void TForm1::Cut1Click(TObject*)
{
    Form1->Memo1->Perform(WM_CUT);
}

void TForm1::Copy1Click(TObject*)
{
    Form1->Memo1->Perform(WM_COPY);
}

void TForm1::Paste1Click(TObject*)
{
    Form1->Memo1->Perform(WM_PASTE);
}

// The dialog is modeless: the command returns at once and Find Next comes back
// through FindDialog1Find.
void TForm1::Find1Click(TObject*)
{
    FindDialog1->Execute();
}

void TForm1::Fonts1Click(TObject*)
{
    if (FontDialog1->Execute())
        Form1->Memo1->Font()->Assign(*FontDialog1->Font());
}

void TForm1::Image3Click(TObject*)
{
    if (FontDialog1->Execute())
        Form1->Memo1->Font()->Assign(*FontDialog1->Font());
}

void TForm1::FindDialog1Find(TObject*)
{
    const std::string text = FindDialog1->FindText();
    const TFindOptions options = FindDialog1->Options();
    if (!Form1->Memo1->SearchText(text, (options & frDown) != 0, (options & frMatchCase) != 0,
                                  (options & frWholeWord) != 0))
        Application->MessageBox("Cannot find \"" + text + "\"", Application->Title(), MB_ICONINFORMATION);
}
