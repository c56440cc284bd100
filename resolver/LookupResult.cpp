// SPDX-License-Identifier: MIT

#include "resolver/LookupResult.h"

#include "resolver/AccessKeyTexts.h"
#include "resolver/ShownText.h"

namespace {

// An error's code and message are VK's own words: long enough for any of them.
constexpr std::size_t MaxShownCodeLength = 16;
constexpr std::size_t MaxShownMessageLength = 200;

const TString NobodyLine = u"Пользователя/группы не существует";

} // namespace

TString TypeWord(TStringView type) {
    if (type == u"user") {
        return u"пользователь";
    }
    if (type == u"group") {
        return u"группа";
    }
    if (type == u"application") {
        return u"приложение";
    }
    return {};
}

TString RequestLine(const TString& given) {
    return u"Запрос - \"" + ShownText(given) + u'"';
}

// VK reports a failed call with an error report, an "error" root element or member: a missing
// access token, a rate limit, a retired API version. That is not the same as a name that
// belongs to nobody. Error 5 (authorization) and 8 (the version) are what a key sets right.
TString ApiErrorLine(const TString& code, const TString& message, TKeyUse keyUse) {
    TString line = u"Ошибка API";
    if (!code.empty()) {
        line += u' ' + ShownText(code, MaxShownCodeLength);
    }
    if (!message.empty()) {
        line += u": " + ShownText(message, MaxShownMessageLength);
    }
    if (keyUse == TKeyUse::WithoutKey && (code == u"5" || code == u"8")) {
        line += NoKeyHint;
    } else if (keyUse == TKeyUse::StoredKeyUnusable && (code == u"5" || code == u"8")) {
        line += UnusableKeyHint;
    } else if (keyUse == TKeyUse::WithKey && code == u"5") {
        line += RefusedKeyHint;
    }
    return line;
}

TResolveLines ResultLines(const TLookupResult& result) {
    switch (result.Outcome) {
    case TLookupOutcome::Page:
        // The id was refused at reading if it held anything that cannot be shown.
        return {RequestLine(result.Given),
                u"Тип: " + TypeWord(result.Type) + u" | id: " + result.Id};
    case TLookupOutcome::Nobody:
        return {RequestLine(result.Given), NobodyLine};
    case TLookupOutcome::ApiError:
        return {RequestLine(result.Given),
                ApiErrorLine(result.ErrorCode, result.ErrorMessage, result.KeyUse)};
    case TLookupOutcome::NoRequest:
        return {RequestLine(result.Given), result.NoRequestLine};
    case TLookupOutcome::LineTooLong:
        return {LineTooLongLine, {}};
    case TLookupOutcome::TooLargeForVk:
        return {RequestLine(result.Given), TooLargeForVkLine};
    case TLookupOutcome::UnknownType:
        return {RequestLine(result.Given), {}};
    case TLookupOutcome::NotLookedUp:
    case TLookupOutcome::Unreadable:
    case TLookupOutcome::FailedLoad:
        break;
    }
    return {};
}

std::vector<TString> LogLinesOf(const TLogEntry& entry) {
    if (const TString* line = std::get_if<TString>(&entry)) {
        return {*line};
    }
    const TLookupResult& result = std::get<TLookupResult>(entry);
    if (result.Outcome == TLookupOutcome::NotLookedUp) {
        return {};
    }
    const TResolveLines lines = ResultLines(result);
    if (lines.add1.empty()) {
        return {lines.add};
    }
    return {lines.add, lines.add1};
}
