// The drawing ahead of the editing area. The first time a glyph is drawn costs
// its rasterisation by FreeType, and an emoji picture its decoding: a page that
// was never drawn is slow to show. Once the area has painted and the user has
// left it alone for a moment, the page below the view and the page above it are
// drawn through the area's own painter into a picture nobody sees, so that
// Qt's glyph cache, the shown rows and the emoji pictures hold what PageDown
// and PageUp will show. It is done once for each place of the view (a change
// of the text, the font, the size or the top makes it due again), a few
// milliseconds at a time, giving the event loop back in between; any input and
// any paint puts it off again, so it never runs while the user types or
// scrolls, and it never runs while a paste waits or the area is hidden.
#pragma once

#include "core/TextBuffer.h"
#include "core/WordWrap.h"

#include <QFont>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QWidget;
class TMemoInputGate;
class TMemoPainter;
class TMemoView;

class TMemoPreDraw : public QObject {
public:
    // How long the area must be left alone before the drawing starts, and how
    // long one turn of it may take before it gives the event loop back.
    static constexpr int DefaultDelayMs = 150;
    static constexpr int DefaultTurnMs = 8;

    // Watches area (the memo, which owns this and everything named here, and
    // outlives it) for its paints, its input and its hiding.
    TMemoPreDraw(QWidget& area, const TMemoView& view, TMemoPainter& painter, const core::TTextBuffer& buffer,
                 const TMemoInputGate& gate);
    ~TMemoPreDraw() override;
    TMemoPreDraw(const TMemoPreDraw&) = delete;
    TMemoPreDraw& operator=(const TMemoPreDraw&) = delete;

    // On by default. Off stops it at once; tests that count the work of an
    // operation alone turn it off.
    void SetEnabled(bool enabled);
    bool Enabled() const { return FEnabled; }
    void SetDelay(int ms) { FDelayMs = ms; }
    int Delay() const { return FDelayMs; }
    // The time one turn may take; 0 draws one row a turn.
    void SetTurnMs(int ms) { FTurnMs = ms; }
    // Whether it is waiting to run or has work left for the view as it stands.
    bool Pending() const { return FTimer.isActive(); }
    // Whether the pages around the view as it stands now are drawn.
    bool Done() const;
    // For tests: the milliseconds before the next turn, -1 when none is due.
    int RemainingMs() const { return FTimer.isActive() ? FTimer.remainingTime() : -1; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using TRow = core::TWrapLayout::TRow;

    // What the drawing was done for: any change here makes it due again.
    struct TPlace {
        std::size_t Top = 0;
        std::uint64_t Revision = 0;
        QRect Area;
        double ScrollX = 0;
        bool WordWrap = true;
        double Ratio = 1;
        QFont Font;
        bool operator==(const TPlace& other) const;
    };
    // The drawing for one place, as far as it has gone.
    struct TJob {
        TPlace Place;
        int PageRows = 0;
        // The rows above the view are walked first, while the rows around the
        // view are still those that the wrap layout keeps in one run: walking
        // them later would make it wrap the view's rows again.
        TRow AboveWalk;
        std::vector<TRow> Above;      // nearest first
        bool AboveWalked = false;
        bool BelowStarted = false;
        TRow Below;                   // the next row below the view to draw
        int BelowDrawn = 0;
        bool BelowDone = false;
        std::size_t AboveDrawn = 0;
        QImage Picture;
        QPoint Offset;                // where the area stands in its window
    };

    TPlace PlaceNow() const;
    // Puts the next turn off by the delay, when one is wanted.
    void Arm();
    void Drop();
    // One turn: draws rows until the turn's time is up.
    void Turn();
    // Returns true when every row of the job is drawn.
    bool DrawSome(QPainter& painter);

    QWidget& FArea;
    const TMemoView& FView;
    TMemoPainter& FPainter;
    const core::TTextBuffer& FBuffer;
    const TMemoInputGate& FGate;
    bool FEnabled = true;
    int FDelayMs = DefaultDelayMs;
    int FTurnMs = DefaultTurnMs;
    QTimer FTimer;
    std::unique_ptr<TJob> FJob;
    bool FHaveDone = false;
    TPlace FDone;
    // The hidden widget that the rows are drawn on (see MemoPreDraw.cpp), made
    // the first time it is needed.
    QWidget* FSurface = nullptr;
};
