// The drawing ahead of the editing area: when it is due, its turns in idle
// time, and the hidden widget the rows are drawn on.
#include "vcl/MemoPreDraw.h"

#include "vcl/MemoInputGate.h"
#include "vcl/MemoPainter.h"
#include "vcl/MemoView.h"

#include <QEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QWidget>

#include <chrono>
#include <functional>

namespace {

// The rows are drawn on a widget of their own, hidden, into a picture of the
// area's width at its device pixel ratio. Qt's raster engine picks the form of the
// glyphs it caches by the device a painter was opened on: on a widget it takes
// the font's own (subpixel glyphs where the desktop asks for them), on a bare
// image it takes plain grey ones. Opening the painter on a widget makes the
// very glyphs that the area's paint will look for.
class TPreDrawSurface : public QWidget {
public:
    explicit TPreDrawSurface(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_DontShowOnScreen);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }
    std::function<void(QPainter&)> Draw;

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        if (Draw)
            Draw(painter);
    }
};

} // namespace

bool TMemoPreDraw::TPlace::operator==(const TPlace& other) const
{
    return Top == other.Top && Revision == other.Revision && Area == other.Area && ScrollX == other.ScrollX &&
           WordWrap == other.WordWrap && Ratio == other.Ratio && Font == other.Font;
}

TMemoPreDraw::TMemoPreDraw(QWidget& area, const TMemoView& view, TMemoPainter& painter,
                           const core::TTextBuffer& buffer, const TMemoInputGate& gate)
    : FArea(area), FView(view), FPainter(painter), FBuffer(buffer), FGate(gate)
{
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, [this] { Turn(); });
    FArea.installEventFilter(this);
}

TMemoPreDraw::~TMemoPreDraw()
{
    FTimer.stop();
    FArea.removeEventFilter(this);
    delete FSurface;
}

void TMemoPreDraw::SetEnabled(bool enabled)
{
    FEnabled = enabled;
    if (!enabled)
        Drop();
}

TMemoPreDraw::TPlace TMemoPreDraw::PlaceNow() const
{
    TPlace place;
    place.Top = FView.Top();
    place.Revision = FBuffer.Revision();
    place.Area = FView.TextRect();
    place.ScrollX = FView.ScrollX();
    place.WordWrap = FView.WordWrap();
    place.Ratio = FArea.devicePixelRatioF();
    place.Font = FView.Font();
    return place;
}

bool TMemoPreDraw::Done() const { return FHaveDone && FDone == PlaceNow(); }

bool TMemoPreDraw::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &FArea)
        return false;
    switch (event->type()) {
    case QEvent::Paint:
        // A paint shows where the view stands now: the drawing for it is due
        // unless it is done, once the area has been left alone for a while.
        if (!Done())
            Arm();
        break;
    case QEvent::Hide:
        Drop();
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        // The user is at work: whatever was due waits until they pause.
        if (FTimer.isActive())
            Arm();
        break;
    default:
        break;
    }
    return false;
}

void TMemoPreDraw::Arm()
{
    if (FEnabled && FArea.isVisible())
        FTimer.start(FDelayMs);
}

void TMemoPreDraw::Drop()
{
    FTimer.stop();
    FJob.reset();
}

void TMemoPreDraw::Turn()
{
    if (!FEnabled || !FArea.isVisible()) {
        Drop();
        return;
    }
    if (FGate.Waiting()) {
        // A paste waits for another program: nothing may slow its answer
        // down. The drawing is looked at again after the delay.
        Arm();
        return;
    }
    const TPlace place = PlaceNow();
    if (FHaveDone && FDone == place) {
        Drop();
        return;
    }
    if (!FJob || !(FJob->Place == place)) {
        FJob = std::make_unique<TJob>();
        FJob->Place = place;
        FJob->PageRows = (FView.InnerRect().bottom() - FView.TextRect().top()) / FView.RowHeight() + 1;
        FJob->AboveWalk = FView.TopRow();
        // The picture holds the area where it stands in its window, down to
        // its first row, where every row is drawn: at a device pixel ratio
        // that is not whole, where a glyph falls across a device pixel depends
        // on that place, and Qt keeps a glyph for each such fraction.
        FJob->Offset = FArea.mapTo(FArea.window(), QPoint(0, 0));
        const QSize size(FArea.width() + FJob->Offset.x(),
                         FJob->Offset.y() + FView.TextRect().top() + FView.RowHeight());
        FJob->Picture = QImage(size * place.Ratio, QImage::Format_ARGB32_Premultiplied);
        FJob->Picture.setDevicePixelRatio(place.Ratio);
    }
    if (!FSurface)
        FSurface = new TPreDrawSurface(&FArea);
    auto* surface = static_cast<TPreDrawSurface*>(FSurface);
    if (surface->size() != FArea.size())
        surface->resize(FArea.size());
    bool finished = false;
    surface->Draw = [&](QPainter& painter) { finished = DrawSome(painter); };
    surface->render(&FJob->Picture, FJob->Offset, QRegion(surface->rect()), QWidget::RenderFlags());
    surface->Draw = nullptr;
    if (finished) {
        FDone = place;
        FHaveDone = true;
        Drop();
    } else {
        // The rest after whatever the event loop has to do meanwhile.
        FTimer.start(0);
    }
}

bool TMemoPreDraw::DrawSome(QPainter& painter)
{
    using TClock = std::chrono::steady_clock;
    const TClock::time_point end = TClock::now() + std::chrono::milliseconds(FTurnMs);
    const auto timeUp = [&] { return TClock::now() >= end; };
    TJob& job = *FJob;
    core::TWrapLayout& layout = FView.Layout();

    while (!job.AboveWalked) {
        if (static_cast<int>(job.Above.size()) >= job.PageRows || !layout.PrevRow(job.AboveWalk, job.AboveWalk)) {
            job.AboveWalked = true;
            break;
        }
        job.Above.push_back(job.AboveWalk);
        if (timeUp())
            return false;
    }
    if (!job.BelowStarted) {
        // The first row below the rows on screen.
        job.BelowStarted = true;
        job.Below = FView.TopRow();
        for (int index = 0; index < job.PageRows && !job.BelowDone; ++index)
            job.BelowDone = !layout.NextRow(job.Below, job.Below);
    }
    // The page below first: PageDown is the more common.
    while (!job.BelowDone && job.BelowDrawn < job.PageRows) {
        FPainter.PreDrawRow(painter, job.Below);
        ++job.BelowDrawn;
        job.BelowDone = job.BelowDrawn >= job.PageRows || !layout.NextRow(job.Below, job.Below);
        if (timeUp())
            return false;
    }
    while (job.AboveDrawn < job.Above.size()) {
        FPainter.PreDrawRow(painter, job.Above[job.AboveDrawn++]);
        if (timeUp())
            return job.AboveDrawn == job.Above.size();
    }
    return true;
}
