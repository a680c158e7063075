// The Lines view of a memo: the memo's text seen as a list of lines, read and
// changed through the memo, and loaded from and saved to files.
#include "vcl/Memo.h"

#include "core/Exceptions.h"
#include "core/TextFile.h"
#include "vcl/BusyCursor.h"
#include "vcl/Strings.h"

#include <string>
#include <string_view>
#include <vector>

std::string TMemoLines::Text() const
{
    return FMemo.Text();
}

void TMemoLines::SetText(const std::string& text)
{
    FMemo.SetText(text);
}

int TMemoLines::Count() const
{
    // As the edit control counts them: an empty last line (after a final CR LF,
    // or the empty text) is no line of its own.
    const core::TTextBuffer& buffer = FMemo.Buffer();
    std::size_t count = buffer.LineCount();
    if (buffer.LineStart(count - 1) == buffer.Length())
        --count;
    return static_cast<int>(count);
}

std::string TMemoLines::Strings(int index) const
{
    const core::TTextBuffer& buffer = FMemo.Buffer();
    if (index < 0 || index >= Count())
        throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    const auto line = static_cast<std::size_t>(index);
    const std::size_t start = buffer.LineStart(line);
    return buffer.Substr(start, buffer.LineEnd(line) - start);
}

void TMemoLines::Clear()
{
    FMemo.SetText(std::string());
}

void TMemoLines::Add(const std::string& line)
{
    // After a final line break the new line goes into the empty last line and
    // gets a break of its own; after an unfinished last line it is put behind a
    // new break.
    core::TTextBuffer& buffer = FMemo.Buffer();
    const std::size_t length = buffer.Length();
    const bool open = length > 0 && buffer.LineStart(buffer.LineCount() - 1) != length;
    FMemo.FControl.Select(length, length);
    buffer.ReplaceSelection(FMemo.FControl.Selection(), open ? "\r\n" + line : line + "\r\n");
    FMemo.CaretMoved();
}

void TMemoLines::LoadFromFile(const std::string& fileName)
{
    TBusyCursor busy;
    // One block from the read to the buffer: no copy of the text on the way.
    FMemo.ReplaceText(core::LoadTextFile(fileName, FMemo.Buffer().GetCodePage(), FMemo.Buffer().Capacity()));
}

void TMemoLines::SaveToFile(const std::string& fileName)
{
    TBusyCursor busy;
    // The buffer's blocks go out as they are, in one logical write.
    const std::vector<std::string_view> pieces = FMemo.Buffer().PieceList();
    core::WriteFileBytes(fileName, core::TPieces(pieces));
}
