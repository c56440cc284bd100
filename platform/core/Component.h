// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Text.h"

#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

class TObject {
public:
    virtual ~TObject() = default;
};

// Event handlers are method references bound to their object; the sender comes first.
using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TShiftFlag : unsigned { ssShift = 1u << 0, ssAlt = 1u << 1, ssCtrl = 1u << 2 };
using TShiftState = unsigned;
using TKeyEvent = std::function<void(TObject* Sender, std::uint16_t& Key, TShiftState Shift)>;

// Runs fn, swallowing every exception: none may escape into the system's event loop, and a
// failed handler shows only through what it left undone.
template <class Fn> void RunGuarded(Fn&& fn) noexcept {
    try {
        fn();
    } catch (...) {
    }
}

// An identifier written as a property value (an enumeration member such as bsSingle).
struct TIdentifier {
    TString Name;
};

// A value as a form description assigns it to a published property.
using TPropertyValue =
    std::variant<bool, std::int64_t, TString, TIdentifier, TNotifyEvent, TKeyEvent>;

// An owner destroys the components it owns together with itself. This ownership is separate
// from the system's own (Qt parents, Win32 child windows): a component that wraps a native window
// says which of the two deletes it.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    const TString& Name() const { return FName; }
    void SetName(const TString& name) { FName = name; }

    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int index) const { return FComponents.at(index); }
    TComponent* FindComponent(const TString& name) const;

    // Assigns one published property, as reading a form description does. Throws
    // EPropertyError for a name the component does not publish or a value of the wrong kind.
    virtual void SetPublishedProperty(const TString& name, const TPropertyValue& value);

protected:
    // Destroys the owned components, newest first. The base destructor does this too, but a
    // class whose components reach back into its own state calls it first in its destructor,
    // so that they go before that state does.
    void DestroyComponents();

    [[noreturn]] void ThrowUnknownProperty(const TString& name) const;
    [[noreturn]] void ThrowWrongValue(const TString& name) const;

    template <class T>
    const T& PropertyValueAs(const TString& name, const TPropertyValue& value) const {
        if (const T* typed = std::get_if<T>(&value)) {
            return *typed;
        }
        ThrowWrongValue(name);
    }

    // An integer value within [min, max]; ThrowWrongValue otherwise.
    std::int64_t IntegerPropertyIn(const TString& name, const TPropertyValue& value,
                                   std::int64_t min, std::int64_t max) const {
        const std::int64_t number = PropertyValueAs<std::int64_t>(name, value);
        if (number < min || number > max) {
            ThrowWrongValue(name);
        }
        return number;
    }

private:
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);

    TComponent* FOwner;
    TString FName;
    std::vector<TComponent*> FComponents;
};
