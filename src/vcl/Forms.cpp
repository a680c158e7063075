// The application object and the form on Qt Widgets.
#include "vcl/Forms.h"

#include "core/AppTitle.h"
#include "core/CodePage.h"
#include "core/ErrorText.h"
#include "vcl/Menus.h"
#include "vcl/Strings.h"
#include "vcl/WindowCaption.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <new>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

TApplication* Application = nullptr;

namespace {

// The client area paints its own background so that a system colour follows the
// palette of the moment.
class TFormClientArea : public QWidget {
public:
    TFormClientArea(TForm* form, QWidget* parent) : QWidget(parent), FForm(form) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ColorToQColor(FForm->Color(), palette()));
    }

private:
    TForm* FForm;
};

// How often, and how long, a shown form looks for the window manager's frame.
constexpr int FrameCheckInterval = 50;   // ms
constexpr int FrameCheckCount = 60;

std::string ExecutablePath(int argc, char** argv)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length > 0 && static_cast<size_t>(length) < sizeof buffer)
        return std::string(buffer, static_cast<size_t>(length));
    if (argc > 0 && argv && argv[0])
        return argv[0];
    return {};
}

std::string MessageOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return "Out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown failure";
    }
}

} // namespace

// ---------------------------------------------------------------- TForm

TForm::TForm(QWidget* parent) : QMainWindow(parent)
{
    // No control is aligned to the window's edges: they keep their places and the
    // area scrolls when the window is smaller than they need.
    FScrollArea = new QScrollArea(this);
    FScrollArea->setFrameShape(QFrame::NoFrame);
    FScrollArea->setWidgetResizable(true);
    FScrollArea->setFocusPolicy(Qt::NoFocus);
    FClientArea = new TFormClientArea(this, FScrollArea);
    FScrollArea->setWidget(FClientArea);
    setCentralWidget(FScrollArea);

    FFont.OnChange = [this] { FClientArea->setFont(FFont.ToQFont()); };
    FClientArea->setFont(FFont.ToQFont());
    ApplyBounds();
}

TForm::~TForm()
{
    // Menus and dialogs go first, while the widgets they refer to still exist.
    FComponents.clear();
    FMenu = nullptr;
    while (!FOwned.empty())
        FOwned.pop_back();
}

std::string TForm::Caption() const
{
    return windowTitle().toStdString();
}

void TForm::SetCaption(const std::string& caption)
{
    setWindowTitle(FromUtf8(caption));
}

int TForm::Left() const
{
    return isVisible() ? frameGeometry().x() : FLeft;
}

int TForm::Top() const
{
    return isVisible() ? frameGeometry().y() : FTop;
}

int TForm::Width() const
{
    return isVisible() ? frameGeometry().width() : FWidth;
}

int TForm::Height() const
{
    return isVisible() ? frameGeometry().height() : FHeight;
}

void TForm::SetBounds(int left, int top, int width, int height)
{
    FLeft = left;
    FTop = top;
    FWidth = std::max(width, 1);
    FHeight = std::max(height, 1);
    ApplyBounds();
}

int TForm::ClientWidth() const
{
    return FScrollArea->width();
}

int TForm::ClientHeight() const
{
    return FScrollArea->height();
}

void TForm::SetColor(TColor color)
{
    FColor = color;
    FClientArea->update();
}

void TForm::SetMenu(TMainMenu* menu)
{
    if (menu == FMenu)
        return;
    FMenu = menu;
    if (menu)
        setMenuBar(menu->CreateMenuBar(this));
    else
        setMenuBar(new QMenuBar(this));
}

void TForm::SetBorderStyle(TBorderStyle style)
{
    FBorderStyle = style;
    Qt::WindowFlags flags = Qt::Window;
    switch (style) {
    case bsNone: flags = Qt::Window | Qt::FramelessWindowHint; break;
    case bsSingle:
    case bsSizeable: flags = Qt::Window; break;
    case bsDialog: flags = Qt::Dialog; break;
    case bsToolWindow:
    case bsSizeToolWin: flags = Qt::Tool; break;
    }
    setWindowFlags(flags);
}

void TForm::UpdateScrollRange()
{
    int right = 0;
    int bottom = 0;
    for (QObject* child : FClientArea->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || widget->isWindow() || widget->isHidden())
            continue;
        right = std::max(right, widget->geometry().right() + 1);
        bottom = std::max(bottom, widget->geometry().bottom() + 1);
    }
    FClientArea->setMinimumSize(right, bottom);
}

void TForm::InsertComponent(std::unique_ptr<TComponent> component)
{
    ListComponent(component.get());
    FOwned.push_back(std::move(component));
}

void TForm::ListComponent(TComponent* component)
{
    FComponents.push_back(component);
}

TComponent* TForm::FindComponent(const std::string& name) const
{
    for (TComponent* component : FComponents)
        if (component->Name() == name)
            return component;
    return nullptr;
}

void TForm::Show()
{
    ApplyBounds();
    show();
    raise();
    activateWindow();
}

void TForm::Close()
{
    close();
}

void TForm::SetTabOrderList(std::vector<QWidget*> controls)
{
    FTabOrder.assign(controls.begin(), controls.end());
}

bool TForm::CanFocus(const QWidget* control) const
{
    return control && (control->focusPolicy() & Qt::TabFocus) && control->isEnabled()
           && control->isVisibleTo(this);
}

void TForm::SelectFirst()
{
    for (const QPointer<QWidget>& control : FTabOrder)
        if (CanFocus(control)) {
            control->setFocus(Qt::TabFocusReason);
            return;
        }
}

// Tab and Shift+Tab follow the layout's tab order. Qt's own focus chain is not
// used for it: QWidget::setTabOrder cannot put a widget behind the last one of
// the chain in every Qt version we build with.
bool TForm::focusNextPrevChild(bool next)
{
    if (FTabOrder.empty())
        return QMainWindow::focusNextPrevChild(next);
    const int count = static_cast<int>(FTabOrder.size());
    QWidget* focused = focusWidget();
    int current = next ? -1 : count;
    for (int i = 0; i < count; ++i)
        if (FTabOrder[static_cast<size_t>(i)]
            && (FTabOrder[static_cast<size_t>(i)] == focused
                || FTabOrder[static_cast<size_t>(i)]->isAncestorOf(focused))) {
            current = i;
            break;
        }
    for (int step = 1; step <= count; ++step) {
        const int index = ((current + (next ? step : -step)) % count + count) % count;
        QWidget* control = FTabOrder[static_cast<size_t>(index)];
        if (CanFocus(control)) {
            control->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

void TForm::DoCreate()
{
    DispatchEvent(OnCreate, this);
}

void TForm::closeEvent(QCloseEvent* event)
{
    // Closing is always allowed; nothing asks about unsaved text.
    event->accept();
    if (Application && Application->MainForm() == this)
        Application->Terminate();
}

void TForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        QWidget* focused = focusWidget();
        if (!focused || !isAncestorOf(focused))
            SelectFirst();
        AdjustForFrame();
    }
}

void TForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    UpdateScrollRange();
    QWidget* focused = focusWidget();
    if (!focused || !isAncestorOf(focused))
        SelectFirst();
    if (!FFrameAdjusted && !FFrameTimer) {
        // The frame is known only once the window manager has framed the window,
        // which no event reports reliably; look for it for a little while.
        FFrameTimer = new QTimer(this);
        FFrameTimer->setInterval(FrameCheckInterval);
        connect(FFrameTimer, &QTimer::timeout, this, [this] {
            AdjustForFrame();
            if (FFrameAdjusted || ++FFrameChecks >= FrameCheckCount) {
                FFrameTimer->stop();
                FFrameTimer->deleteLater();
                FFrameTimer = nullptr;
            }
        });
        FFrameTimer->start();
    }
}

void TForm::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    AdjustForFrame();
}

void TForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    AdjustForFrame();
}

void TForm::ApplyBounds()
{
    // Qt sizes a window by its inside and places it by its frame. Until the frame
    // is known the outer size stands for the inside.
    int frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;
    if (isVisible()) {
        const QRect outer = frameGeometry();
        const QRect inner = geometry();
        frameLeft = inner.left() - outer.left();
        frameTop = inner.top() - outer.top();
        frameRight = outer.right() - inner.right();
        frameBottom = outer.bottom() - inner.bottom();
    }
    resize(std::max(FWidth - frameLeft - frameRight, 1), std::max(FHeight - frameTop - frameBottom, 1));
    switch (FPosition) {
    case poDesigned:
        move(FLeft, FTop);
        break;
    case poDefault:
        break;
    case poScreenCenter:
    case poDesktopCenter:
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.left() + (area.width() - FWidth) / 2, area.top() + (area.height() - FHeight) / 2);
        }
        break;
    }
}

void TForm::AdjustForFrame()
{
    if (FFrameAdjusted || !isVisible())
        return;
    if (frameGeometry() == geometry())
        return;
    FFrameAdjusted = true;
    ApplyBounds();
}

// ---------------------------------------------------------------- TApplication

TApplication::TApplication(int& argc, char** argv)
{
    if (!QApplication::instance()) {
        FQtProgramName = argc > 0 && argv && argv[0] ? argv[0] : "redaktor";
        FQtArgv[0] = FQtProgramName.data();
        FQtApplication = std::make_unique<QApplication>(FQtArgc, FQtArgv);
    }
    // The main form's close ends the loop, not the last window's: a modeless
    // dialog left open must not keep the program alive.
    QApplication::setQuitOnLastWindowClosed(false);
    // The program keeps no state between runs, but Qt's widget file dialog would
    // remember its folder and view in the user's settings. Point the user-scope
    // settings at a place that can hold no file, so nothing is read or written.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
    FTitle = core::ApplicationTitle(ExecutablePath(argc, argv));
    FPreviousSink = SetExceptionSink([this](std::exception_ptr error) { ShowException(error); });
    Application = this;
}

TApplication::~TApplication()
{
    // The forms go while Qt is still there.
    while (!FForms.empty())
        FForms.pop_back();
    FMainForm = nullptr;
    SetExceptionSink(std::move(FPreviousSink));
    if (Application == this)
        Application = nullptr;
    FQtApplication.reset();
}

namespace {

// The self-pipe between the signal handler and the event loop.
int EndSignalPipe[2] = {-1, -1};

extern "C" void OnEndSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(EndSignalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void TApplication::WatchEndSignals()
{
    if (EndSignalPipe[0] < 0 && pipe2(EndSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(EndSignalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] {
        char bytes[16];
        while (read(EndSignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        if (FMainForm)
            FMainForm->Close();
        else
            Terminate();
    });
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

void TApplication::Initialize()
{
    // Wayland compositors and task bars match the window to its desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("redaktor"));
    WatchEndSignals();
    // Never the display name: on X11 Qt would append it to every window caption.
    // The application name becomes the window class that the task bar shows.
    QCoreApplication::setApplicationName(FromCodePage(FTitle, core::TCodePage::System(), true));
    const QIcon icon = Icon();
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);
}

void TApplication::AddForm(std::unique_ptr<TForm> form)
{
    if (!FMainForm) {
        FMainForm = form.get();
        FMainForm->setWindowIconText(FromCodePage(FTitle, core::TCodePage::System(), true));
    }
    FForms.push_back(std::move(form));
}

void TApplication::Run()
{
    if (!FMainForm || FTerminated)
        return;
    FMainForm->Show();
    if (!FTerminated)
        QApplication::exec();
}

void TApplication::Terminate()
{
    FTerminated = true;
    QCoreApplication::quit();
}

QIcon TApplication::Icon() const
{
    return QIcon(QStringLiteral(":/MAINICON.ico"));
}

void TApplication::ShowException(std::exception_ptr error)
{
    const std::string text = core::ErrorBoxText(MessageOf(error));
    const core::TCodePage& codePage = core::TCodePage::System();
    QMessageBox box(QMessageBox::Critical, QString(), FromCodePage(text, codePage, true), QMessageBox::Ok,
                    QApplication::activeWindow());
    // A message is never markup, whatever characters it holds.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    // The title rule may give an empty title (a program named ".hidden"), and
    // the box shows it as it is.
    SetWindowCaption(box, FromCodePage(FTitle, codePage, true));
    box.exec();
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (flags & 0xF0) {
    case MB_ICONERROR: icon = QMessageBox::Critical; break;
    case MB_ICONQUESTION: icon = QMessageBox::Question; break;
    case MB_ICONWARNING: icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    default: break;
    }
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (flags & 0x0F) {
    case MB_OKCANCEL: buttons = QMessageBox::Ok | QMessageBox::Cancel; break;
    case MB_YESNOCANCEL: buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
    case MB_YESNO: buttons = QMessageBox::Yes | QMessageBox::No; break;
    default: break;
    }
    const core::TCodePage& codePage = core::TCodePage::System();
    QMessageBox box(icon, QString(), FromCodePage(text, codePage, true), buttons, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    SetWindowCaption(box, FromCodePage(caption, codePage, true));
    switch (box.exec()) {
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDOK;
    }
}
