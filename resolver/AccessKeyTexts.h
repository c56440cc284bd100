// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Text.h"

// The texts that tell the user about the VK access key, in one place.

// The window menu's item through which the user gives the key.
inline const TString AccessKeyMenuItem = u"Ключ доступа VK…";

// Ends the error line when VK refuses a lookup made without a key (error 5: a key is needed;
// error 8: the version a lookup without a key sends is one VK no longer takes).
inline const TString NoKeyHint = u" — укажите ключ доступа VK: «Ключ доступа VK…» в меню окна";

// Ends the error line when VK refuses a lookup that went without a key because the one in the
// credential store is not a key (errors 5 and 8, as without one).
inline const TString UnusableKeyHint =
    u" — ключ доступа VK в хранилище учётных данных не годится: замените его, «Ключ доступа VK…» "
    u"в меню окна";

// Ends the error line when VK refuses the key a lookup carried (error 5).
inline const TString RefusedKeyHint =
    u" — ключ доступа VK не принят: замените его, «Ключ доступа VK…» в меню окна";
