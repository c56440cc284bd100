// SPDX-License-Identifier: MIT

#include "platform/widgets/FormReader.h"

#include "platform/core/Exceptions.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/Form.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Builds a form from its text description, line by line. A stack holds the objects still open: the
// caller's form at the bottom, and above it components made by the factories registered for their
// kinds, which the form owns. A property line goes to the innermost open object, an end line
// closes it. The first error stops the reading with an EFormReadError that names source and line;
// what was assigned before it stays. The table of kinds is shared by the whole process and reached
// under its mutex.
struct TComponentClasses {
    std::mutex Mutex;
    std::unordered_map<TString, TComponentFactory> Factories{
        {u"TEdit", [](TComponent* owner) -> TComponent* { return new TEdit(owner); }},
        {u"TButton", [](TComponent* owner) -> TComponent* { return new TButton(owner); }},
        {u"TMemo", [](TComponent* owner) -> TComponent* { return new TMemo(owner); }},
    };
};

// Built at the first call, so a kind can be registered even while other static objects are still
// being initialized.
TComponentClasses& ComponentClasses() {
    static TComponentClasses classes;
    return classes;
}

// Returns a copy, so the lock is released before the factory runs and a constructor may itself
// register a kind. An unknown kind gives an empty function, which ReadObject tests for.
TComponentFactory FindComponentClass(const TString& kind) {
    TComponentClasses& classes = ComponentClasses();
    std::lock_guard lock(classes.Mutex);
    const auto found = classes.Factories.find(kind);
    return found == classes.Factories.end() ? TComponentFactory() : found->second;
}

// The result is a view into the same characters, valid only as long as they are; text of nothing
// but spaces gives an empty view.
TStringView Trimmed(TStringView text) {
    while (!text.empty() && IsSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

bool IsIdentifierStart(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

// A name as Pascal writes it; property names may be dotted (Font.Name).
bool IsIdentifier(TStringView text, bool dotted = false) {
    if (text.empty() || !IsIdentifierStart(text.front())) {
        return false;
    }
    // The first character has been checked above, so Font.Name passes when dotted is set, while
    // .Name and 2nd do not.
    return std::all_of(text.begin() + 1, text.end(), [dotted](char16_t c) {
        return IsIdentifierStart(c) || IsDigit(c) || (dotted && c == u'.');
    });
}

bool IsInteger(TStringView text) {
    if (text.starts_with(u'-') || text.starts_with(u'+')) {
        text.remove_prefix(1);
    }
    // At most 18 digits keep the value below 10^18, which fits 64 bits, so IntegerOf needs no
    // overflow check. A sign alone is no integer.
    return !text.empty() && text.size() <= 18 && std::all_of(text.begin(), text.end(), IsDigit);
}

// Of a text IsInteger accepts.
std::int64_t IntegerOf(TStringView text) {
    const bool negative = text.starts_with(u'-');
    if (negative || text.starts_with(u'+')) {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    for (const char16_t digit : text) {
        // For -42 the value goes 4, then 42, and the sign is applied at the end.
        value = value * 10 + (digit - u'0');
    }
    return negative ? -value : value;
}

class TFormDescriptionReader {
public:
    TFormDescriptionReader(TForm& form, const TString& sourceName)
        : FForm(form), FSourceName(sourceName) {}

    void Read(TStringView text) {
        int lineNumber = 0;
        while (true) {
            const std::size_t end = text.find(u'\n');
            ++lineNumber;
            FLine = lineNumber;
            // Without a further line break end is npos and substr takes all that is left, so a
            // last line without a break is still read before the loop stops.
            const TString line(Trimmed(text.substr(0, end)));
            if (!line.empty() && !line.starts_with(u"//")) {
                if (FFinished) {
                    Fail(u"text after the end of the form");
                }
                ReadLine(line);
            }
            if (end == TStringView::npos) {
                break;
            }
            text.remove_prefix(end + 1);
        }
        // The stack is empty and the form unfinished only when no object was ever opened.
        if (FOpen.empty() && !FFinished) {
            Fail(u"no form");
        }
        if (!FFinished) {
            FLine = FOpenedAt.back();
            Fail(FOpen.back()->Name() + u" has no end");
        }
    }

private:
    void ReadLine(const TString& line) {
        if (line == u"end") {
            if (FOpen.empty()) {
                Fail(u"end without object");
            }
            FOpen.pop_back();
            FOpenedAt.pop_back();
            // Closing the outermost object finishes the form; after that Read accepts only blank
            // lines and comments.
            FFinished = FOpen.empty();
            return;
        }
        // A line that starts this way but is no valid declaration falls through to the property
        // test: "object = 5" sets a property named object.
        if (line.starts_with(u"object") && line.size() > 6 && IsSpace(line[6])) {
            const TStringView declaration = TStringView(line).substr(7);
            const std::size_t colon = declaration.find(u':');
            if (colon != TStringView::npos && colon > 0) {
                const TStringView name = Trimmed(declaration.substr(0, colon));
                const TStringView kind = Trimmed(declaration.substr(colon + 1));
                if (IsIdentifier(name) && IsIdentifier(kind)) {
                    ReadObject(TString(name), TString(kind));
                    return;
                }
            }
        }
        // Splits at the first equals sign, so the value may hold others: Caption = 'a=b' gives the
        // value 'a=b'.
        if (const std::size_t equals = line.find(u'='); equals != TString::npos && equals > 0) {
            const TString name(Trimmed(TStringView(line).substr(0, equals)));
            const TString value(Trimmed(TStringView(line).substr(equals + 1)));
            if (!IsIdentifier(name, true) || value.empty()) {
                Fail(u"cannot read \"" + line + u'"');
            }
            if (FOpen.empty()) {
                Fail(u"property outside an object");
            }
            // An error from ParseValue already carries source and line and passes unchanged. An
            // Exception from the property's setter has only its message, so the place is added
            // here.
            try {
                FOpen.back()->SetPublishedProperty(name, ParseValue(name, value));
            } catch (const EFormReadError&) {
                throw;
            } catch (const Exception& error) {
                Fail(error.Message());
            }
            return;
        }
        Fail(u"cannot read \"" + line + u'"');
    }

    void ReadObject(const TString& name, const TString& kind) {
        // The outermost object creates nothing: the form exists already, and the description must
        // name its class and gives it its name.
        if (FOpen.empty()) {
            if (kind != FForm.ClassName()) {
                Fail(u"the form is of kind " + FForm.ClassName() + u", not " + kind);
            }
            FForm.SetName(name);
            FOpen.push_back(&FForm);
            FOpenedAt.push_back(FLine);
            return;
        }
        // Names must be unique in the whole form, not just within one parent, because the form
        // owns every component however deep it is nested. The form's own name is compared
        // separately.
        if (FForm.FindComponent(name) || name == FForm.Name()) {
            Fail(u"a second component named " + name);
        }
        const TComponentFactory factory = FindComponentClass(kind);
        if (!factory) {
            Fail(u"unknown kind " + kind);
        }
        TComponent* component = factory(&FForm); // owned by the form from here on
        component->SetName(name);
        if (auto* control = dynamic_cast<TControl*>(component)) {
            // The parent is the innermost open object, while the owner is the form at any depth.
            // SetParent only notes it; the native window moves there in PlaceInParent, after
            // reading.
            auto* parent = dynamic_cast<TControl*>(FOpen.back());
            if (!parent) {
                Fail(name + u" must be placed in a control");
            }
            control->SetParent(parent);
        }
        FOpen.push_back(component);
        FOpenedAt.push_back(FLine);
    }

    // The order of the tests matters: True and False would also pass as identifiers, so they come
    // first. They are matched by exact case, and "true" becomes a TIdentifier.
    TPropertyValue ParseValue(const TString& property, const TString& text) {
        if (text.starts_with(u'\'')) {
            return ParseQuotedText(text);
        }
        if (IsInteger(text)) {
            return IntegerOf(text);
        }
        if (text == u"True" || text == u"False") {
            return text == u"True";
        }
        if (!IsIdentifier(text)) {
            Fail(u"cannot read the value of " + property);
        }
        // The property's name decides here, not the value: in OnCreate = FormCreate the identifier
        // is looked up among the form's handlers.
        if (property.starts_with(u"On")) {
            if (std::optional<TPropertyValue> handler = FForm.MethodAddress(text)) {
                return *handler;
            }
            Fail(u"unknown handler " + text);
        }
        return TIdentifier{text};
    }

    // 'text', with a quote inside written twice.
    TString ParseQuotedText(const TString& text) const {
        TString value;
        // Starts after the opening quote. 'it''s' gives it's: the doubled quote adds one and skips
        // its twin, and the last quote ends the text. Characters after a closing quote, or no
        // closing quote at all, lead to the failure below.
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (text[i] != u'\'') {
                value += text[i];
            } else if (i + 1 < text.size() && text[i + 1] == u'\'') {
                value += u'\'';
                ++i;
            } else if (i + 1 == text.size()) {
                return value;
            } else {
                break;
            }
        }
        Fail(u"badly quoted text");
    }

    [[noreturn]] void Fail(const TString& what) const {
        throw EFormReadError(FSourceName + u':' + TextOfAscii(std::to_string(FLine)) + u": " +
                             what);
    }

    TForm& FForm;
    TString FSourceName;
    // Outermost first, not owned. FOpenedAt holds the line of each entry, so the two are pushed
    // and popped together.
    std::vector<TComponent*> FOpen;
    std::vector<int> FOpenedAt;
    int FLine = 0;
    bool FFinished = false;
};

} // namespace

void RegisterComponentClass(const TString& kind, TComponentFactory factory) {
    TComponentClasses& classes = ComponentClasses();
    std::lock_guard lock(classes.Mutex);
    // A later registration replaces an earlier one of the same name, the built-in kinds included.
    classes.Factories.insert_or_assign(kind, std::move(factory));
}

// Each call has its own reader, so no state passes from one description to the next.
void ReadFormDescription(TForm& form, TStringView text, const TString& sourceName) {
    TFormDescriptionReader(form, sourceName).Read(text);
}
