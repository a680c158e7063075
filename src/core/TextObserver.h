// What the editing area's text tells those that follow it: each change of its
// text, once before it and once after it, and the replacement of the whole text.
//
// Observers hear of a change in a fixed order (TNotifyOrder), whatever order they
// were added in: the selections first, then the wrap layouts, whose rows everyone
// after them may read, then the accessible text, which reports the change to
// assistive tools, then the views, which repaint. Observers of the same order
// hear in the order they were added.
//
// Lifetime: an observer watches one buffer at a time (TTextBuffer::AddObserver)
// and leaves it in its destructor, so it may go before its buffer; a buffer that
// goes first lets go of its observers, so an observer may also outlive it. An
// observer removed while a change is being told hears nothing more of it; one
// added meanwhile hears from the next change on. The definitions are in
// TextBuffer.cpp, beside the list they keep.
#pragma once

#include <cstddef>

namespace core {

class TTextBuffer;

// The order in which observers hear of a change.
enum class TNotifyOrder { Selection, Layout, Accessible, View };

class TTextObserver {
public:
    TTextObserver() = default;
    // A copy would watch nothing; copying an observer is never meant.
    TTextObserver(const TTextObserver&) = delete;
    TTextObserver& operator=(const TTextObserver&) = delete;

    // Before a change, while the bytes [pos, pos+removed) that it replaces are
    // still there; for a replacement of the whole text, (0, its old length).
    virtual void TextChanging(std::size_t pos, std::size_t removed);
    // After a change of part of the text: at pos, removed bytes were replaced by
    // inserted bytes.
    virtual void TextChanged(std::size_t pos, std::size_t removed, std::size_t inserted) = 0;
    // After the whole text was replaced (SetText), in place of TextChanged; every
    // position now means another place. By default told as the change of all of
    // it, TextChanged(0, oldLength, newLength).
    virtual void WholeTextReplaced(std::size_t oldLength, std::size_t newLength);

    // The buffer this observer watches, or null.
    const TTextBuffer* Observed() const { return FObserved; }

protected:
    // Leaves the buffer it watches.
    virtual ~TTextObserver();

private:
    friend class TTextBuffer;
    const TTextBuffer* FObserved = nullptr;
};

} // namespace core
