// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Text.h"

// What a person gave, read as a screen name to send. Only a VK page's address or a mention is
// read; any other text is a bare name and is sent exactly as given.
struct TScreenNameInput {
    // The name to send; meaningless when NoPageLine is set.
    TString ScreenName;
    // Set when the text is a VK address that names no page: the line to show, and no request.
    TString NoPageLine;
};

// The line for an address that names no page: a feed, a login form, a bare host.
inline const TString NoPageLineText = u"Адрес не ведёт на страницу пользователя, группы или "
                                      u"приложения";

TScreenNameInput ReadScreenNameInput(const TString& given);

// The text without the white space around it: spaces, tabs, no-break spaces, line breaks.
TString TrimmedInput(TStringView text);
