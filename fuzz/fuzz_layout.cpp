// Fuzz target: the layout-description reader on arbitrary bytes gives a clear
// error or a tree, the same tree (or an error at the same line) as a second, plain
// reading of the grammar; a tree written back out in the same syntax reads back
// equal.
#include "core/Exceptions.h"
#include "core/LayoutReader.h"
#include "../tests/support/LayoutReference.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Builds one literal from quoted runs and codes, where open says whether a quote is still waiting
// to be closed. A tab between two letters, a, tab, b, comes out as 'a'#9'b'.
void WriteString(std::string& out, const std::string& text)
{
    // Control characters as #NNN codes, everything else quoted.
    bool open = false;
    // The loop writes nothing for an empty text, which would leave the property or list item
    // without a value.
    if (text.empty())
        out += "''";
    for (const char ch : text) {
        // Where char is signed, a byte from 0x80 up would be negative and pass the test below as a
        // control character; unsigned, it stays inside the quotes.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 32) {
            if (open) {
                out += '\'';
                open = false;
            }
            out += '#' + std::to_string(c);
            continue;
        }
        if (!open) {
            out += '\'';
            open = true;
        }
        // A quote in the text is doubled so that it does not end the literal: it's becomes
        // 'it''s'.
        out += ch == '\'' ? std::string("''") : std::string(1, ch);
    }
    if (open)
        out += '\'';
}

void WriteValue(std::string& out, const core::TLayoutValue& value)
{
    using Kind = core::TLayoutValue::Kind;
    switch (value.ValueKind) {
    case Kind::Integer: out += std::to_string(value.Integer); break;
    case Kind::String: WriteString(out, value.Text); break;
    case Kind::Identifier: out += value.Text; break;
    case Kind::Set:
        out += '[';
        // Set items go out bare, while list items below pass through WriteString, as they may hold
        // quotes and control characters.
        for (std::size_t i = 0; i < value.Items.size(); ++i)
            out += (i ? ", " : "") + value.Items[i];
        out += ']';
        break;
    case Kind::List:
        out += '(';
        for (const auto& item : value.Items) {
            out += '\n';
            WriteString(out, item);
        }
        out += ')';
        break;
    }
}

// Writes the properties first, then each child by recursion before its own closing end, so the
// nesting of the text follows the tree.
void WriteObject(std::string& out, const core::TLayoutObject& object)
{
    out += "object " + object.Name + ": " + object.ClassName + '\n';
    for (const auto& property : object.Properties) {
        out += property.Name + " = ";
        WriteValue(out, property.Value);
        out += '\n';
    }
    for (const auto& child : object.Children)
        WriteObject(out, child);
    out += "end\n";
}

bool SameValue(const core::TLayoutValue& a, const core::TLayoutValue& b)
{
    // Sets and lists both keep their content in Items, so without this test a set and a list of
    // equal items would pass as the same.
    if (a.ValueKind != b.ValueKind)
        return false;
    using Kind = core::TLayoutValue::Kind;
    switch (a.ValueKind) {
    case Kind::Integer: return a.Integer == b.Integer;
    case Kind::String:
    case Kind::Identifier: return a.Text == b.Text;
    default: return a.Items == b.Items;
    }
}

bool SameObject(const core::TLayoutObject& a, const core::TLayoutObject& b)
{
    // Equal counts must be settled first, because the loops below index b by the sizes of a. Order
    // counts too: swapped properties or children make the objects differ.
    if (a.Name != b.Name || a.ClassName != b.ClassName
        || a.Properties.size() != b.Properties.size() || a.Children.size() != b.Children.size())
        return false;
    for (std::size_t i = 0; i < a.Properties.size(); ++i)
        if (a.Properties[i].Name != b.Properties[i].Name
            || !SameValue(a.Properties[i].Value, b.Properties[i].Value))
            return false;
    for (std::size_t i = 0; i < a.Children.size(); ++i)
        if (!SameObject(a.Children[i], b.Children[i]))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Runs before the tree is read, so rejected inputs are compared as well.
    if (std::string difference; !testref::ReadersAgree(text, &difference)) {
        std::fprintf(stderr, "\n*** the reader and the plain reading differ: %s\n", difference.c_str());
        std::abort();
    }
    core::TLayoutObject first;
    try {
        first = core::ReadLayout(text);
    } catch (const ELayoutError& error) {
        if (std::string_view(error.what()).rfind("Layout line ", 0) != 0)
            std::abort();   // every error names its line
        return 0;
    }
    std::string written;
    WriteObject(written, first);
    core::TLayoutObject second;
    try {
        second = core::ReadLayout(written);
    } catch (const ELayoutError&) {
        std::abort();   // what was read must be writable and readable again
    }
    // Trees are compared, not texts, since the writer has its own spacing and string spelling.
    if (!SameObject(first, second))
        std::abort();
    return 0;
}
