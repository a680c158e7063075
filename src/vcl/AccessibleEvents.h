// The events of the accessible text: what assistive tools are told when the
// caret moves, when the selection changes and when the text changes, with
// positions in characters and the text of each change. Each costs a search in
// the buffer's index plus the text it hands over, never a walk over the whole
// text, and nothing at all while no tool is listening.
#pragma once

#include "core/TextObserver.h"

#include <cstddef>

class TMemo;

// Reports a caret move to assistive tools (nothing when none is listening).
void NotifyAccessibleCaret(TMemo* memo);
// Reports a change of the selection since the last call, if there was one;
// called after every move of the caret or the selection, since a selection can
// change while the caret stays (Ctrl+A with the caret at the end).
void NotifyAccessibleSelection(TMemo* memo);
// A change of the text in two halves: before it, while the removed bytes
// [pos, pos+removed) are still there, and after it, when inserted bytes stand in
// their place. Assistive tools hear of it after the second half, with its text
// (the first part of it when it is large).
void NotifyAccessibleTextChanging(TMemo* memo, std::size_t pos, std::size_t removed);
void NotifyAccessibleTextChanged(TMemo* memo, std::size_t pos, std::size_t removed, std::size_t inserted);

// The accessible text as an observer of the memo's buffer: it hears each change
// after the wrap layout and before the view (core::TNotifyOrder::Accessible) and
// reports it with the two calls above.
class TAccessibleTextEvents final : public core::TTextObserver {
public:
    explicit TAccessibleTextEvents(TMemo& memo) : FMemo(memo) {}
    ~TAccessibleTextEvents() override = default;
    void TextChanging(std::size_t pos, std::size_t removed) override
    {
        NotifyAccessibleTextChanging(&FMemo, pos, removed);
    }
    void TextChanged(std::size_t pos, std::size_t removed, std::size_t inserted) override
    {
        NotifyAccessibleTextChanged(&FMemo, pos, removed, inserted);
    }

private:
    TMemo& FMemo;
};
