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

// The line for a short link of vk.cc: where it leads is known only to VK, by following it.
inline const TString ShortLinkLineText = u"Короткая ссылка vk.cc: откройте её в браузере и "
                                         u"вставьте адрес страницы, на которую она ведёт";

// The line for an address of VK ID, which leads to signing in and the account's settings.
inline const TString VkIdLineText = u"Адрес VK ID ведёт ко входу и настройкам аккаунта, а не на "
                                    u"страницу: откройте страницу на vk.com и вставьте её адрес";

TScreenNameInput ReadScreenNameInput(const TString& given);

// The text without the white space around it: spaces, tabs, no-break spaces, line breaks.
TString TrimmedInput(TStringView text);
