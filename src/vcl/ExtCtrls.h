// The tool strip and the picture button of the main window: TPanel, a plain
// bevelled area that holds other controls, and TImage, a picture drawn at its own
// size whose click runs a handler of the program.
#pragma once

#include "vcl/Classes.h"
#include "vcl/Graphics.h"

#include <QImage>
#include <QWidget>

#include <string>

class QMouseEvent;
class QPaintEvent;

// How one of a panel's two bevels is cut into its edge.
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

class TPanel : public QWidget, public TComponent {
    Q_OBJECT

public:
    explicit TPanel(QWidget* parent = nullptr);

    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut bevel);
    TBevelCut BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut bevel);
    // The width in pixels of each bevel; values below 1 count as 1.
    int BevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(int width);

    // UTF-8 text drawn in the middle of the panel; nothing is drawn when empty.
    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& caption);

    // The background, resolved from the palette each time it is painted.
    TColor Color() const { return FColor; }
    void SetColor(TColor color);

    // Kept for the layout; a panel never takes the keyboard focus itself.
    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int order) { FTabOrder = order; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TBevelCut FBevelOuter = bvRaised;
    TBevelCut FBevelInner = bvNone;
    int FBevelWidth = 1;
    std::string FCaption;
    TColor FColor = clBtnFace;
    int FTabOrder = 0;
};

class TImage : public QWidget, public TComponent {
    Q_OBJECT

public:
    explicit TImage(QWidget* parent = nullptr);

    const QImage& Picture() const { return FPicture; }
    void SetPicture(const QImage& picture);
    // Reads a picture file or a resource (":/open.bmp"); throws Exception
    // "Cannot load picture "PATH"" when it cannot be read, keeping the old picture.
    void LoadPicture(const std::string& path);

    // The name a screen reader announces for the button (UTF-8).
    void SetAccessibleName(const std::string& name);

    // Runs the click handler through the library's dispatch point, as a mouse
    // click or the screen reader's press action does.
    void Click();

    TNotifyEvent OnClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QImage FPicture;
    // A left press on the control is waiting for its release.
    bool FPressed = false;
};
