// The main window's handlers. Which component exists, where it is and which
// handler each event runs is the layout's business (resources/Unit4.layout); the
// table below only names the fields and handlers that the layout may bind.
#include "app/Unit4.h"

#include "vcl/Messages.h"
#include "vcl/Streaming.h"

TForm1* Form1 = nullptr;

namespace {

const TFormClass& Form1Class()
{
    static const TFormClass formClass{
        "TForm1",
        {
            PublishedField("Memo1", &TForm1::Memo1),
            PublishedField("Panel1", &TForm1::Panel1),
            PublishedField("Image1", &TForm1::Image1),
            PublishedField("Image2", &TForm1::Image2),
            PublishedField("Image3", &TForm1::Image3),
            PublishedField("MainMenu1", &TForm1::MainMenu1),
            PublishedField("File1", &TForm1::File1),
            PublishedField("New1", &TForm1::New1),
            PublishedField("Open1", &TForm1::Open1),
            PublishedField("SaveAs1", &TForm1::SaveAs1),
            PublishedField("N2", &TForm1::N2),
            PublishedField("Print1", &TForm1::Print1),
            PublishedField("PrintSetup1", &TForm1::PrintSetup1),
            PublishedField("N1", &TForm1::N1),
            PublishedField("Exit1", &TForm1::Exit1),
            PublishedField("Edit1", &TForm1::Edit1),
            PublishedField("Undo1", &TForm1::Undo1),
            PublishedField("N5", &TForm1::N5),
            PublishedField("Cut1", &TForm1::Cut1),
            PublishedField("Copy1", &TForm1::Copy1),
            PublishedField("Paste1", &TForm1::Paste1),
            PublishedField("N4", &TForm1::N4),
            PublishedField("Find1", &TForm1::Find1),
            PublishedField("Replace1", &TForm1::Replace1),
            PublishedField("N3", &TForm1::N3),
            PublishedField("Fonts1", &TForm1::Fonts1),
            PublishedField("Help1", &TForm1::Help1),
            PublishedField("About1", &TForm1::About1),
            PublishedField("OpenDialog1", &TForm1::OpenDialog1),
            PublishedField("SaveDialog1", &TForm1::SaveDialog1),
            PublishedField("FontDialog1", &TForm1::FontDialog1),
            PublishedField("FindDialog1", &TForm1::FindDialog1),
            PublishedHandler("FormCreate", &TForm1::FormCreate),
            PublishedHandler("Open1Click", &TForm1::Open1Click),
            PublishedHandler("Image1Click", &TForm1::Image1Click),
            PublishedHandler("SaveAs1Click", &TForm1::SaveAs1Click),
            PublishedHandler("Image2Click", &TForm1::Image2Click),
            PublishedHandler("Exit1Click", &TForm1::Exit1Click),
            PublishedHandler("Undo1Click", &TForm1::Undo1Click),
            PublishedHandler("Cut1Click", &TForm1::Cut1Click),
            PublishedHandler("Copy1Click", &TForm1::Copy1Click),
            PublishedHandler("Paste1Click", &TForm1::Paste1Click),
            PublishedHandler("Find1Click", &TForm1::Find1Click),
            PublishedHandler("Fonts1Click", &TForm1::Fonts1Click),
            PublishedHandler("Image3Click", &TForm1::Image3Click),
            PublishedHandler("FindDialog1Find", &TForm1::FindDialog1Find),
        }};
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
