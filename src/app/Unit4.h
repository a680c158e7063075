// The main window of the editor: its components, created from its layout
// description, and its command handlers.
#pragma once

#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/FindDialog.h"
#include "vcl/FontDialog.h"
#include "vcl/Forms.h"
#include "vcl/Memo.h"
#include "vcl/Menus.h"

// The published members of the main window, each listed once: these lists
// declare the fields and the handlers below and build the table by which the
// layout binds them (Unit4.cpp), so the two can never disagree. A field is its
// component's class and name; a handler takes the object that raised its event.
#define FORM1_FIELDS(X) \
    X(TMemo, Memo1)             \
    X(TPanel, Panel1)           \
    X(TImage, Image1)           \
    X(TImage, Image2)           \
    X(TImage, Image3)           \
    X(TMainMenu, MainMenu1)     \
    X(TMenuItem, File1)         \
    X(TMenuItem, New1)          \
    X(TMenuItem, Open1)         \
    X(TMenuItem, SaveAs1)       \
    X(TMenuItem, N2)            \
    X(TMenuItem, Print1)        \
    X(TMenuItem, PrintSetup1)   \
    X(TMenuItem, N1)            \
    X(TMenuItem, Exit1)         \
    X(TMenuItem, Edit1)         \
    X(TMenuItem, Undo1)         \
    X(TMenuItem, N5)            \
    X(TMenuItem, Cut1)          \
    X(TMenuItem, Copy1)         \
    X(TMenuItem, Paste1)        \
    X(TMenuItem, N4)            \
    X(TMenuItem, Find1)         \
    X(TMenuItem, Replace1)      \
    X(TMenuItem, N3)            \
    X(TMenuItem, Fonts1)        \
    X(TMenuItem, Help1)         \
    X(TMenuItem, About1)        \
    X(TOpenDialog, OpenDialog1) \
    X(TSaveDialog, SaveDialog1) \
    X(TFontDialog, FontDialog1) \
    X(TFindDialog, FindDialog1)

#define FORM1_HANDLERS(X) \
    X(FormCreate)      \
    X(Open1Click)      \
    X(Image1Click)     \
    X(SaveAs1Click)    \
    X(Image2Click)     \
    X(Exit1Click)      \
    X(Undo1Click)      \
    X(Cut1Click)       \
    X(Copy1Click)      \
    X(Paste1Click)     \
    X(Find1Click)      \
    X(Fonts1Click)     \
    X(Image3Click)     \
    X(FindDialog1Find)

class TForm1 : public TForm {
public:
    explicit TForm1(QWidget* parent = nullptr);

    // The components, each bound by the layout to the field of its name.
#define FORM1_DECLARE_FIELD(Class, Name) Class* Name = nullptr;
    FORM1_FIELDS(FORM1_DECLARE_FIELD)
#undef FORM1_DECLARE_FIELD

    // The handlers, each bound by the layout to the events that run it.
#define FORM1_DECLARE_HANDLER(Name) void Name(TObject* sender);
    FORM1_HANDLERS(FORM1_DECLARE_HANDLER)
#undef FORM1_DECLARE_HANDLER
};

// The main window, set before its creation handler runs.
extern TForm1* Form1;
