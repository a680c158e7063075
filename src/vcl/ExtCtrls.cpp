// The tool strip (TPanel) and the picture button (TImage).
#include "vcl/ExtCtrls.h"

#include "core/Exceptions.h"
#include "vcl/Dispatch.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QImageReader>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {

// Draws one bevel of the given width inside rect and returns the rect left inside
// it. The top and left edges take topLeft, the bottom and right edges bottomRight;
// the top-right and bottom-left corner pixels belong to the bottom and right edges,
// the way a three-dimensional frame has always been drawn on the button face.
QRect DrawFrame(QPainter& painter, QRect rect, const QColor& topLeft, const QColor& bottomRight,
                int width)
{
    for (int i = 0; i < width && rect.width() > 0 && rect.height() > 0; ++i) {
        const int left = rect.left();
        const int top = rect.top();
        const int right = rect.right();
        const int bottom = rect.bottom();
        painter.fillRect(QRect(left, top, std::max(0, right - left), 1), topLeft);
        painter.fillRect(QRect(left, top, 1, std::max(0, bottom - top)), topLeft);
        painter.fillRect(QRect(right, top, 1, bottom - top + 1), bottomRight);
        painter.fillRect(QRect(left, bottom, right - left + 1, 1), bottomRight);
        rect.adjust(1, 1, -1, -1);
    }
    return rect;
}

QRect DrawBevel(QPainter& painter, const QRect& rect, TBevelCut cut, int width,
                const QPalette& palette)
{
    switch (cut) {
    case bvNone:
        return rect;
    case bvRaised:
        return DrawFrame(painter, rect, ColorToQColor(clBtnHighlight, palette),
                         ColorToQColor(clBtnShadow, palette), width);
    case bvLowered:
        return DrawFrame(painter, rect, ColorToQColor(clBtnShadow, palette),
                         ColorToQColor(clBtnHighlight, palette), width);
    case bvSpace:
        // A flat band in the face colour: it takes room but shows no edge.
        return DrawFrame(painter, rect, ColorToQColor(clBtnFace, palette),
                         ColorToQColor(clBtnFace, palette), width);
    }
    return rect;
}

// What a screen reader sees of a picture button: a push button with its name
// whose press action is the same as a click.
class TImageAccessible : public QAccessibleWidget {
public:
    explicit TImageAccessible(TImage* image) : QAccessibleWidget(image, QAccessible::Button) {}

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& actionName) override
    {
        if (actionName == pressAction())
            static_cast<TImage*>(widget())->Click();
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* ImageAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("TImage") && object && object->isWidgetType())
        return new TImageAccessible(static_cast<TImage*>(object));
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// TPanel

TPanel::TPanel(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void TPanel::SetBevelOuter(TBevelCut bevel)
{
    FBevelOuter = bevel;
    update();
}

void TPanel::SetBevelInner(TBevelCut bevel)
{
    FBevelInner = bevel;
    update();
}

void TPanel::SetBevelWidth(int width)
{
    FBevelWidth = std::max(1, width);
    update();
}

void TPanel::SetCaption(const std::string& caption)
{
    FCaption = caption;
    update();
}

void TPanel::SetColor(TColor color)
{
    FColor = color;
    update();
}

void TPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& pal = palette();
    painter.fillRect(rect(), ColorToQColor(FColor, pal));
    QRect inside = DrawBevel(painter, rect(), FBevelOuter, FBevelWidth, pal);
    inside = DrawBevel(painter, inside, FBevelInner, FBevelWidth, pal);
    if (!FCaption.empty()) {
        painter.setPen(pal.color(QPalette::Active, QPalette::ButtonText));
        painter.setFont(font());
        painter.drawText(inside, Qt::AlignCenter | Qt::TextSingleLine,
                         QString::fromStdString(FCaption));
    }
}

// ---------------------------------------------------------------------------
// TImage

TImage::TImage(QWidget* parent) : QWidget(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(ImageAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;

    // The button shows the strip behind it wherever the picture does not reach,
    // and has no look of its own for focus, hover or press.
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
}

void TImage::SetPicture(const QImage& picture)
{
    FPicture = picture;
    update();
}

void TImage::LoadPicture(const std::string& path)
{
    QImageReader reader(QString::fromStdString(path));
    QImage picture = reader.read();
    if (picture.isNull())
        throw Exception("Cannot load picture \"" + path + "\"");
    SetPicture(picture);
}

void TImage::SetAccessibleName(const std::string& name)
{
    setAccessibleName(QString::fromStdString(name));
}

void TImage::Click()
{
    // A command given while a paste waits acts after it (see DispatchCommand).
    DispatchCommand(OnClick, this);
}

void TImage::paintEvent(QPaintEvent*)
{
    if (FPicture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), FPicture);
}

void TImage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        FPressed = true;
    event->accept();
}

void TImage::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !FPressed)
        return;
    FPressed = false;
    // The widget holds the pointer grab from the press, so the release arrives even
    // outside; only a release over the control completes the click.
    if (rect().contains(event->position().toPoint()))
        Click();
}

void TImage::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is no new click: its release runs nothing.
    FPressed = false;
    event->accept();
}
