// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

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

// An identifier written as a property value (an enumeration member such as bsSingle).
struct TIdentifier {
    QString Name;
};

// A value as a form description assigns it to a published property.
using TPropertyValue =
    std::variant<bool, std::int64_t, QString, TIdentifier, TNotifyEvent, TKeyEvent>;

// An owner destroys the components it owns together with itself. This ownership is separate
// from Qt's parent ownership: a component that wraps a widget says which of the two deletes it.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    const QString& Name() const { return FName; }
    void SetName(const QString& name) { FName = name; }

    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int index) const { return FComponents.at(index); }
    TComponent* FindComponent(const QString& name) const;

    // Assigns one published property, as reading a form description does. Throws
    // EPropertyError for a name the component does not publish or a value of the wrong kind.
    virtual void SetPublishedProperty(const QString& name, const TPropertyValue& value);

protected:
    // Destroys the owned components, newest first. The base destructor does this too, but a
    // class whose components reach back into its own state calls it first in its destructor,
    // so that they go before that state does.
    void DestroyComponents();

    [[noreturn]] void ThrowUnknownProperty(const QString& name) const;
    [[noreturn]] void ThrowWrongValue(const QString& name) const;

    template <class T>
    const T& PropertyValueAs(const QString& name, const TPropertyValue& value) const {
        if (const T* typed = std::get_if<T>(&value)) {
            return *typed;
        }
        ThrowWrongValue(name);
    }

    // An integer value within [min, max]; ThrowWrongValue otherwise.
    std::int64_t IntegerPropertyIn(const QString& name, const TPropertyValue& value,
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
    QString FName;
    std::vector<TComponent*> FComponents;
};
