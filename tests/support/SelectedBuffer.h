// A text buffer paired with one selection, for the tests, fuzz targets and
// benchmarks of the buffer's edit rules: the buffer's edits and selection calls
// with that selection passed, and the selection's ends read as SelStart and so on.
// Like the edit control, it watches its buffer first of all observers and puts the
// selection at 0 when the whole text is replaced.
#pragma once

#include "core/Selection.h"
#include "core/TextBuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace testref {

class TSelectedBuffer : public core::TTextBuffer, private core::TTextObserver {
public:
    explicit TSelectedBuffer(const core::TCodePage& codePage = core::TCodePage::System(),
                             std::size_t capacity = DefaultCapacity, std::size_t blockBytes = DefaultBlockBytes)
        : TTextBuffer(codePage, capacity, blockBytes)
    {
        AddObserver(*this, core::TNotifyOrder::Selection);
    }
    ~TSelectedBuffer() override { RemoveObserver(*this); }

    core::TSelection Sel;

    std::size_t Caret() const { return Sel.Caret(); }
    std::size_t Anchor() const { return Sel.Anchor(); }
    std::size_t SelStart() const { return Sel.Start(); }
    std::size_t SelLength() const { return Sel.Length(); }
    std::string SelText() const { return TTextBuffer::SelText(Sel); }
    void SetSelection(std::size_t anchor, std::size_t caret) { Select(Sel, anchor, caret); }
    void SetCaret(std::size_t pos, bool extend = false) { TTextBuffer::SetCaret(Sel, pos, extend); }
    void SelectAll() { TTextBuffer::SelectAll(Sel); }

    bool Type(std::string_view bytes) { return TTextBuffer::Type(Sel, bytes); }
    bool Paste(std::string_view bytes) { return TTextBuffer::Paste(Sel, bytes); }
    bool ReplaceSelection(std::string_view bytes) { return TTextBuffer::ReplaceSelection(Sel, bytes); }
    bool Backspace(std::size_t from = SIZE_MAX) { return TTextBuffer::Backspace(Sel, from); }
    bool Delete(std::size_t to = SIZE_MAX) { return TTextBuffer::Delete(Sel, to); }
    bool DeleteSelection() { return TTextBuffer::DeleteSelection(Sel); }
    bool Undo() { return TTextBuffer::Undo(Sel); }

private:
    void TextChanged(std::size_t, std::size_t, std::size_t) override {}
    void WholeTextReplaced(std::size_t, std::size_t) override { Sel = core::TSelection(); }
};

} // namespace testref
