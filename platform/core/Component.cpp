// SPDX-License-Identifier: MIT

#include "platform/core/Component.h"

#include "platform/core/Exceptions.h"

#include <algorithm>

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
    if (FOwner) {
        FOwner->InsertComponent(this);
    }
}

TComponent::~TComponent() {
    DestroyComponents();
    if (FOwner) {
        FOwner->RemoveComponent(this);
    }
}

TComponent* TComponent::FindComponent(const QString& name) const {
    const auto found = std::find_if(FComponents.begin(), FComponents.end(),
                                    [&](const TComponent* c) { return c->Name() == name; });
    return found == FComponents.end() ? nullptr : *found;
}

void TComponent::SetPublishedProperty(const QString& name, const TPropertyValue&) {
    ThrowUnknownProperty(name);
}

void TComponent::DestroyComponents() {
    // Each owned component removes itself from the list as it is destroyed.
    while (!FComponents.empty()) {
        delete FComponents.back();
    }
}

void TComponent::ThrowUnknownProperty(const QString& name) const {
    throw EPropertyError(QStringLiteral("%1 has no property %2").arg(FName, name));
}

void TComponent::ThrowWrongValue(const QString& name) const {
    throw EPropertyError(QStringLiteral("%1: invalid value for %2").arg(FName, name));
}

void TComponent::InsertComponent(TComponent* component) {
    FComponents.push_back(component);
}

void TComponent::RemoveComponent(TComponent* component) {
    std::erase(FComponents, component);
}
