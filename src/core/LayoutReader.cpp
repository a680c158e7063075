// The reader of layout descriptions: a hand-written tokenizer and a recursive-descent
// parser. It must never crash, hang or recurse without bound, whatever bytes it is
// given, because a broken layout has to end in a readable error rather than a dead
// program; so every loop consumes input and object nesting has a fixed limit.
#include "core/LayoutReader.h"

#include "core/Utf8.h"

#include "core/Exceptions.h"

#include <cstdint>

namespace core {

namespace {

// Deeper nesting than this is certainly not a window's layout, and the limit keeps
// the recursion of the parser bounded on hostile input.
constexpr int MaxNesting = 64;

// End is what the lexer returns at the end of the text, however often it is asked again. A sign is
// a Symbol of its own, so "-5" arrives as two tokens.
enum class TokenKind { End, Identifier, Integer, String, Symbol };

// Which of Text, Magnitude and Symbol holds a value depends on Kind; the others keep their
// defaults. Keywords have no kind of their own: they arrive as Identifier, and the parser tells
// them apart by their text.
struct TToken {
    TokenKind Kind = TokenKind::End;
    std::string Text;                  // Identifier: the name; String: the bytes
    unsigned long long Magnitude = 0;  // Integer: the value without its sign
    char Symbol = 0;                   // Symbol: one of = : [ ] ( ) , + -
    int Line = 1;
};

[[noreturn]] void Fail(int line, const std::string& reason)
{
    throw ELayoutError("Layout line " + std::to_string(line) + ": " + reason);
}

// The tests are on ASCII ranges and ignore the locale, so a byte above 127 is never part of a
// name. Outside strings and comments such a byte is an error.
bool IsLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '_'; }
bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
int HexValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// Folds only A to Z, by adding 0x20 ('E' 0x45 becomes 'e' 0x65), so "END" and "end" are equal and
// all other bytes must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 0x20);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 0x20);
        if (x != y)
            return false;
    }
    return true;
}

// A byte of the input as it is named in an error: printable ASCII quoted, anything
// else by its code, so that the message stays readable whatever the input holds.
std::string DescribeByte(char ch)
{
    // Plain char may be signed; without the cast the byte 0xC3 could be shown as -61 instead of
    // 195.
    const auto byte = static_cast<unsigned char>(ch);
    if (byte > 32 && byte < 127)
        return std::string("'") + ch + "'";
    return "byte " + std::to_string(byte);
}

// Splits the text into tokens on demand. No token spans a line break, so FLine changes only in
// SkipBlanks. FText is a view: the caller's bytes must outlive the lexer.
class TLayoutLexer {
public:
    explicit TLayoutLexer(std::string_view text) : FText(text)
    {
        // A byte-order mark is what some editors put before UTF-8 text.
        if (FText.substr(0, 3) == "\xEF\xBB\xBF")
            FPos = 3;
    }

    TToken Next()
    {
        SkipBlanks();
        TToken token;
        // Set after the blanks are skipped, so it is the line on which the token starts. For End
        // it is the last line reached.
        token.Line = FLine;
        if (FPos >= FText.size())
            return token;
        const char ch = FText[FPos];
        // The first byte alone picks the kind of token. Each branch either moves FPos forward or
        // throws, which is what keeps the parser's loops finite.
        if (IsLetter(ch)) {
            ReadIdentifier(token);
        } else if (IsDigit(ch) || ch == '$') {
            ReadInteger(token);
        } else if (ch == '\'' || ch == '#') {
            // A '#' starts a string as well as a quote does, so a value may begin with a character
            // code, as in #65'bc'.
            ReadString(token);
        } else if (std::string_view("=:[](),+-").find(ch) != std::string_view::npos) {
            token.Kind = TokenKind::Symbol;
            token.Symbol = ch;
            ++FPos;
        } else {
            Fail(FLine, "unexpected character " + DescribeByte(ch));
        }
        return token;
    }

    int Line() const { return FLine; }

private:
    void SkipBlanks()
    {
        while (FPos < FText.size()) {
            const char ch = FText[FPos];
            // Only '\n' counts as a line, so a "\r\n" pair advances the number once.
            if (ch == '\n') {
                ++FLine;
                ++FPos;
            } else if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\f' || ch == '\v') {
                ++FPos;
            } else if (ch == '/' && FPos + 1 < FText.size() && FText[FPos + 1] == '/') {
                // Stops in front of the '\n' and leaves it to the outer loop, which counts the
                // line. A "//" inside quotes never gets here, because ReadString consumes it.
                while (FPos < FText.size() && FText[FPos] != '\n')
                    ++FPos;
            } else {
                return;
            }
        }
    }

    void ReadIdentifier(TToken& token)
    {
        const std::size_t start = FPos;
        while (FPos < FText.size()
               && (IsLetter(FText[FPos]) || IsDigit(FText[FPos]) || FText[FPos] == '.'))
            ++FPos;
        token.Kind = TokenKind::Identifier;
        // Text is never empty here, since Next saw a letter at FPos; back() relies on that. A
        // leading dot cannot occur either: Next rejects it as an unexpected character.
        token.Text = std::string(FText.substr(start, FPos - start));
        // Dots join the parts of a property name; an empty part is a typing error.
        if (token.Text.back() == '.' || token.Text.find("..") != std::string::npos)
            Fail(FLine, "malformed name '" + token.Text + "'");
    }

    void ReadInteger(TToken& token)
    {
        token.Kind = TokenKind::Integer;
        const bool hex = FText[FPos] == '$';
        if (hex)
            ++FPos;
        // The limit is one above the largest long long because the sign is not known yet. The
        // parser later refuses that last value unless a minus preceded it.
        const unsigned base = hex ? 16 : 10;
        // Anything beyond the magnitude of the most negative long long is out of range.
        const unsigned long long limit = 9223372036854775808ULL;
        bool overflow = false;
        std::size_t digits = 0;
        while (FPos < FText.size()) {
            const int digit = hex ? HexValue(FText[FPos]) : (IsDigit(FText[FPos]) ? FText[FPos] - '0' : -1);
            if (digit < 0)
                break;
            if (!overflow) {
                // Tests before multiplying, so Magnitude itself never passes the limit. With
                // 922337203685477580 read so far, a next digit 8 gives (limit - 8) / 10 =
                // 922337203685477580 and is accepted; a 9 gives ...579 and sets overflow.
                if (token.Magnitude > (limit - static_cast<unsigned>(digit)) / base)
                    overflow = true;
                else
                    token.Magnitude = token.Magnitude * base + static_cast<unsigned>(digit);
            }
            // Digits are still consumed after an overflow, so the whole number is passed over and
            // a malformed ending is reported in preference to the range.
            ++digits;
            ++FPos;
        }
        if (digits == 0)
            Fail(FLine, "expected hexadecimal digits after '$'");
        // Without this test "12ab" would be read as the number 12 followed by the name "ab". It
        // also refuses fractions such as "1.5".
        if (FPos < FText.size()
            && (IsLetter(FText[FPos]) || IsDigit(FText[FPos]) || FText[FPos] == '.'))
            Fail(FLine, "malformed number");
        if (overflow)
            Fail(FLine, "integer out of range");
    }

    // One run of quoted parts and #NNN codes written without space between them.
    void ReadString(TToken& token)
    {
        token.Kind = TokenKind::String;
        // Parts are joined as long as the next byte is a quote or '#'. 'ab'#67'd' is one token
        // with the text abCd; a blank in between ends the token.
        while (FPos < FText.size()) {
            const char ch = FText[FPos];
            if (ch == '\'') {
                ++FPos;
                for (;;) {
                    if (FPos >= FText.size() || FText[FPos] == '\n' || FText[FPos] == '\r')
                        Fail(FLine, "unterminated string");
                    // A doubled quote stands for one quote in the text, and a single one closes
                    // the part. In '''' the first opens, the next two add one quote and the last
                    // closes; '' alone is the empty string.
                    if (FText[FPos] == '\'') {
                        if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
                            token.Text += '\'';
                            FPos += 2;
                            continue;
                        }
                        ++FPos;
                        break;
                    }
                    // Bytes between quotes are taken as they are, without a check that they form
                    // valid UTF-8.
                    token.Text += FText[FPos++];
                }
            } else if (ch == '#') {
                ++FPos;
                token.Text.append(ReadCharacterCode());
            } else {
                break;
            }
        }
    }

    // Entered just after the '#'. Reads a decimal code, or a hexadecimal one after '$', and
    // returns its UTF-8 bytes: #233 and #$E9 both give C3 A9.
    std::string ReadCharacterCode()
    {
        const bool hex = FPos < FText.size() && FText[FPos] == '$';
        if (hex)
            ++FPos;
        std::uint32_t code = 0;
        std::size_t digits = 0;
        bool tooLarge = false;
        while (FPos < FText.size()) {
            const int digit = hex ? HexValue(FText[FPos]) : (IsDigit(FText[FPos]) ? FText[FPos] - '0' : -1);
            if (digit < 0)
                break;
            // Code is at most 0x10FFFF before this step, so the product plus a digit fits easily
            // in 32 bits.
            code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
            if (code > 0x10FFFF) {
                tooLarge = true;
                code = 0;   // keeps the arithmetic bounded; the error follows below
            }
            ++digits;
            ++FPos;
        }
        if (digits == 0)
            Fail(FLine, "expected a character code after '#'");
        // The flag is needed because code was reset and may look valid by now. Surrogates are
        // refused since they are not characters and have no valid UTF-8 form.
        if (tooLarge || (code >= 0xD800 && code <= 0xDFFF))
            Fail(FLine, "character code out of range");
        std::string out;
        AppendUtf8(out, code);
        return out;
    }

    std::string_view FText;
    std::size_t FPos = 0;
    int FLine = 1;
};

// Works with one token of lookahead: FToken is the next token not yet used. Each Read method
// starts on the first token of its construct and leaves FToken on the first token after it.
class TLayoutParser {
public:
    // The first token is read here, so a bad first byte already throws from the constructor.
    explicit TLayoutParser(std::string_view text) : FLexer(text) { Advance(); }

    TLayoutObject ReadTop()
    {
        if (!IsKeyword("object"))
            Fail(FToken.Line, "expected 'object' but found " + Describe(FToken));
        TLayoutObject object = ReadObject(1);
        // The text holds exactly one top-level object; only blanks and comments may follow its
        // "end".
        if (FToken.Kind != TokenKind::End)
            Fail(FToken.Line, "text after the last 'end'");
        return object;
    }

private:
    void Advance() { FToken = FLexer.Next(); }

    bool IsKeyword(std::string_view word) const
    {
        return FToken.Kind == TokenKind::Identifier && EqualsIgnoringCase(FToken.Text, word);
    }
    bool IsSymbol(char symbol) const
    {
        return FToken.Kind == TokenKind::Symbol && FToken.Symbol == symbol;
    }

    static std::string Describe(const TToken& token)
    {
        switch (token.Kind) {
        case TokenKind::End: return "the end of the text";
        case TokenKind::Identifier: return "'" + token.Text + "'";
        case TokenKind::Integer: return "a number";
        case TokenKind::String: return "a string";
        case TokenKind::Symbol: return std::string("'") + token.Symbol + "'";
        }
        // Each kind returns above, so this is reached only for a value outside the enumeration.
        return "something else";
    }

    // Reads from the current "object" keyword up to and including its "end".
    TLayoutObject ReadObject(int depth)
    {
        // The top object has depth 1, so 64 levels are accepted and the 65th fails before anything
        // of it is read.
        if (depth > MaxNesting)
            Fail(FToken.Line, "objects nested deeper than " + std::to_string(MaxNesting) + " levels");
        TLayoutObject object;
        object.Line = FToken.Line;
        Advance();
        // Keywords are refused as names, so that a forgotten name is reported here instead of
        // shifting the meaning of what follows. A dotted word is a single token, and dots are
        // allowed in property names only.
        if (FToken.Kind != TokenKind::Identifier || IsKeyword("object") || IsKeyword("end")
            || FToken.Text.find('.') != std::string::npos)
            Fail(FToken.Line, "expected an object name after 'object' but found " + Describe(FToken));
        object.Name = FToken.Text;
        Advance();
        if (!IsSymbol(':'))
            Fail(FToken.Line, "expected ':' after object name " + object.Name);
        Advance();
        if (FToken.Kind != TokenKind::Identifier || IsKeyword("object") || IsKeyword("end")
            || FToken.Text.find('.') != std::string::npos)
            Fail(FToken.Line, "expected a class name after ':' but found " + Describe(FToken));
        object.ClassName = FToken.Text;
        Advance();

        // Properties and child objects may be mixed in any order. Each goes to its own list in
        // order of appearance, and a repeated property name is not refused but added again.
        for (;;) {
            if (FToken.Kind == TokenKind::End)
                Fail(FToken.Line, "unexpected end of text, 'end' missing for object " + object.Name);
            if (IsKeyword("end")) {
                Advance();
                return object;
            }
            if (IsKeyword("object")) {
                object.Children.push_back(ReadObject(depth + 1));
                continue;
            }
            if (FToken.Kind != TokenKind::Identifier)
                Fail(FToken.Line, "expected a property name, 'object' or 'end' but found "
                                      + Describe(FToken));
            TLayoutProperty property;
            property.Name = FToken.Text;
            property.Line = FToken.Line;
            Advance();
            if (!IsSymbol('='))
                Fail(FToken.Line, "expected '=' after property name " + property.Name);
            Advance();
            // The value may start on a later line than the name; property.Line keeps the line of
            // the name.
            property.Value = ReadValue();
            object.Properties.push_back(std::move(property));
        }
    }

    // The first token decides the kind of value. Nothing marks the end of a value, so each branch
    // must consume exactly its own tokens for ReadObject to find the next name.
    TLayoutValue ReadValue()
    {
        TLayoutValue value;
        if (IsSymbol('-') || IsSymbol('+')) {
            const bool negative = FToken.Symbol == '-';
            Advance();
            if (FToken.Kind != TokenKind::Integer)
                Fail(FToken.Line, "expected a number after the sign");
            ReadInteger(value, negative);
        } else if (FToken.Kind == TokenKind::Integer) {
            ReadInteger(value, false);
        } else if (FToken.Kind == TokenKind::String) {
            value.ValueKind = TLayoutValue::Kind::String;
            // "end" and "object" are no values: in "Caption = end" the keyword would otherwise be
            // swallowed and the error would appear far from its cause.
            value.Text = ReadJoinedString();
        } else if (FToken.Kind == TokenKind::Identifier && !IsKeyword("object") && !IsKeyword("end")) {
            value.ValueKind = TLayoutValue::Kind::Identifier;
            value.Text = FToken.Text;
            Advance();
        } else if (IsSymbol('[')) {
            value.ValueKind = TLayoutValue::Kind::Set;
            Advance();
            if (IsSymbol(']')) {
                Advance();
                return value;
            }
            // A name is required after each comma, so [a, b] gives two items while [a,] fails. The
            // empty set was handled above.
            for (;;) {
                if (FToken.Kind != TokenKind::Identifier)
                    Fail(FToken.Line, "expected a name in the set but found " + Describe(FToken));
                value.Items.push_back(FToken.Text);
                Advance();
                if (IsSymbol(']')) {
                    Advance();
                    return value;
                }
                if (!IsSymbol(','))
                    Fail(FToken.Line, "expected ',' or ']' in the set but found " + Describe(FToken));
                Advance();
            }
        } else if (IsSymbol('(')) {
            value.ValueKind = TLayoutValue::Kind::List;
            Advance();
            // Items are separated by blanks, not commas: ('a' 'b') has two items, ('a' + 'b') has
            // one. At the end of the text the token is no string, so the loop fails instead of
            // spinning.
            while (!IsSymbol(')')) {
                if (FToken.Kind != TokenKind::String)
                    Fail(FToken.Line, "expected a string or ')' in the list but found "
                                          + Describe(FToken));
                value.Items.push_back(ReadJoinedString());
            }
            Advance();
        } else {
            Fail(FToken.Line, "expected a value after '=' but found " + Describe(FToken));
        }
        return value;
    }

    // Gives the current number token its sign and steps past it. The range is that of long long:
    // -9223372036854775808 is accepted, the same digits without a minus are not.
    void ReadInteger(TLayoutValue& value, bool negative)
    {
        constexpr unsigned long long maxPositive = 9223372036854775807ULL;
        if (!negative && FToken.Magnitude > maxPositive)
            Fail(FToken.Line, "integer out of range");
        value.ValueKind = TLayoutValue::Kind::Integer;
        // The magnitude 2^63 does not fit in a positive long long, so it cannot be converted and
        // then negated. Instead -(2^63 - 1) is formed and 1 is subtracted; other magnitudes are
        // simply negated.
        if (negative)
            value.Integer = FToken.Magnitude == maxPositive + 1
                                ? static_cast<long long>(-maxPositive) - 1
                                : -static_cast<long long>(FToken.Magnitude);
        else
            value.Integer = static_cast<long long>(FToken.Magnitude);
        Advance();
    }

    // A string and the strings joined to it with "+", across lines.
    std::string ReadJoinedString()
    {
        // Expects FToken to be a string. 'ab' + 'cd' gives abcd with nothing put between the
        // parts, which is how a text longer than one line is written.
        std::string text = FToken.Text;
        Advance();
        while (IsSymbol('+')) {
            Advance();
            if (FToken.Kind != TokenKind::String)
                Fail(FToken.Line, "expected a string after '+' but found " + Describe(FToken));
            text += FToken.Text;
            Advance();
        }
        return text;
    }

    // The parser holds only the current token, so it cannot step back; every choice is made from
    // FToken alone.
    TLayoutLexer FLexer;
    TToken FToken;
};

} // namespace

// Returns the whole tree or throws ELayoutError. Empty text is an error too: its first token is
// End, where "object" is expected.
TLayoutObject ReadLayout(std::string_view text)
{
    TLayoutParser parser(text);
    return parser.ReadTop();
}

} // namespace core
