// A second reading of the layout-description grammar, for the tests and the fuzz
// target to compare the reader with. It is written for plainness rather than
// speed or messages: it reads straight from the characters, with no separate
// tokenizer, and tells only whether the text reads, the line where it stops
// reading when it does not, and the tree when it does.
//
// The grammar, as the reader's header describes it:
//   layout   = blanks object blanks                  (a UTF-8 byte-order mark may come first)
//   object   = "object" name ":" name { property | object } "end"
//              (keywords in any case, names without dots, at most 64 levels deep)
//   property = name "=" value                        (the name may be dotted)
//   value    = ["+" | "-"] integer | string { "+" string } | name
//            | "[" [ name { "," name } ] "]" | "(" { string { "+" string } } ")"
//   integer  = digits | "$" hexdigits                (within the range of a long long)
//   string   = one or more of 'quoted' ('' is a quote) and #code / #$hexcode, with
//              nothing between them; a quoted part ends on its line
//   name     = letter { letter | digit | "." }       (letters include "_"; no empty part)
// Blanks are spaces, tabs, CR, LF, form feeds, vertical tabs and "//" comments up to
// the end of the line. Words (names, integers) run as far as letters, digits and
// dots go, so "5x" and "1.5" are no integers.
#pragma once

#include "core/LayoutReader.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace testref {

struct TLayoutReading {
    bool Read = false;
    int ErrorLine = 0;          // where reading stopped, when it did not read
    core::TLayoutObject Tree;    // when it read
};

class TPlainLayoutReader {
public:
    explicit TPlainLayoutReader(std::string_view text) : FText(text)
    {
        if (FText.substr(0, 3) == "\xEF\xBB\xBF")
            FText.remove_prefix(3);
    }

    TLayoutReading Read()
    {
        TLayoutReading reading;
        Blanks();
        if (!Object(reading.Tree, 1) || (Blanks(), !AtEnd() && !Stop())) {
            reading.ErrorLine = FStopLine;
            return reading;
        }
        reading.Read = true;
        return reading;
    }

private:
    // Gives up at the line of the current character.
    bool Stop()
    {
        FStopLine = FLine;
        return false;
    }

    bool AtEnd() const { return FAt >= FText.size(); }
    char Here() const { return AtEnd() ? '\0' : FText[FAt]; }
    static bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
    static bool Digit(char c) { return c >= '0' && c <= '9'; }
    static bool WordChar(char c) { return Letter(c) || Digit(c) || c == '.'; }
    static int Hex(char c)
    {
        const std::string_view digits = "0123456789abcdef";
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        const auto found = digits.find(lower);
        return found == std::string_view::npos ? -1 : static_cast<int>(found);
    }

    void Blanks()
    {
        for (;;) {
            if (AtEnd())
                return;
            const char c = Here();
            if (c == '\n') {
                ++FLine;
                ++FAt;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++FAt;
            } else if (FText.substr(FAt, 2) == "//") {
                while (!AtEnd() && Here() != '\n')
                    ++FAt;
            } else {
                return;
            }
        }
    }

    // The word at the current place (blanks skipped before it), not consumed.
    std::string_view PeekWord()
    {
        Blanks();
        if (!Letter(Here()))
            return {};
        std::size_t end = FAt;
        while (end < FText.size() && WordChar(FText[end]))
            ++end;
        return FText.substr(FAt, end - FAt);
    }

    static bool Is(std::string_view word, std::string_view keyword)
    {
        if (word.size() != keyword.size())
            return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            const char c = word[i] >= 'A' && word[i] <= 'Z' ? static_cast<char>(word[i] + 32) : word[i];
            if (c != keyword[i])
                return false;
        }
        return true;
    }
    static bool IsKeyword(std::string_view word) { return Is(word, "object") || Is(word, "end"); }

    // A name: letters and digits with single dots between parts.
    bool Name(std::string& out, bool dotsAllowed, bool keywordsAllowed)
    {
        const std::string_view word = PeekWord();
        if (word.empty())
            return Stop();
        if (word.back() == '.' || word.find("..") != std::string_view::npos)
            return Stop();
        if ((!dotsAllowed && word.find('.') != std::string_view::npos) || (!keywordsAllowed && IsKeyword(word)))
            return Stop();
        out = std::string(word);
        FAt += word.size();
        return true;
    }

    bool Symbol(char symbol)
    {
        Blanks();
        if (Here() != symbol || AtEnd())
            return false;
        ++FAt;
        return true;
    }

    bool Object(core::TLayoutObject& object, int depth)
    {
        const std::string_view word = PeekWord();
        if (!Is(word, "object"))
            return Stop();
        if (depth > 64)
            return Stop();
        object.Line = FLine;
        FAt += word.size();
        if (!Name(object.Name, false, false) || !Symbol(':') || !Name(object.ClassName, false, false))
            return Stop();
        for (;;) {
            const std::string_view next = PeekWord();
            if (Is(next, "end")) {
                FAt += next.size();
                return true;
            }
            if (Is(next, "object")) {
                object.Children.emplace_back();
                if (!Object(object.Children.back(), depth + 1))
                    return false;
                continue;
            }
            core::TLayoutProperty property;
            property.Line = FLine;
            if (!Name(property.Name, true, true) || !Symbol('=') || !Value(property.Value))
                return Stop();
            object.Properties.push_back(std::move(property));
        }
    }

    bool Value(core::TLayoutValue& value)
    {
        using Kind = core::TLayoutValue::Kind;
        Blanks();
        const char c = Here();
        if (AtEnd())
            return Stop();
        if (c == '+' || c == '-') {
            ++FAt;
            Blanks();
            return Integer(value, c == '-');
        }
        if (Digit(c) || c == '$')
            return Integer(value, false);
        if (c == '\'' || c == '#') {
            value.ValueKind = Kind::String;
            return Joined(value.Text);
        }
        if (c == '[') {
            ++FAt;
            value.ValueKind = Kind::Set;
            if (Symbol(']'))
                return true;
            do {
                value.Items.emplace_back();
                if (!Name(value.Items.back(), true, true))
                    return Stop();
            } while (Symbol(','));
            return Symbol(']') || Stop();
        }
        if (c == '(') {
            ++FAt;
            value.ValueKind = Kind::List;
            while (!Symbol(')')) {
                value.Items.emplace_back();
                if (!Joined(value.Items.back()))
                    return Stop();
            }
            return true;
        }
        value.ValueKind = Kind::Identifier;
        return Name(value.Text, true, false);
    }

    bool Integer(core::TLayoutValue& value, bool negative)
    {
        const bool hex = Here() == '$';
        if (hex)
            ++FAt;
        else if (!Digit(Here()))
            return Stop();
        const unsigned base = hex ? 16 : 10;
        // Up to 2^63 for a negative number, one less for a positive one; the
        // digits are all read before the range is judged.
        const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
        unsigned long long magnitude = 0;
        bool tooBig = false;
        std::size_t digits = 0;
        for (int d; !AtEnd() && (d = hex ? Hex(Here()) : (Digit(Here()) ? Here() - '0' : -1)) >= 0; ++FAt, ++digits) {
            if (magnitude > (limit - static_cast<unsigned>(d)) / base)
                tooBig = true;
            else
                magnitude = magnitude * base + static_cast<unsigned>(d);
        }
        if (digits == 0 || (!AtEnd() && WordChar(Here())) || tooBig)
            return Stop();
        value.ValueKind = core::TLayoutValue::Kind::Integer;
        value.Integer = negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
        return true;
    }

    // Strings joined by "+".
    bool Joined(std::string& text)
    {
        Blanks();
        if (!String(text))
            return Stop();
        while (Symbol('+')) {
            Blanks();
            if (!String(text))
                return Stop();
        }
        return true;
    }

    bool String(std::string& text)
    {
        if (Here() != '\'' && Here() != '#')
            return false;
        while (!AtEnd() && (Here() == '\'' || Here() == '#')) {
            if (Here() == '\'') {
                for (++FAt;; ++FAt) {
                    if (AtEnd() || Here() == '\n' || Here() == '\r')
                        return false;
                    if (Here() == '\'') {
                        if (FText.substr(FAt, 2) != "''")
                            break;
                        ++FAt;
                    }
                    text += Here();
                }
                ++FAt;
            } else {
                ++FAt;
                const bool hex = Here() == '$' && !AtEnd();
                if (hex)
                    ++FAt;
                std::uint32_t code = 0;
                bool tooBig = false;
                std::size_t digits = 0;
                for (int d; !AtEnd() && (d = hex ? Hex(Here()) : (Digit(Here()) ? Here() - '0' : -1)) >= 0;
                     ++FAt, ++digits) {
                    code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
                    if (code > 0x10FFFF) {
                        tooBig = true;
                        code = 0;
                    }
                }
                if (digits == 0 || tooBig || (code >= 0xD800 && code <= 0xDFFF))
                    return false;
                Utf8(text, code);
            }
        }
        return true;
    }

    static void Utf8(std::string& out, std::uint32_t code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
            return;
        }
        const int extra = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
        // The lead byte: as many high bits set as there are bytes, then the top bits.
        out += static_cast<char>(((0xFF00 >> (extra + 1)) & 0xFF) | (code >> (6 * extra)));
        for (int i = extra - 1; i >= 0; --i)
            out += static_cast<char>(0x80 | ((code >> (6 * i)) & 0x3F));
    }

    std::string_view FText;
    std::size_t FAt = 0;
    int FLine = 1;
    int FStopLine = 0;
};

// Whether two trees hold the same objects, properties, values and lines.
inline bool SameLayout(const core::TLayoutObject& a, const core::TLayoutObject& b)
{
    if (a.Name != b.Name || a.ClassName != b.ClassName || a.Line != b.Line ||
        a.Properties.size() != b.Properties.size() || a.Children.size() != b.Children.size())
        return false;
    for (std::size_t i = 0; i < a.Properties.size(); ++i) {
        const core::TLayoutProperty& p = a.Properties[i];
        const core::TLayoutProperty& q = b.Properties[i];
        if (p.Name != q.Name || p.Line != q.Line || p.Value.ValueKind != q.Value.ValueKind ||
            p.Value.Integer != q.Value.Integer || p.Value.Text != q.Value.Text || p.Value.Items != q.Value.Items)
            return false;
    }
    for (std::size_t i = 0; i < a.Children.size(); ++i)
        if (!SameLayout(a.Children[i], b.Children[i]))
            return false;
    return true;
}

// A tree as text, one line per object and property, to show where two trees differ.
inline void DumpLayout(const core::TLayoutObject& object, std::string& out, int depth = 0)
{
    const std::string indent(2 * static_cast<std::size_t>(depth), ' ');
    out += indent + "object " + object.Name + ": " + object.ClassName + " @" + std::to_string(object.Line) + "\n";
    for (const core::TLayoutProperty& p : object.Properties) {
        out += indent + "  " + p.Name + " @" + std::to_string(p.Line) + " kind " +
               std::to_string(static_cast<int>(p.Value.ValueKind)) + " = " + std::to_string(p.Value.Integer) + " [" +
               p.Value.Text + "]";
        for (const std::string& item : p.Value.Items)
            out += " <" + item + ">";
        out += "\n";
    }
    for (const core::TLayoutObject& child : object.Children)
        DumpLayout(child, out, depth + 1);
}

// The reader and the plain reading agree: both read the same tree, or both stop, at
// the same line.
inline bool ReadersAgree(std::string_view text, std::string* difference = nullptr)
{
    const TLayoutReading plain = TPlainLayoutReader(text).Read();
    try {
        const core::TLayoutObject tree = core::ReadLayout(text);
        if (plain.Read && SameLayout(tree, plain.Tree))
            return true;
        if (difference)
        {
            std::string trees;
            DumpLayout(tree, trees);
            if (plain.Read) {
                trees += "--- the plain reading:\n";
                DumpLayout(plain.Tree, trees);
            }
            *difference = (plain.Read ? "different trees:\n" : "the plain reading stops at line " +
                                                                   std::to_string(plain.ErrorLine) + ", the reader reads:\n") +
                          trees;
        }
    } catch (const ELayoutError& error) {
        const std::string expected = "Layout line " + std::to_string(plain.ErrorLine) + ": ";
        if (!plain.Read && std::string_view(error.what()).substr(0, expected.size()) == expected)
            return true;
        if (difference)
            *difference = std::string("the reader says \"") + error.what() + "\", the plain reading " +
                          (plain.Read ? "reads it" : "stops at line " + std::to_string(plain.ErrorLine));
    }
    return false;
}

} // namespace testref
