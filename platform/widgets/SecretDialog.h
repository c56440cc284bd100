// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Secret.h"
#include "platform/core/Text.h"

#include <functional>

class TForm;

// A modal dialog of the system's own that asks for one secret: a masked field with the focus
// when it opens, a line saying where the secret is kept, a line for what went wrong, and three
// buttons: save (also Enter), remove, cancel (also Escape). Its controls carry the names below,
// by which tests find them (a Qt object name; on Windows the control's identifier).
struct TSecretDialogTexts {
    TString Caption;
    TString Prompt;  // above the field
    TString Keeping; // under the field
    TString SaveButton;
    TString RemoveButton;
    TString CancelButton;
};

// What the buttons do. Each returns what to show in the dialog when it could not be done (the
// dialog then stays open, its field as it was), or an empty text when done (the dialog closes).
// Save is given the field's text as UTF-8, in a secret's memory; the field's own text is wiped
// as far as the system lets it once the dialog closes.
struct TSecretDialogActions {
    std::function<TString(const TSecret& secret)> Save;
    std::function<TString()> Remove;
};

enum class TSecretDialogResult { Saved, Removed, Cancelled };

// Shows the dialog over owner and returns when it closes. system
TSecretDialogResult ShowSecretDialog(TForm& owner, const TSecretDialogTexts& texts,
                                     const TSecretDialogActions& actions);

// The names of its controls.
inline constexpr char16_t SecretDialogName[] = u"SecretDialog";
inline constexpr char16_t SecretFieldName[] = u"SecretField";
inline constexpr char16_t SecretKeepingName[] = u"SecretKeeping";
inline constexpr char16_t SecretMessageName[] = u"SecretMessage";
inline constexpr char16_t SecretSaveName[] = u"SecretSave";
inline constexpr char16_t SecretRemoveName[] = u"SecretRemove";
inline constexpr char16_t SecretCancelName[] = u"SecretCancel";
