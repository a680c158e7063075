// The main window of the editor: its components, created from its layout
// description, and its command handlers.
#pragma once

#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Memo.h"
#include "vcl/Menus.h"

class TForm1 : public TForm {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    // The components, each bound by the layout to the field of its name.
    TMemo* Memo1 = nullptr;
    TPanel* Panel1 = nullptr;
    TImage* Image1 = nullptr;
    TImage* Image2 = nullptr;
    TImage* Image3 = nullptr;
    TMainMenu* MainMenu1 = nullptr;
    TMenuItem* File1 = nullptr;
    TMenuItem* New1 = nullptr;
    TMenuItem* Open1 = nullptr;
    TMenuItem* SaveAs1 = nullptr;
    TMenuItem* N2 = nullptr;
    TMenuItem* Print1 = nullptr;
    TMenuItem* PrintSetup1 = nullptr;
    TMenuItem* N1 = nullptr;
    TMenuItem* Exit1 = nullptr;
    TMenuItem* Edit1 = nullptr;
    TMenuItem* Undo1 = nullptr;
    TMenuItem* N5 = nullptr;
    TMenuItem* Cut1 = nullptr;
    TMenuItem* Copy1 = nullptr;
    TMenuItem* Paste1 = nullptr;
    TMenuItem* N4 = nullptr;
    TMenuItem* Find1 = nullptr;
    TMenuItem* Replace1 = nullptr;
    TMenuItem* N3 = nullptr;
    TMenuItem* Fonts1 = nullptr;
    TMenuItem* Help1 = nullptr;
    TMenuItem* About1 = nullptr;
    TOpenDialog* OpenDialog1 = nullptr;
    TSaveDialog* SaveDialog1 = nullptr;
    TFontDialog* FontDialog1 = nullptr;
    TFindDialog* FindDialog1 = nullptr;

    // The handlers, each bound by the layout to the events that run it.
    void FormCreate(TObject* sender);
    void Open1Click(TObject* sender);
    void Image1Click(TObject* sender);
    void SaveAs1Click(TObject* sender);
    void Image2Click(TObject* sender);
    void Exit1Click(TObject* sender);
    void Undo1Click(TObject* sender);
    void Cut1Click(TObject* sender);
    void Copy1Click(TObject* sender);
    void Paste1Click(TObject* sender);
    void Find1Click(TObject* sender);
    void Fonts1Click(TObject* sender);
    void Image3Click(TObject* sender);
    void FindDialog1Find(TObject* sender);
};

// The main window, set before its creation handler runs.
extern TForm1* Form1;
