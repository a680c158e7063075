// The layout reader's second half: the registry of component classes with their
// property setters, and the walk over the layout tree that creates the components,
// binds them to the form's fields and handlers and resolves what only the whole
// tree can tell (references to other components, inherited fonts, tab order).
#include "vcl/Streaming.h"

#include "core/CodePage.h"
#include "core/Exceptions.h"
#include "core/LayoutReader.h"
#include "vcl/Dialogs.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Graphics.h"
#include "vcl/Memo.h"
#include "vcl/Menus.h"
#include "vcl/Strings.h"

#include <QFile>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <list>
#include <map>
#include <set>
#include <utility>

namespace {

using core::TLayoutObject;
using core::TLayoutProperty;
using core::TLayoutValue;
using ValueKind = TLayoutValue::Kind;

[[noreturn]] void Fail(int line, const std::string& what)
{
    throw ELayoutError("Layout line " + std::to_string(line) + ": " + what);
}

// ---------------------------------------------------------------- values

long long IntegerOf(const TLayoutProperty& property)
{
    if (property.Value.ValueKind != ValueKind::Integer)
        Fail(property.Line, "'" + property.Name + "' needs a number");
    return property.Value.Integer;
}

// The range is checked on the long long, before the value is narrowed, so a number too big for int
// is refused instead of wrapping: with lowest 0, both -1 and 2147483648 fail, while 0 and
// 2147483647 pass.
int IntOf(const TLayoutProperty& property, int lowest = INT_MIN)
{
    const long long value = IntegerOf(property);
    if (value < lowest || value > INT_MAX)
        Fail(property.Line, "'" + property.Name + "' cannot be " + std::to_string(value));
    return static_cast<int>(value);
}

// The reference points into the layout tree, which ReadForm holds until the whole form is read.
// What must be kept longer than the property at hand is copied, as the form's Menu setter does.
const std::string& IdentOf(const TLayoutProperty& property)
{
    if (property.Value.ValueKind != ValueKind::Identifier)
        Fail(property.Line, "'" + property.Name + "' needs a name");
    return property.Value.Text;
}

// The text comes back as the layout holds it, in UTF-8. Captions, titles and font names go on like
// that; what the user could have typed goes through BytesOf.
const std::string& StringOf(const TLayoutProperty& property)
{
    if (property.Value.ValueKind != ValueKind::String)
        Fail(property.Line, "'" + property.Name + "' needs a string");
    return property.Value.Text;
}

// A string of the user's kind (a file name, a search text): bytes in the code
// page of the component that takes it, where the layout holds UTF-8.
std::string BytesOf(const TLayoutProperty& property, const core::TCodePage& codePage)
{
    return ToCodePage(FromUtf8(StringOf(property)), codePage);
}

// The two words are matched by exact case. Any other identifier, "true" included, falls out of the
// branch and fails with the same message as a number or a string does.
bool BoolOf(const TLayoutProperty& property)
{
    if (property.Value.ValueKind == ValueKind::Identifier) {
        if (property.Value.Text == "True")
            return true;
        if (property.Value.Text == "False")
            return false;
    }
    Fail(property.Line, "'" + property.Name + "' needs True or False");
}

// Compares by exact spelling and takes the first match. E cannot be deduced from the nested braces
// of the table, so callers name it, as in EnumOf<TBorderStyle>(...).
template <class E>
E EnumOf(const TLayoutProperty& property, std::initializer_list<std::pair<const char*, E>> names)
{
    const std::string& ident = IdentOf(property);
    for (const auto& [name, value] : names)
        if (ident == name)
            return value;
    Fail(property.Line, "'" + property.Name + "' cannot be '" + ident + "'");
}

// Joins the listed names into one mask with a bitwise or, so each enumerator in the table has to
// be a bit of its own. [fsBold, fsItalic] gives fsBold | fsItalic, an empty set gives 0, and a
// name written twice changes nothing.
template <class E>
unsigned SetOf(const TLayoutProperty& property, std::initializer_list<std::pair<const char*, E>> names)
{
    if (property.Value.ValueKind != ValueKind::Set)
        Fail(property.Line, "'" + property.Name + "' needs a set");
    unsigned bits = 0;
    for (const std::string& item : property.Value.Items) {
        bool found = false;
        for (const auto& [name, value] : names)
            if (item == name) {
                bits |= static_cast<unsigned>(value);
                found = true;
            }
        // One unknown name refuses the whole property; no partial mask gets out.
        if (!found)
            Fail(property.Line, "'" + property.Name + "' cannot hold '" + item + "'");
    }
    return bits;
}

TColor ColorOf(const TLayoutProperty& property)
{
    if (property.Value.ValueKind == ValueKind::Integer) {
        const long long value = property.Value.Integer;
        // A colour is 32 bits that a layout may write signed or unsigned, hence the range from
        // INT_MIN to UINT_MAX. -2147483643 and 2147483653 both end up as 0x80000005 after the cast
        // below.
        if (value < INT_MIN || value > static_cast<long long>(UINT_MAX))
            Fail(property.Line, "'" + property.Name + "' cannot be " + std::to_string(value));
        return static_cast<TColor>(static_cast<std::uint32_t>(value));
    }
    TColor color = clBlack;
    // IdentOf has already turned down strings, sets and lists here, so Value.Text in the message
    // is the identifier that was not recognised.
    if (!IdentToColor(IdentOf(property), color))
        Fail(property.Line, "'" + property.Name + "' cannot be '" + property.Value.Text + "'");
    return color;
}

int CharsetOf(const TLayoutProperty& property)
{
    // A number is taken as it stands, provided it is not negative, so a charset that has no name
    // in the table below can still be written.
    if (property.Value.ValueKind == ValueKind::Integer)
        return IntOf(property, 0);
    return EnumOf<int>(property, {{"ANSI_CHARSET", ANSI_CHARSET},
                                  {"DEFAULT_CHARSET", DEFAULT_CHARSET},
                                  {"SYMBOL_CHARSET", SYMBOL_CHARSET},
                                  {"SHIFTJIS_CHARSET", SHIFTJIS_CHARSET},
                                  {"HANGEUL_CHARSET", HANGEUL_CHARSET},
                                  {"GB2312_CHARSET", GB2312_CHARSET},
                                  {"CHINESEBIG5_CHARSET", CHINESEBIG5_CHARSET},
                                  {"GREEK_CHARSET", GREEK_CHARSET},
                                  {"TURKISH_CHARSET", TURKISH_CHARSET},
                                  {"VIETNAMESE_CHARSET", VIETNAMESE_CHARSET},
                                  {"HEBREW_CHARSET", HEBREW_CHARSET},
                                  {"ARABIC_CHARSET", ARABIC_CHARSET},
                                  {"BALTIC_CHARSET", BALTIC_CHARSET},
                                  {"RUSSIAN_CHARSET", RUSSIAN_CHARSET},
                                  {"THAI_CHARSET", THAI_CHARSET},
                                  {"EASTEUROPE_CHARSET", EASTEUROPE_CHARSET},
                                  {"OEM_CHARSET", OEM_CHARSET}});
}

// ---------------------------------------------------------------- the reader

enum class TClassKind { Form, Control, MainMenu, MenuItem, NonVisual };

// What the reader knows of one created component while the tree is read.
struct TState {
    std::string ClassName;
    TClassKind Kind = TClassKind::NonVisual;
    // A plain pointer that does not own. Create sets it (ReadForm does for the form itself), and
    // the setters reach the component through it by way of As.
    TComponent* Component = nullptr;
    QWidget* Widget = nullptr;          // a control
    QWidget* ChildParent = nullptr;     // where the controls inside it go, if it holds any
    TMenuItem* MenuItem = nullptr;      // where the menu items inside it go
    TFont* OwnFont = nullptr;           // the component's own font, if it has one
    TFont LocalFont;                    // a control without one keeps its font here
    // Cleared by each Font.* setter and set by the ParentFont property, so whichever the layout
    // writes last decides. ApplyFonts reads it once the tree is complete.
    bool ParentFont = true;
    // -1 stands for a control whose layout gives no TabOrder; CollectTabOrder passes over it. The
    // setters accept only 0 and up, so a layout cannot write -1 itself.
    int TabOrder = -1;
    // Points at elements of TReader::States. ApplyFonts and CollectTabOrder walk the form's
    // controls through these lists, without going back to the layout tree.
    std::vector<TState*> Controls;      // the controls inside it, in layout order
};

// Declared ahead because the setter type names it by reference, while TClassInfo, which holds
// setters, comes before its definition.
struct TReader;
using TSetter = void (*)(TReader& reader, TState& state, const TLayoutProperty& property);
using TProperties = std::map<std::string, TSetter>;

// What the reader needs to know of a class: Kind tells CanHold where it may stand, Create builds
// the component and fills in its state, and Properties maps each accepted property name to its
// setter. A name missing from the map is an error, not something skipped.
struct TClassInfo {
    TClassKind Kind;
    // Must set state.Component, and for a control state.Widget as well, since ReadObject uses both
    // right after the call. Null for the form, which exists before the reading starts.
    void (*Create)(TReader& reader, TState& state, TState& parent);
    TProperties Properties;
};

// Everything shared while one form is read. It lives on ReadForm's stack, and fixups hold a
// reference to it, so they have to run before ReadForm returns.
struct TReader {
    TForm& Form;
    const TFormClass& Class;
    std::list<TState> States;           // a list, so that pointers to states stay valid
    // Work put off until all components exist. ReadForm runs the entries in the order they were
    // added.
    std::vector<std::function<void()>> Fixups;
    // Names taken so far, the form's own included; ReadObject refuses a second use.
    std::set<std::string> Names;
    // Fields that have received their component. ReadForm compares them with the form class's
    // members at the end to find those left empty.
    std::set<std::string> BoundFields;

    TNotifyEvent Handler(const TLayoutProperty& property) const
    {
        const std::string& name = IdentOf(property);
        // Members lists fields and handlers together. Entries without a Handler function are
        // passed over, so the name of a field given to an event ends as an unknown handler.
        for (const TPublished& member : Class.Members)
            if (member.Handler && member.Name == name) {
                // Binds the handler to this very form. An empty result means that the form object
                // is not of the class the handler belongs to, and it is reported here, while the
                // line is known, not at the first click.
                TNotifyEvent handler = member.Handler(Form);
                if (!handler)
                    Fail(property.Line, "handler '" + name + "' is not of this form");
                return handler;
            }
        Fail(property.Line, "unknown handler '" + name + "'");
    }
};

// An unchecked cast: T has to be the class that Create made. That holds because SetProperties
// looks a setter up only in the table of the component's own class.
template <class T>
T* As(TState& state)
{
    return static_cast<T*>(state.Component);
}

// Lets one set of Font.* setters serve both sorts of component: for a memo the value goes straight
// into the memo's font, for a panel into LocalFont, which ApplyFonts hands to the widget later.
TFont& FontOf(TState& state)
{
    return state.OwnFont ? *state.OwnFont : state.LocalFont;
}

// ---------------------------------------------------------------- property groups

void AddBounds(TProperties& properties)
{
    // The unary plus turns the lambda, which captures nothing, into the plain function pointer the
    // map holds. Each of these four setters changes one number and reads its partner back from the
    // widget, so their order in the layout does not matter: Left = 10 and then Top = 20 calls
    // move(10, y) and then move(10, 20).
    properties["Left"] = +[](TReader&, TState& s, const TLayoutProperty& p) {
        s.Widget->move(IntOf(p), s.Widget->y());
    };
    properties["Top"] = +[](TReader&, TState& s, const TLayoutProperty& p) {
        s.Widget->move(s.Widget->x(), IntOf(p));
    };
    // Unlike Left and Top, which may be negative, a size below 0 is refused.
    properties["Width"] = +[](TReader&, TState& s, const TLayoutProperty& p) {
        s.Widget->resize(IntOf(p, 0), s.Widget->height());
    };
    properties["Height"] = +[](TReader&, TState& s, const TLayoutProperty& p) {
        s.Widget->resize(s.Widget->width(), IntOf(p, 0));
    };
}

// Setting any part of a control's font ends its taking of its parent's font.
void AddFont(TProperties& properties, bool withParentFont)
{
    // Through FontOf this reaches the form's font, the memo's, the font dialog's or a panel's
    // LocalFont, so the group needs no knowledge of the class it is added to.
    properties["Font.Name"] = +[](TReader&, TState& s, const TLayoutProperty& p) {
        FontOf(s).SetName(StringOf(p));
        s.ParentFont = false;
    };
    // No lower bound is given, so negative heights reach SetHeight as written.
    properties["Font.Height"] = +[](TReader&, TState& s, const TLayoutProperty& p) {
        FontOf(s).SetHeight(IntOf(p));
        s.ParentFont = false;
    };
    properties["Font.Size"] = +[](TReader&, TState& s, const TLayoutProperty& p) {
        FontOf(s).SetSize(IntOf(p));
        s.ParentFont = false;
    };
    properties["Font.Color"] = +[](TReader&, TState& s, const TLayoutProperty& p) {
        FontOf(s).SetColor(ColorOf(p));
        s.ParentFont = false;
    };
    properties["Font.Style"] = +[](TReader&, TState& s, const TLayoutProperty& p) {
        FontOf(s).SetStyle(SetOf<TFontStyle>(p, {{"fsBold", fsBold},
                                                 {"fsItalic", fsItalic},
                                                 {"fsUnderline", fsUnderline},
                                                 {"fsStrikeOut", fsStrikeOut}}));
        s.ParentFont = false;
    };
    properties["Font.Charset"] = +[](TReader&, TState& s, const TLayoutProperty& p) {
        FontOf(s).SetCharset(CharsetOf(p));
        s.ParentFont = false;
    };
    // The form and the font dialog pass false: neither takes a font from a parent here, and
    // ParentFont in their layout is an unknown property. Elsewhere ParentFont = True written after
    // Font.Size = 12 wins, and the control gets its parent's font after all.
    if (withParentFont)
        properties["ParentFont"] = +[](TReader&, TState& s, const TLayoutProperty& p) {
            s.ParentFont = BoolOf(p);
        };
}

// ---------------------------------------------------------------- the classes

TClassInfo FormInfo()
{
    // No Create: ReadForm fills the form's state by hand. The class is not in the registry either,
    // so ReadObject never meets this entry.
    TClassInfo info{TClassKind::Form, nullptr, {}};
    auto& p = info.Properties;
    p["Left"] = +[](TReader& r, TState&, const TLayoutProperty& v) { r.Form.SetLeft(IntOf(v)); };
    p["Top"] = +[](TReader& r, TState&, const TLayoutProperty& v) { r.Form.SetTop(IntOf(v)); };
    // The form needs at least 1 pixel each way, where the controls inside it may have a size of 0.
    p["Width"] = +[](TReader& r, TState&, const TLayoutProperty& v) { r.Form.SetWidth(IntOf(v, 1)); };
    p["Height"] = +[](TReader& r, TState&, const TLayoutProperty& v) { r.Form.SetHeight(IntOf(v, 1)); };
    p["Caption"] = +[](TReader& r, TState&, const TLayoutProperty& v) { r.Form.SetCaption(StringOf(v)); };
    p["Color"] = +[](TReader& r, TState&, const TLayoutProperty& v) { r.Form.SetColor(ColorOf(v)); };
    AddFont(p, false);
    p["Menu"] = +[](TReader& r, TState&, const TLayoutProperty& v) {
        // The menu is written further down the layout than the form's own
        // properties: it is looked up once the whole tree exists.
        const std::string name = IdentOf(v);
        const int line = v.Line;
        // Name and line are copied into the closure, while the reader is held by reference;
        // ReadForm keeps it alive until the fixups have run.
        r.Fixups.push_back([&r, name, line] {
            // The cast gives null for a component of another class too, so naming a panel here
            // ends in the same message as naming nothing.
            auto* menu = dynamic_cast<TMainMenu*>(r.Form.FindComponent(name));
            if (!menu)
                Fail(line, "no main menu named '" + name + "'");
            r.Form.SetMenu(menu);
        });
    };
    p["OnCreate"] = +[](TReader& r, TState&, const TLayoutProperty& v) { r.Form.OnCreate = r.Handler(v); };
    p["PixelsPerInch"] = +[](TReader&, TState&, const TLayoutProperty& v) {
        // Places and sizes are taken as Qt's logical pixels, which are 96 to the
        // inch; Qt itself scales them on denser screens.
        if (IntOf(v) != 96)
            Fail(v.Line, "only layouts made at 96 pixels per inch can be read");
    };
    p["TextHeight"] = +[](TReader&, TState&, const TLayoutProperty& v) {
        // The text height at design time served only to rescale, which Qt does.
        (void)IntOf(v);
    };
    p["BorderStyle"] = +[](TReader& r, TState&, const TLayoutProperty& v) {
        r.Form.SetBorderStyle(EnumOf<TBorderStyle>(v, {{"bsNone", bsNone},
                                                       {"bsSingle", bsSingle},
                                                       {"bsSizeable", bsSizeable},
                                                       {"bsDialog", bsDialog},
                                                       {"bsToolWindow", bsToolWindow},
                                                       {"bsSizeToolWin", bsSizeToolWin}}));
    };
    p["Position"] = +[](TReader& r, TState&, const TLayoutProperty& v) {
        r.Form.SetPosition(EnumOf<TPosition>(v, {{"poDesigned", poDesigned},
                                                 {"poDefault", poDefault},
                                                 {"poScreenCenter", poScreenCenter},
                                                 {"poDesktopCenter", poDesktopCenter}}));
    };
    return info;
}

TClassInfo MemoInfo()
{
    TClassInfo info{TClassKind::Control,
                    +[](TReader& r, TState& s, TState& parent) {
                        // ChildParent is not null here, since ReadObject asks CanHold before it
                        // calls Create. The memo leaves its own ChildParent unset, which is what
                        // keeps other controls from being placed inside it.
                        auto* memo = new TMemo(parent.ChildParent);
                        s.Component = memo;
                        s.Widget = memo;
                        // With OwnFont set, the Font.* setters and ApplyFonts work on the memo's
                        // font object directly and LocalFont stays unused.
                        s.OwnFont = memo->Font();
                        r.Form.ListComponent(memo);
                    },
                    {}};
    auto& p = info.Properties;
    AddBounds(p);
    AddFont(p, true);
    p["Color"] = +[](TReader&, TState& s, const TLayoutProperty& v) { As<TMemo>(s)->SetColor(ColorOf(v)); };
    // The number is kept twice: in the state, from which CollectTabOrder builds the form's list,
    // and in the memo itself.
    p["TabOrder"] = +[](TReader&, TState& s, const TLayoutProperty& v) {
        s.TabOrder = IntOf(v, 0);
        As<TMemo>(s)->SetTabOrder(s.TabOrder);
    };
    p["Lines.Strings"] = +[](TReader&, TState& s, const TLayoutProperty& v) {
        if (v.Value.ValueKind != ValueKind::List)
            Fail(v.Line, "'" + v.Name + "' needs a list of strings");
        std::string text;
        // The line break goes between the strings, not after the last one: "a" and "b" give
        // "a\r\nb", a closing empty string leaves the text ending in a break, and an empty list
        // gives an empty text.
        for (size_t i = 0; i < v.Value.Items.size(); ++i) {
            if (i > 0)
                text += "\r\n";
            // Each string is converted to the code page that the memo's buffer has at this moment,
            // so the bytes given to SetText already match the buffer.
            text += ToCodePage(FromUtf8(v.Value.Items[i]), As<TMemo>(s)->Buffer().GetCodePage());
        }
        As<TMemo>(s)->SetText(text);
    };
    p["WordWrap"] = +[](TReader&, TState& s, const TLayoutProperty& v) { As<TMemo>(s)->SetWordWrap(BoolOf(v)); };
    p["ScrollBars"] = +[](TReader&, TState& s, const TLayoutProperty& v) {
        As<TMemo>(s)->SetScrollBars(EnumOf<TScrollStyle>(
            v, {{"ssNone", ssNone}, {"ssHorizontal", ssHorizontal}, {"ssVertical", ssVertical}, {"ssBoth", ssBoth}}));
    };
    p["WantReturns"] = +[](TReader&, TState& s, const TLayoutProperty& v) { As<TMemo>(s)->SetWantReturns(BoolOf(v)); };
    p["WantTabs"] = +[](TReader&, TState& s, const TLayoutProperty& v) { As<TMemo>(s)->SetWantTabs(BoolOf(v)); };
    p["HideSelection"] = +[](TReader&, TState& s, const TLayoutProperty& v) {
        As<TMemo>(s)->SetHideSelection(BoolOf(v));
    };
    p["MaxLength"] = +[](TReader&, TState& s, const TLayoutProperty& v) { As<TMemo>(s)->SetMaxLength(IntOf(v, 0)); };
    return info;
}

TClassInfo PanelInfo()
{
    TClassInfo info{TClassKind::Control,
                    +[](TReader& r, TState& s, TState& parent) {
                        auto* panel = new TPanel(parent.ChildParent);
                        s.Component = panel;
                        s.Widget = panel;
                        // This makes the panel a container: CanHold lets controls and components
                        // without a window stand inside it, and controls are created with the
                        // panel as their parent. OwnFont stays null, so the panel's font is kept
                        // in LocalFont.
                        s.ChildParent = panel;
                        r.Form.ListComponent(panel);
                    },
                    {}};
    auto& p = info.Properties;
    AddBounds(p);
    AddFont(p, true);
    p["BevelOuter"] = +[](TReader&, TState& s, const TLayoutProperty& v) {
        As<TPanel>(s)->SetBevelOuter(EnumOf<TBevelCut>(
            v, {{"bvNone", bvNone}, {"bvLowered", bvLowered}, {"bvRaised", bvRaised}, {"bvSpace", bvSpace}}));
    };
    p["BevelInner"] = +[](TReader&, TState& s, const TLayoutProperty& v) {
        As<TPanel>(s)->SetBevelInner(EnumOf<TBevelCut>(
            v, {{"bvNone", bvNone}, {"bvLowered", bvLowered}, {"bvRaised", bvRaised}, {"bvSpace", bvSpace}}));
    };
    p["BevelWidth"] = +[](TReader&, TState& s, const TLayoutProperty& v) { As<TPanel>(s)->SetBevelWidth(IntOf(v, 0)); };
    p["Caption"] = +[](TReader&, TState& s, const TLayoutProperty& v) { As<TPanel>(s)->SetCaption(StringOf(v)); };
    p["Color"] = +[](TReader&, TState& s, const TLayoutProperty& v) { As<TPanel>(s)->SetColor(ColorOf(v)); };
    p["TabOrder"] = +[](TReader&, TState& s, const TLayoutProperty& v) {
        s.TabOrder = IntOf(v, 0);
        As<TPanel>(s)->SetTabOrder(s.TabOrder);
    };
    return info;
}

TClassInfo ImageInfo()
{
    // An image gets neither the font group nor a TabOrder, so such properties are refused in its
    // layout, and it stays at -1, out of the tab order.
    TClassInfo info{TClassKind::Control,
                    +[](TReader& r, TState& s, TState& parent) {
                        auto* image = new TImage(parent.ChildParent);
                        s.Component = image;
                        s.Widget = image;
                        r.Form.ListComponent(image);
                    },
                    {}};
    auto& p = info.Properties;
    AddBounds(p);
    p["Picture"] = +[](TReader&, TState& s, const TLayoutProperty& v) { As<TImage>(s)->LoadPicture(StringOf(v)); };
    p["AccessibleName"] = +[](TReader&, TState& s, const TLayoutProperty& v) {
        As<TImage>(s)->SetAccessibleName(StringOf(v));
    };
    p["OnClick"] = +[](TReader& r, TState& s, const TLayoutProperty& v) { As<TImage>(s)->OnClick = r.Handler(v); };
    return info;
}

// Creates a component without a window, owned by the form being read.
template <class T>
T* InsertNonVisual(TReader& r, TState& s)
{
    auto component = std::make_unique<T>();
    // Taken before the move below, which leaves component empty. The form owns the object from
    // then on, and the state keeps only the plain pointer.
    T* created = component.get();
    s.Component = created;
    r.Form.InsertComponent(std::move(component));
    return created;
}

TClassInfo MainMenuInfo()
{
    // Items() is the item that the menu's top entries are added to. With an empty property table,
    // a main menu in the layout can have a name and children but no properties.
    return {TClassKind::MainMenu,
            +[](TReader& r, TState& s, TState&) { s.MenuItem = InsertNonVisual<TMainMenu>(r, s)->Items(); },
            {}};
}

TClassInfo MenuItemInfo()
{
    TClassInfo info{TClassKind::MenuItem,
                    +[](TReader& r, TState& s, TState& parent) {
                        auto item = std::make_unique<TMenuItem>();
                        // The pointers are noted and the item is listed with the form while item
                        // still holds it; Add then takes the ownership over to the parent item. As
                        // the state's own MenuItem is set, items nest to any depth.
                        s.Component = item.get();
                        s.MenuItem = item.get();
                        r.Form.ListComponent(item.get());
                        parent.MenuItem->Add(std::move(item));
                    },
                    {}};
    auto& p = info.Properties;
    p["Caption"] = +[](TReader&, TState& s, const TLayoutProperty& v) { As<TMenuItem>(s)->SetCaption(StringOf(v)); };
    p["ShortCut"] = +[](TReader&, TState& s, const TLayoutProperty& v) {
        // A number is taken as the shortcut's code itself, a string is parsed as the key's name.
        if (v.Value.ValueKind == ValueKind::Integer) {
            As<TMenuItem>(s)->SetShortCut(static_cast<TShortCut>(IntOf(v, 0)));
            return;
        }
        const std::string& text = StringOf(v);
        const TShortCut shortCut = TextToShortCut(text);
        // scNone is also the proper result for an empty string, which leaves the item without a
        // shortcut. Only a text that has something in it and still gives scNone is an error.
        if (shortCut == scNone && !text.empty())
            Fail(v.Line, "'" + v.Name + "' cannot be '" + text + "'");
        As<TMenuItem>(s)->SetShortCut(shortCut);
    };
    p["Enabled"] = +[](TReader&, TState& s, const TLayoutProperty& v) { As<TMenuItem>(s)->SetEnabled(BoolOf(v)); };
    p["Visible"] = +[](TReader&, TState& s, const TLayoutProperty& v) { As<TMenuItem>(s)->SetVisible(BoolOf(v)); };
    p["OnClick"] = +[](TReader& r, TState& s, const TLayoutProperty& v) { As<TMenuItem>(s)->OnClick = r.Handler(v); };
    return info;
}

// Serves the open and the save dialog alike; TDialog needs SetFileName and SetTitle.
template <class TDialog>
TClassInfo FileDialogInfo()
{
    TClassInfo info{TClassKind::NonVisual,
                    +[](TReader& r, TState& s, TState&) { InsertNonVisual<TDialog>(r, s); },
                    {}};
    auto& p = info.Properties;
    p["FileName"] = +[](TReader&, TState& s, const TLayoutProperty& v) {
        // File names are bytes in the system's code page, whereas the title below stays in UTF-8.
        As<TDialog>(s)->SetFileName(BytesOf(v, core::TCodePage::System()));
    };
    p["Title"] = +[](TReader&, TState& s, const TLayoutProperty& v) { As<TDialog>(s)->SetTitle(StringOf(v)); };
    return info;
}

TClassInfo FontDialogInfo()
{
    TClassInfo info{TClassKind::NonVisual,
                    +[](TReader& r, TState& s, TState&) {
                        // Font.* in the layout sets the font the dialog holds. The dialog has no
                        // Widget and so never enters a Controls list, which keeps ApplyFonts from
                        // overwriting that font.
                        s.OwnFont = InsertNonVisual<TFontDialog>(r, s)->Font();
                    },
                    {}};
    AddFont(info.Properties, false);
    return info;
}

TClassInfo FindDialogInfo()
{
    TClassInfo info{TClassKind::NonVisual,
                    +[](TReader& r, TState& s, TState&) { InsertNonVisual<TFindDialog>(r, s); },
                    {}};
    auto& p = info.Properties;
    p["FindText"] = +[](TReader&, TState& s, const TLayoutProperty& v) {
        TFindDialog* dialog = As<TFindDialog>(s);
        // The search text is converted to the code page the dialog reports when this property is
        // read.
        dialog->SetFindText(BytesOf(v, dialog->TCodePage()));
    };
    p["Options"] = +[](TReader&, TState& s, const TLayoutProperty& v) {
        As<TFindDialog>(s)->SetOptions(
            SetOf<TFindOption>(v, {{"frDown", frDown}, {"frWholeWord", frWholeWord}, {"frMatchCase", frMatchCase}}));
    };
    p["OnFind"] = +[](TReader& r, TState& s, const TLayoutProperty& v) { As<TFindDialog>(s)->OnFind = r.Handler(v); };
    return info;
}

const std::map<std::string, TClassInfo>& Registry()
{
    // Built on the first call and shared by all forms; the tables hold only function pointers,
    // nothing of a particular form. A class that is not listed here cannot appear inside a layout.
    static const std::map<std::string, TClassInfo> registry{
        {"TMemo", MemoInfo()},
        {"TPanel", PanelInfo()},
        {"TImage", ImageInfo()},
        {"TMainMenu", MainMenuInfo()},
        {"TMenuItem", MenuItemInfo()},
        {"TOpenDialog", FileDialogInfo<TOpenDialog>()},
        {"TSaveDialog", FileDialogInfo<TSaveDialog>()},
        {"TFontDialog", FontDialogInfo()},
        {"TFindDialog", FindDialogInfo()},
    };
    return registry;
}

// ---------------------------------------------------------------- the walk

void SetProperties(TReader& reader, TState& state, const TClassInfo& info, const TLayoutObject& object)
{
    // Properties are applied in the order the layout writes them, so where two touch the same
    // thing, as Font.Size and ParentFont do, the later one counts.
    for (const TLayoutProperty& property : object.Properties) {
        const auto setter = info.Properties.find(property.Name);
        if (setter == info.Properties.end())
            Fail(property.Line, "unknown property '" + property.Name + "' of " + object.ClassName);
        try {
            setter->second(reader, state, property);
        } catch (const ELayoutError&) {
            // An error raised by Fail already carries its line. Passing it on unchanged, ahead of
            // the general clause below, keeps a second "Layout line" from being put in front of
            // it.
            throw;
        } catch (const Exception& e) {
            // A setter that refuses its value (a picture that cannot be read)
            // says why; the line tells where.
            Fail(property.Line, e.Message());
        }
    }
}

// Reads the answer from what Create left in the parent's state. A panel has a ChildParent, so it
// takes a memo or a dialog but no menu item; a menu item has only MenuItem, so it takes nothing
// but further items; a memo has neither and takes nothing.
bool CanHold(const TState& parent, TClassKind kind)
{
    switch (kind) {
    case TClassKind::Control: return parent.ChildParent != nullptr;
    case TClassKind::MenuItem: return parent.MenuItem != nullptr;
    case TClassKind::MainMenu:
    case TClassKind::NonVisual:
        // Components without a window belong to the form wherever they are
        // written, as long as it is not inside a menu or a plain control.
        return parent.Kind == TClassKind::Form || parent.ChildParent != nullptr;
    case TClassKind::Form: return false;
    }
    return false;
}

void BindField(TReader& reader, TState& state, const TLayoutObject& object)
{
    // Each component in a layout must have a field of the same name in the form class, or the
    // reading fails. Handler entries have no SetField and are skipped.
    for (const TPublished& member : reader.Class.Members)
        if (member.SetField && member.Name == object.Name) {
            // False means that the field's type does not fit the component, for instance a TPanel
            // in the layout where the form declares a TMemo.
            if (!member.SetField(reader.Form, state.Component))
                Fail(object.Line, "field '" + object.Name + "' cannot hold a " + object.ClassName);
            reader.BoundFields.insert(object.Name);
            return;
        }
    Fail(object.Line, "unknown field '" + object.Name + "'");
}

void ReadObject(TReader& reader, const TLayoutObject& object, TState& parent)
{
    // All the checks come before Create, so a refused object leaves no component behind. After
    // that the order counts: Create fills the state, which naming, binding and the setters use,
    // and children come last, since they are created inside this component.
    const auto& registry = Registry();
    const auto info = registry.find(object.ClassName);
    if (info == registry.end())
        Fail(object.Line, "unknown class '" + object.ClassName + "'");
    if (!CanHold(parent, info->second.Kind))
        Fail(object.Line, "a " + parent.ClassName + " cannot hold a " + object.ClassName);
    if (object.Name.empty())
        Fail(object.Line, "a " + object.ClassName + " without a name");
    // insert reports false when the name is already there. The comparison is by exact case and
    // covers the whole form, not just one container.
    if (!reader.Names.insert(object.Name).second)
        Fail(object.Line, "a second component named '" + object.Name + "'");

    TState& state = reader.States.emplace_back();
    state.ClassName = object.ClassName;
    state.Kind = info->second.Kind;
    info->second.Create(reader, state, parent);
    state.Component->SetName(object.Name);
    // Only controls have a Widget. Menus, menu items and dialogs stay out of the list and thereby
    // out of the passes for fonts and tab order.
    if (state.Widget)
        parent.Controls.push_back(&state);
    BindField(reader, state, object);
    SetProperties(reader, state, info->second, object);
    for (const TLayoutObject& child : object.Children)
        ReadObject(reader, child, state);
}

// Controls that take their parent's font get it now that every font is known.
void ApplyFonts(TState& parent, const TFont& inherited)
{
    // Goes from the top down and hands each level the font in force there. With a form font of
    // size 10 and a panel whose Font.Size is 12, a memo in the panel that keeps ParentFont gets
    // 12; if the panel takes its parent's font, 10 passes through it to the memo.
    for (TState* control : parent.Controls) {
        if (control->OwnFont) {
            if (control->ParentFont)
                control->OwnFont->Assign(inherited);
        } else if (!control->ParentFont) {
            // LocalFont is given to the widget only where the layout set a font of its own and did
            // not go back to ParentFont afterwards.
            control->Widget->setFont(control->LocalFont.ToQFont());
        }
        // A control without a font of its own takes its parent's through Qt.
        ApplyFonts(*control, control->ParentFont ? inherited : FontOf(*control));
    }
}

// The focus moves between the controls of one parent in the order of their
// TabOrder values, the layout's order breaking ties, and into a container's
// controls right after the container.
void CollectTabOrder(const TState& parent, std::vector<QWidget*>& order)
{
    std::vector<TState*> ordered;
    // A control without a TabOrder is left out, and so is whatever it contains, because the loop
    // below descends only into the controls collected here.
    for (TState* control : parent.Controls)
        if (control->TabOrder >= 0)
            ordered.push_back(control);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const TState* a, const TState* b) { return a->TabOrder < b->TabOrder; });
    // A container comes before its contents. With a memo A at 1 and a panel P at 0 that holds a
    // memo B at 0, the list becomes P, B, A: TabOrder values are compared only among controls of
    // the same parent.
    for (TState* control : ordered) {
        order.push_back(control->Widget);
        CollectTabOrder(*control, order);
    }
}

} // namespace

// Fills a form that already exists. The steps build on each other: form properties, components,
// fixups, the check for empty fields, fonts, tab order. Any of the checks ends the reading by
// throwing ELayoutError.
void ReadForm(TForm& form, std::string_view layout, const TFormClass& formClass)
{
    // The tree stays here until the end of the function, as states, setters and messages refer to
    // it while the components are made.
    const TLayoutObject top = core::ReadLayout(layout);
    if (top.ClassName != formClass.ClassName)
        Fail(top.Line, "the layout is of " + top.ClassName + ", not of " + formClass.ClassName);

    TReader reader{form, formClass, {}, {}, {}, {}};
    // The form gets a state like any component, so that its children find their parent in it.
    // Widget and MenuItem stay null: the form's bounds go through TForm's own setters, and a menu
    // item written directly in the form is refused.
    TState& state = reader.States.emplace_back();
    state.ClassName = top.ClassName;
    state.Kind = TClassKind::Form;
    state.Component = &form;
    // Controls are created inside the client area, not as direct children of the form's window.
    state.ChildParent = form.ClientArea();
    state.OwnFont = form.Font();
    form.SetName(top.Name);
    // Entered before any child is read, so no component can take the form's name.
    reader.Names.insert(top.Name);

    static const TClassInfo formInfo = FormInfo();
    SetProperties(reader, state, formInfo, top);
    for (const TLayoutObject& child : top.Children)
        ReadObject(reader, child, state);
    // By now each component has its name and FindComponent can look it up. A fixup that fails
    // still reports the line of the property that asked for it.
    for (const auto& fixup : reader.Fixups)
        fixup();
    // A field that the layout leaves empty would make its handlers fail on a null
    // pointer; the start fails instead.
    for (const TPublished& member : formClass.Members)
        if (member.SetField && !reader.BoundFields.count(member.Name))
            Fail(top.Line, "no component for field '" + member.Name + "'");

    // Has to wait for the whole tree, since a container's font is settled only by the last of its
    // own properties. The form's font is the starting point for what is inherited.
    ApplyFonts(state, *form.Font());
    std::vector<QWidget*> tabOrder;
    CollectTabOrder(state, tabOrder);
    form.SetTabOrderList(std::move(tabOrder));
    // Comes last, when the controls have their final places and sizes.
    form.UpdateScrollRange();
}

void ReadFormResource(TForm& form, const std::string& path, const TFormClass& formClass)
{
    // The path is UTF-8. QFile takes a Qt resource path beginning with a colon as well as a file
    // on disk.
    QFile file(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
    if (!file.open(QIODevice::ReadOnly))
        throw ELayoutError("Cannot read the layout \"" + path + "\"");
    // Opened without QIODevice::Text, so line ends reach ReadLayout as stored. ReadForm gets only
    // a view of these bytes, and text outlives the call.
    const QByteArray text = file.readAll();
    ReadForm(form, std::string_view(text.constData(), static_cast<size_t>(text.size())), formClass);
}
