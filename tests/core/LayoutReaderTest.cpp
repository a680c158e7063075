// Tests of the layout-description reader: a whole small form with every kind of
// value, each error with the line it names, and hostile input (garbage, deep nesting).
#include "core/Exceptions.h"
#include "core/LayoutReader.h"
#include "../support/LayoutReference.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

using namespace core;
using Kind = TLayoutValue::Kind;

namespace {

// The first match wins, so a repeated name would hide its later values. The reference points into
// object, which must outlive it. A missing name throws, which GoogleTest reports as a failure of
// the calling test.
const TLayoutProperty& Property(const TLayoutObject& object, const std::string& name)
{
    for (const auto& property : object.Properties)
        if (property.Name == name)
            return property;
    throw std::runtime_error("no property " + name + " in " + object.Name);
}

// The error message of reading text, or "" when it reads.
std::string ErrorOf(const std::string& text)
{
    // Only ELayoutError becomes a message. An exception of another type leaves this function and
    // fails the calling test instead of passing for a layout error.
    try {
        ReadLayout(text);
    } catch (const ELayoutError& error) {
        return error.what();
    }
    return "";
}

const char* const SmallForm = R"(object Form1: TForm1
  Left = 212
  Top = -117
  Tag = $7F
  Caption = 'Текстовый редактор 1.0'
  Color = clBtnFace
  Font.Style = [fsBold, fsItalic]
  Anchors = []
  // a comment line, and an empty list next
  Items = ()
  OnCreate = FormCreate
  object Panel1: TPanel
    Left = 0
    object Image1: TImage
      OnClick = Image1Click
    end
  end
  object Memo1: TMemo
    Lines.Strings = (
      'Memo1'
      'it''s'
      'joined' +
        ' across lines')
    Hint = 'a'#13#10'b'#$41 + 'c'#1046
    Empty = ''
  end
end
)";

} // namespace

TEST(LayoutReader, ReadsASmallFormWithNestedObjectsAndEveryKindOfValue)
{
    // The panel and memo references below point into this tree, so it has to stay alive to the end
    // of the test.
    const TLayoutObject form = ReadLayout(SmallForm);
    EXPECT_EQ(form.Name, "Form1");
    EXPECT_EQ(form.ClassName, "TForm1");
    EXPECT_EQ(form.Line, 1);

    EXPECT_EQ(Property(form, "Left").Value.ValueKind, Kind::Integer);
    EXPECT_EQ(Property(form, "Left").Value.Integer, 212);
    EXPECT_EQ(Property(form, "Left").Line, 2);
    EXPECT_EQ(Property(form, "Top").Value.Integer, -117);
    EXPECT_EQ(Property(form, "Tag").Value.Integer, 127);
    EXPECT_EQ(Property(form, "Caption").Value.ValueKind, Kind::String);
    EXPECT_EQ(Property(form, "Caption").Value.Text, "Текстовый редактор 1.0");
    EXPECT_EQ(Property(form, "Color").Value.ValueKind, Kind::Identifier);
    EXPECT_EQ(Property(form, "Color").Value.Text, "clBtnFace");
    EXPECT_EQ(Property(form, "Font.Style").Value.ValueKind, Kind::Set);
    EXPECT_EQ(Property(form, "Font.Style").Value.Items,
              (std::vector<std::string>{"fsBold", "fsItalic"}));
    // [] and () both leave Items empty; only the kind tells an empty set from an empty list.
    EXPECT_EQ(Property(form, "Anchors").Value.ValueKind, Kind::Set);
    EXPECT_TRUE(Property(form, "Anchors").Value.Items.empty());
    EXPECT_EQ(Property(form, "Items").Value.ValueKind, Kind::List);
    EXPECT_TRUE(Property(form, "Items").Value.Items.empty());
    EXPECT_EQ(Property(form, "OnCreate").Value.Text, "FormCreate");
    EXPECT_EQ(Property(form, "OnCreate").Line, 11);

    // ASSERT rather than EXPECT, because the lines below index into Children and would read past
    // its end if an object were missing.
    ASSERT_EQ(form.Children.size(), 2u);
    const TLayoutObject& panel = form.Children[0];
    EXPECT_EQ(panel.Name, "Panel1");
    EXPECT_EQ(panel.ClassName, "TPanel");
    EXPECT_EQ(panel.Line, 12);
    ASSERT_EQ(panel.Children.size(), 1u);
    EXPECT_EQ(panel.Children[0].Name, "Image1");
    EXPECT_EQ(Property(panel.Children[0], "OnClick").Value.Text, "Image1Click");

    const TLayoutObject& memo = form.Children[1];
    EXPECT_EQ(memo.Line, 18);
    // Four quoted strings make three items: the doubled quote stands for one quote, and '+' joins
    // 'joined' with the string on the next line instead of starting a new item.
    EXPECT_EQ(Property(memo, "Lines.Strings").Value.Items,
              (std::vector<std::string>{"Memo1", "it's", "joined across lines"}));
    // Quoted parts and character codes that touch join without '+': a, then 13 and 10 as CR LF, b,
    // $41 as A, then c from after the '+'. Code 1046 is 0x416, which UTF-8 writes as the two bytes
    // D0 96.
    EXPECT_EQ(Property(memo, "Hint").Value.Text, "a\r\nbAc\xD0\x96");   // #1046 is 'Ж'
    EXPECT_EQ(Property(memo, "Hint").Line, 24);
    EXPECT_EQ(Property(memo, "Empty").Value.ValueKind, Kind::String);
    EXPECT_EQ(Property(memo, "Empty").Value.Text, "");
}

TEST(LayoutReader, ReadsKeywordsInAnyCaseAndTheExtremeIntegers)
{
    const TLayoutObject form = ReadLayout("\xEF\xBB\xBF" "OBJECT F: TF\r\n"
                                         "  Big = 9223372036854775807\r\n"
                                         "  Small = -9223372036854775808\r\n"
                                         "  Hex = -$10\r\n"
                                         "  Plus = +5\r\n"
                                         "  Code = #$1F600#0\r\n"
                                         "End\r\n");
    EXPECT_EQ(Property(form, "Big").Value.Integer, LLONG_MAX);
    // The magnitude of LLONG_MIN is one more than LLONG_MAX, so it does not fit a signed 64-bit
    // integer before the sign is applied. The error cases below refuse the same digits without the
    // minus.
    EXPECT_EQ(Property(form, "Small").Value.Integer, LLONG_MIN);
    EXPECT_EQ(Property(form, "Hex").Value.Integer, -16);
    EXPECT_EQ(Property(form, "Plus").Value.Integer, 5);
    // The length is given because the text ends in a zero byte, where a plain C string would stop:
    // four bytes for $1F600 and one for #0.
    EXPECT_EQ(Property(form, "Code").Value.Text, std::string("\xF0\x9F\x98\x80\0", 5));
    EXPECT_EQ(Property(form, "Code").Line, 6);
}

TEST(LayoutReader, NamesTheLineAndTheReasonOfEachError)
{
    // The line named is where reading cannot go on, not always where the mistake began: for "Left
    // =" followed by a line with "end" it is the line of "end". An unterminated string names the
    // line it opens on, and a missing 'end' names the innermost open object. The range cases lie
    // just past a limit: 1114112 is one above the last Unicode code point, and $D800 is the first
    // surrogate.
    const struct {
        const char* Text;
        const char* Message;
    } cases[] = {
        {"object F: TF\n  Left 5\nend\n", "Layout line 2: expected '=' after property name Left"},
        {"object F: TF\n  Caption = 'open\nend\n", "Layout line 2: unterminated string"},
        {"object F: TF\n  Caption = 'open", "Layout line 2: unterminated string"},
        {"object F: TF\n  object Memo1: TMemo\n    Left = 1\n",
         "Layout line 4: unexpected end of text, 'end' missing for object Memo1"},
        {"object F: TF\nend\nend\n", "Layout line 3: text after the last 'end'"},
        {"object F: TF\nend\nobject G: TG\nend\n", "Layout line 3: text after the last 'end'"},
        {"", "Layout line 1: expected 'object' but found the end of the text"},
        {"\n\nLeft = 1", "Layout line 3: expected 'object' but found 'Left'"},
        {"object F TF\nend", "Layout line 1: expected ':' after object name F"},
        {"object : TF\nend", "Layout line 1: expected an object name after 'object' but found ':'"},
        {"object F:\nend", "Layout line 2: expected a class name after ':' but found 'end'"},
        {"object F: TF\n Left =\nend", "Layout line 3: expected a value after '=' but found 'end'"},
        {"object F: TF\n X = 99999999999999999999\nend", "Layout line 2: integer out of range"},
        {"object F: TF\n X = 9223372036854775808\nend", "Layout line 2: integer out of range"},
        {"object F: TF\n X = -9223372036854775809\nend", "Layout line 2: integer out of range"},
        {"object F: TF\n X = $\nend", "Layout line 2: expected hexadecimal digits after '$'"},
        {"object F: TF\n X = 1.5\nend", "Layout line 2: malformed number"},
        {"object F: TF\n X = 'a' +\nend", "Layout line 3: expected a string after '+' but found 'end'"},
        {"object F: TF\n X = #\nend", "Layout line 2: expected a character code after '#'"},
        {"object F: TF\n X = #1114112\nend", "Layout line 2: character code out of range"},
        {"object F: TF\n X = #$D800\nend", "Layout line 2: character code out of range"},
        {"object F: TF\n X = [a b]\nend", "Layout line 2: expected ',' or ']' in the set but found 'b'"},
        {"object F: TF\n X = [a,]\nend", "Layout line 2: expected a name in the set but found ']'"},
        {"object F: TF\n X = ('a' 5)\nend",
         "Layout line 2: expected a string or ')' in the list but found a number"},
        {"object F: TF\n X = ('a'\n", "Layout line 3: expected a string or ')' in the list but found the end of the text"},
        {"object F: TF\n X = - a\nend", "Layout line 2: expected a number after the sign"},
        {"object F: TF\n Font..Name = 1\nend", "Layout line 2: malformed name 'Font..Name'"},
        {"object F: TF\n 5 = 1\nend", "Layout line 2: expected a property name, 'object' or 'end' but found a number"},
        {"object F: TF\n X = 1 ;\nend", "Layout line 2: unexpected character ';'"},
        {"object F: TF\n X = \x01\nend", "Layout line 2: unexpected character byte 1"},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the layout is printed because the
    // rows have no names. A text that wrongly reads gives "", which matches none of the messages.
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(c.Text), c.Message) << "layout:\n" << c.Text;
}

TEST(LayoutReader, RefusesNestingDeeperThanItsLimitWithoutExhaustingTheStack)
{
    // Each object opens on a line of its own inside the one before, so the object at depth n is on
    // line n. That is why the first refused level, 65, is also the line in the error.
    const auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "object O" + std::to_string(i) + ": T\n";
        for (int i = 0; i < depth; ++i)
            text += "end\n";
        return text;
    };
    // 64 levels are the last depth accepted and 65 the first refused, so the pair pins the limit
    // from both sides.
    EXPECT_EQ(ErrorOf(nested(64)), "");
    EXPECT_EQ(ErrorOf(nested(65)), "Layout line 65: objects nested deeper than 64 levels");
    // Far beyond any stack: must end in the same error, not in a crash.
    EXPECT_EQ(ErrorOf(nested(200000)), "Layout line 65: objects nested deeper than 64 levels");
}

namespace {

// The small form with a few random edits (every other round), or random pieces
// alone: half-broken layouts that reach every error and every kind of value.
std::string MutatedForm(std::mt19937& random, int round)
{
    // The zero byte is built with a count, since a "\0" literal would convert to an empty string.
    // Others are chosen to leave things half open, such as a lone quote or "#$", or to overflow an
    // integer.
    const std::string pieces[] = {"object ", "end", " ", "\n", "'", "''", "#", "#$", "=", ":",
                                  "[", "]", "(", ")", ",", "+", "-", "$", "12", "A.b", "//",
                                  "\r", "x", "\xFF", std::string(1, '\0'), "9999999999999999999999",
                                  "#233", "#$1F600", "'\xC3\xA9'"};
    std::string text;
    if (round % 2 == 0)
        text = SmallForm;
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < edits; ++i) {
        // The position may equal the size, so an insertion can also land after the last byte.
        const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        // About a third of the edits erase, and the rest split evenly between a piece and a single
        // byte of any value. An empty text cannot be erased from, and size() - 1 would wrap around
        // there, so it takes an insertion instead. The position is pulled back to the last byte,
        // and erase stops at the end of the text.
        if (random() % 3 == 0 && !text.empty())
            text.erase(std::min(at, text.size() - 1), 1 + random() % 5);
        else if (random() % 2 == 0)
            text.insert(at, pieces[random() % std::size(pieces)]);
        else
            text.insert(at, 1, static_cast<char>(random() % 256));
    }
    return text;
}

} // namespace

TEST(LayoutReader, EndsArbitraryBytesInALayoutErrorOrATree)
{
    // The fixed seed gives the same mutations on every run, so a failing round can be repeated.
    std::mt19937 random(20240611);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = MutatedForm(random, round);
        // Reading without an error is also a pass. An exception of another type is not caught here
        // and fails the test.
        try {
            ReadLayout(text);
        } catch (const ELayoutError& error) {
            // rfind with position 0 can only match at the very start, so this checks the prefix
            // without searching the whole message.
            ASSERT_EQ(std::string(error.what()).rfind("Layout line ", 0), 0u) << error.what();
        }
    }
}

// A second, plain reading of the grammar must find the same tree, or stop at the
// same line, for the program's own layout, the small form and every mutation of it.
TEST(LayoutReader, AgreesWithAPlainSecondReadingOfTheGrammar)
{
    // Binary mode hands the reader the file's bytes unchanged, line endings included.
    std::ifstream file(REDAKTOR_SOURCE_DIR "/resources/Unit4.layout", std::ios::binary);
    ASSERT_TRUE(file) << "resources/Unit4.layout is missing";
    std::stringstream layout;
    layout << file.rdbuf();
    std::string difference;
    // The readers also agree when both stop at the same line, so this first makes sure that the
    // layout really reads and that whole trees are compared.
    ASSERT_TRUE(testref::TPlainLayoutReader(layout.str()).Read().Read);
    EXPECT_TRUE(testref::ReadersAgree(layout.str(), &difference)) << difference;
    EXPECT_TRUE(testref::ReadersAgree(SmallForm, &difference)) << difference;
    // Character codes of every UTF-8 length, in quoted and joined strings and lists.
    const char* const codes = "object F: TF\n"
                              "  S = #65#233#$E9#0'\xC3\xA9'#$7FF#2048 + #$FFFF#$10000#1114111\n"
                              "  L = (#127#128 'x'#$1F600)\n"
                              "end\n";
    // The codes sit on both sides of each change in UTF-8 length: 127 and 128, $7FF and 2048,
    // $FFFF and $10000, up to 1114111, the last code point.
    ASSERT_TRUE(testref::TPlainLayoutReader(codes).Read().Read);
    EXPECT_TRUE(testref::ReadersAgree(codes, &difference)) << difference;

    std::mt19937 random(77);
    // Counts the mutations that the plain reader accepts, so that the test cannot pass on matching
    // errors alone.
    int read = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::string text = MutatedForm(random, round);
        read += testref::TPlainLayoutReader(text).Read().Read ? 1 : 0;
        // Stops at the first disagreement and prints the whole mutated text, which is enough to
        // reproduce it without replaying the rounds before.
        ASSERT_TRUE(testref::ReadersAgree(text, &difference)) << difference << " for:\n" << text;
    }
    // Mutations that still read compare whole trees, not only the line of an error.
    EXPECT_GT(read, 100);
}
