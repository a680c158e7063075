// The window the memo tests start from: a plain window whose only child is a
// memo filling it, in a chosen font family at 16 pixels, at a chosen size.
#pragma once

#include "vcl/Memo.h"

#include <QVBoxLayout>
#include <QWidget>

#include <memory>

// Makes window a fresh window holding a new memo, laid out edge to edge and
// resized to width x height; returns the memo, which the window owns.
inline TMemo* NewMemoWindow(std::unique_ptr<QWidget>& window, const char* family, int width, int height)
{
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* memo = new TMemo(window.get());
    memo->Font()->SetName(family);
    memo->Font()->SetHeight(-16);
    layout->addWidget(memo);
    window->resize(width, height);
    return memo;
}
