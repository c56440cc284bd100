// SPDX-License-Identifier: MIT

#include "platform/core/Component.h"

#include "platform/core/Exceptions.h"

#include <algorithm>

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
    // Without an owner, whoever created the component has to delete it.
    if (FOwner) {
        FOwner->InsertComponent(this);
    }
}

TComponent::~TComponent() {
    // The owned components go first, while the list they remove themselves from still exists.
    // Leaving the owner's list afterwards lets a component be deleted directly without its owner
    // deleting it again.
    DestroyComponents();
    if (FOwner) {
        FOwner->RemoveComponent(this);
    }
}

TComponent* TComponent::FindComponent(const TString& name) const {
    // Searches only the components owned directly, not those they own in turn; the first exact
    // match wins.
    const auto found = std::find_if(FComponents.begin(), FComponents.end(),
                                    [&](const TComponent* c) { return c->Name() == name; });
    return found == FComponents.end() ? nullptr : *found;
}

// The base publishes nothing, so it refuses whatever name reaches it.
void TComponent::SetPublishedProperty(const TString& name, const TPropertyValue&) {
    ThrowUnknownProperty(name);
}

void TComponent::DestroyComponents() {
    // Each owned component removes itself from the list as it is destroyed.
    while (!FComponents.empty()) {
        delete FComponents.back();
    }
}

void TComponent::ThrowUnknownProperty(const TString& name) const {
    throw EPropertyError(FName + u" has no property " + name);
}

void TComponent::ThrowWrongValue(const TString& name) const {
    throw EPropertyError(FName + u": invalid value for " + name);
}

void TComponent::InsertComponent(TComponent* component) {
    FComponents.push_back(component);
}

void TComponent::RemoveComponent(TComponent* component) {
    std::erase(FComponents, component);
}
