// The reader of layout descriptions: nested "object Name: TClass ... end" blocks
// with "Property = value" lines.
//
//   object Form1: TForm1
//     Left = 212
//     Caption = 'Текстовый редактор 1.0'        (UTF-8; '' is a quote inside)
//     Font.Style = [fsBold, fsItalic]           (a set; [] is empty)
//     Lines.Strings = ('Memo1' 'second line')   (a list of strings)
//     OnCreate = FormCreate                     (an identifier)
//     object Memo1: TMemo
//       ...
//     end
//   end
//
// Values: integers (optionally signed), strings, identifiers (True, clBtnFace,
// Open1Click), sets of identifiers, lists of strings. Strings may be joined with
// "+" and may hold #NNN character codes ('a'#13#10'b'), Unicode code points
// written as UTF-8. Comments run from "//" to the end of the line outside strings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace core {

struct TLayoutValue {
    enum class Kind { Integer, String, Identifier, Set, List };
    Kind ValueKind = Kind::Integer;
    long long Integer = 0;
    std::string Text;                    // String: its UTF-8 text; Identifier: the name
    std::vector<std::string> Items;      // Set: identifiers; List: strings
};

struct TLayoutProperty {
    std::string Name;                    // may be dotted: "Font.Name"
    TLayoutValue Value;
    int Line = 0;                        // 1-based line of the property
};

struct TLayoutObject {
    std::string Name;
    std::string ClassName;
    int Line = 0;                        // 1-based line of its "object"
    std::vector<TLayoutProperty> Properties;
    std::vector<TLayoutObject> Children;
};

// Reads one top-level object. Throws ELayoutError "Layout line N: ..." on anything
// it cannot read (also trailing text after the last "end").
TLayoutObject ReadLayout(std::string_view text);

} // namespace core
