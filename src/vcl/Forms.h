// The application object and the form: TApplication starts Qt, creates the forms,
// runs the event loop and shows every failure of a handler in the error box;
// TForm is a top-level window with a menu bar and a scrolling client area in which
// the layout places its controls.
#pragma once

#include "vcl/Classes.h"
#include "vcl/Dispatch.h"
#include "vcl/Graphics.h"

#include <QIcon>
#include <QMainWindow>
#include <QPointer>

#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

class QApplication;
class QScrollArea;
class QTimer;
class TMainMenu;

// The frame of a form. bsSizeable is the ordinary window frame.
enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
// Where a form opens: at its layout place, where the window system chooses, or in
// the middle of the screen.
enum TPosition { poDesigned, poDefault, poScreenCenter, poDesktopCenter };

class TForm : public QMainWindow, public TComponent {
    Q_OBJECT

public:
    explicit TForm(QWidget* parent = nullptr);
    ~TForm() override;

    // The window's caption, UTF-8.
    std::string Caption() const;
    void SetCaption(const std::string& caption);

    // The outer place and size, frame included. Before the window manager has
    // told its frame, the outer size is taken for the window's size.
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int left) { SetBounds(left, FTop, FWidth, FHeight); }
    void SetTop(int top) { SetBounds(FLeft, top, FWidth, FHeight); }
    void SetWidth(int width) { SetBounds(FLeft, FTop, width, FHeight); }
    void SetHeight(int height) { SetBounds(FLeft, FTop, FWidth, height); }
    void SetBounds(int left, int top, int width, int height);
    // The area below the menu bar in which the controls scroll.
    int ClientWidth() const;
    int ClientHeight() const;

    // The background of the client area, resolved from the palette when painted.
    TColor Color() const { return FColor; }
    void SetColor(TColor color);
    // The form's font; controls whose ParentFont is set take it. The menu bar
    // keeps the system's font.
    TFont* Font() { return &FFont; }

    TMainMenu* Menu() const { return FMenu; }
    void SetMenu(TMainMenu* menu);

    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle style);
    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition position) { FPosition = position; }

    // The parent of the form's own controls, inside the scrolling area.
    QWidget* ClientArea() const { return FClientArea; }
    QScrollArea* ScrollArea() const { return FScrollArea; }
    // Makes the scroll range the box from the client area's origin to the far
    // edges of its controls, so scroll bars show exactly while the client area
    // is smaller than that box.
    void UpdateScrollRange();

    // The components of the form by name. Non-visual components handed over with
    // InsertComponent are owned by the form; controls belong to their parent
    // widgets and menu items to their menus, and are only listed.
    void InsertComponent(std::unique_ptr<TComponent> component);
    void ListComponent(TComponent* component);
    TComponent* FindComponent(const std::string& name) const;

    void Show();
    // Closes the window; closing the main form ends the program. It is always
    // allowed.
    void Close();
    // The controls in the order in which Tab moves the focus through them.
    void SetTabOrderList(std::vector<QWidget*> controls);
    // Gives the focus to the first control in tab order that takes it.
    void SelectFirst();

    // Runs OnCreate through the dispatch point; the application calls it once
    // the form's reference has been stored.
    void DoCreate();
    TNotifyEvent OnCreate;

protected:
    bool focusNextPrevChild(bool next) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ApplyBounds();
    bool CanFocus(const QWidget* control) const;
    // Once the window manager has reported its frame, sizes the window so that
    // the outer size is the layout's, and places it again.
    void AdjustForFrame();

    int FLeft = 0, FTop = 0, FWidth = 320, FHeight = 240;
    TColor FColor = clBtnFace;
    TFont FFont;
    TMainMenu* FMenu = nullptr;
    TBorderStyle FBorderStyle = bsSizeable;
    TPosition FPosition = poDesigned;
    QScrollArea* FScrollArea = nullptr;
    QWidget* FClientArea = nullptr;
    QTimer* FFrameTimer = nullptr;
    int FFrameChecks = 0;
    bool FFrameAdjusted = false;
    std::vector<QPointer<QWidget>> FTabOrder;
    std::vector<TComponent*> FComponents;
    std::vector<std::unique_ptr<TComponent>> FOwned;
};

// The flags of MessageBox: one button set and one icon.
constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_OKCANCEL = 0x01;
constexpr unsigned MB_YESNOCANCEL = 0x03;
constexpr unsigned MB_YESNO = 0x04;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONSTOP = MB_ICONERROR;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONEXCLAMATION = MB_ICONWARNING;
constexpr unsigned MB_ICONINFORMATION = 0x40;
// Its results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class TApplication : public TComponent {
public:
    // Starts Qt with the program's name alone: the program reads no command line,
    // so Qt's own options (-style, -reverse, -title...) must not act either.
    // Where a QApplication already exists, as in the tests, it is used instead.
    // Installs the exception sink that shows the error box.
    TApplication(int& argc, char** argv);
    ~TApplication() override;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Gives Qt the application's name and icon.
    void Initialize();

    // Creates a form, stores it into reference before its OnCreate handler runs,
    // and makes the first form created the main form. The application owns it.
    template <class T>
    void CreateForm(T*& reference)
    {
        static_assert(std::is_base_of_v<TForm, T>, "CreateForm makes forms");
        auto form = std::make_unique<T>();
        T* created = form.get();
        reference = created;
        AddForm(std::move(form));
        created->DoCreate();
    }

    // Shows the main form and runs the event loop until it closes.
    void Run();
    // Ends the event loop.
    void Terminate();
    bool Terminated() const { return FTerminated; }

    TForm* MainForm() const { return FMainForm; }

    // The executable's file name without folder, cut at the first ".", every
    // character after the first in lower case; bytes in the system code page.
    const std::string& Title() const { return FTitle; }
    // The icon MAINICON from the resources.
    QIcon Icon() const;

    // The error box for a failure: "Out of memory" for std::bad_alloc, what() of
    // any other std::exception, with "." completed, the title as its caption.
    void ShowException(std::exception_ptr error);
    // A modal message box over the active window; text and caption are bytes in
    // the system code page. Returns IDOK, IDCANCEL, IDYES or IDNO.
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags = MB_OK);

private:
    void AddForm(std::unique_ptr<TForm> form);
    // SIGTERM, SIGINT and SIGHUP (a session ending, Ctrl+C in a terminal) close
    // the main form like its close box does, so the program ends normally.
    void WatchEndSignals();

    // The argument vector Qt is given; QApplication keeps references to it for
    // its whole life, so it is declared before it and goes after it.
    int FQtArgc = 1;
    std::string FQtProgramName;
    char* FQtArgv[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> FQtApplication;
    std::vector<std::unique_ptr<TForm>> FForms;
    TForm* FMainForm = nullptr;
    bool FTerminated = false;
    std::string FTitle;
    TExceptionSink FPreviousSink;
};

// The one application object, set while it exists.
extern TApplication* Application;
