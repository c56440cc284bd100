// SPDX-License-Identifier: MIT
// system
#pragma once

// The identifiers of the secret dialog's controls, by which tests find them as Qt's find its
// controls by name. Saving and cancelling are the dialog manager's own IDOK and IDCANCEL, so that
// Enter and Escape reach them.

inline constexpr int SecretPromptId = 101;
inline constexpr int SecretFieldId = 102;
inline constexpr int SecretKeepingId = 103;
inline constexpr int SecretMessageId = 104;
inline constexpr int SecretRemoveId = 105;
inline constexpr int SecretSaveId = 1;   // IDOK
inline constexpr int SecretCancelId = 2; // IDCANCEL
