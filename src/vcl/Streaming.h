// Building a form from its layout description. The layout names each component's
// class, its properties and its handlers; a registry of the library's component
// classes creates the components and sets their properties, and the form class's
// table of published members binds each component to the field of its name and
// each event to the handler of its name.
#pragma once

#include "vcl/Classes.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class TForm;

// One published member of a form class: a component field or a handler.
struct TPublished {
    std::string Name;
    // A field: stores the component, or returns false when the component is not
    // of the field's class.
    std::function<bool(TForm& form, TComponent* component)> SetField;
    // A handler: the handler, bound to the form.
    std::function<TNotifyEvent(TForm& form)> Handler;
};

template <class TOwner, class TField>
TPublished PublishedField(std::string name, TField* TOwner::*field)
{
    TPublished published;
    published.Name = std::move(name);
    published.SetField = [field](TForm& form, TComponent* component) {
        auto* owner = dynamic_cast<TOwner*>(&form);
        auto* typed = dynamic_cast<TField*>(component);
        if (!owner || !typed)
            return false;
        owner->*field = typed;
        return true;
    };
    return published;
}

template <class TOwner>
TPublished PublishedHandler(std::string name, void (TOwner::*handler)(TObject*))
{
    TPublished published;
    published.Name = std::move(name);
    published.Handler = [handler](TForm& form) -> TNotifyEvent {
        auto* owner = dynamic_cast<TOwner*>(&form);
        if (!owner)
            return {};
        return [owner, handler](TObject* sender) { (owner->*handler)(sender); };
    };
    return published;
}

// A form class as the layout sees it: its name and its published members.
struct TFormClass {
    std::string ClassName;
    std::vector<TPublished> Members;
};

// Creates the form's components from the layout text and sets the form's own
// properties. Every component needs a field of its name and class, every field a
// component, and every event a handler of the form class. Anything else fails
// with ELayoutError "Layout line N: ...". OnCreate is set, not run.
void ReadForm(TForm& form, std::string_view layout, const TFormClass& formClass);
// The same with the layout read from a file or a resource (":/Unit4.layout").
void ReadFormResource(TForm& form, const std::string& path, const TFormClass& formClass);
