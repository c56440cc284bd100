// SPDX-License-Identifier: MIT

#include "resolver/ResolveRequest.h"

#include "platform/core/Exceptions.h"
#include "platform/core/JsonDocument.h"
#include "platform/core/XmlDocument.h"
#include "platform/fetch/HttpsFetch.h"
#include "resolver/AccessKey.h"
#include "resolver/AccessKeyTexts.h"

namespace {

// Longer than any id VK gives, short enough that an id cannot fill the log.
constexpr std::size_t MaxShownIdLength = 64;
// An error's code and message are VK's own words: long enough for any of them.
constexpr std::size_t MaxShownCodeLength = 16;
constexpr std::size_t MaxShownMessageLength = 200;

// Characters that would let an answer start a line of its own in the log, or reorder the text
// around them: C0 and C1 controls, the line and paragraph separators.
bool IsControl(char16_t unit) {
    return unit < 0x20 || (unit >= 0x7F && unit < 0xA0) || unit == 0x2028 || unit == 0x2029;
}

// The bidi embeddings, overrides and isolates; the marks only affect their neighbours.
bool IsBidiControl(char16_t unit) {
    return (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069);
}

// An id or a type is shown as it came or not at all: one that would change the log's lines is an
// answer the lookup cannot read.
void RefuseUnshowable(TStringView text) {
    for (const char16_t unit : text) {
        if (IsControl(unit) || IsBidiControl(unit)) {
            throw EContentError(u"an answer's value holds a control character");
        }
    }
}

TString ShowableId(TString id) {
    if (id.size() > MaxShownIdLength) {
        throw EContentError(u"an id too long to show");
    }
    RefuseUnshowable(id);
    return id;
}

// An error's own words are shown, as far as they can be without changing the log's lines.
TString ShownErrorText(TStringView text, std::size_t maxLength) {
    TString shown;
    for (const char16_t unit : text) {
        if (IsBidiControl(unit)) {
            continue;
        }
        if (shown.size() == maxLength) {
            // Not half of a surrogate pair before the ellipsis.
            if (shown.back() >= 0xD800 && shown.back() < 0xDC00) {
                shown.pop_back();
            }
            return shown + u'…';
        }
        shown += IsControl(unit) ? u' ' : unit;
    }
    return shown;
}

TString TypePrefix(TStringView type) {
    if (type == u"user") {
        return u"Тип: пользователь | id: ";
    }
    if (type == u"group") {
        return u"Тип: группа | id: ";
    }
    if (type == u"application") {
        return u"Тип: приложение | id: ";
    }
    return {};
}

} // namespace

// VK reports a failed call with an error report, an "error" root element or member: a missing
// access token, a rate limit, a retired API version. That is not the same as a name that
// belongs to nobody. Error 5 (authorization) and 8 (the version) are what a key sets right.
TString ApiErrorLine(const TString& code, const TString& message, TKeyUse keyUse) {
    TString line = u"Ошибка API";
    if (!code.empty()) {
        line += u' ' + ShownErrorText(code, MaxShownCodeLength);
    }
    if (!message.empty()) {
        line += u": " + ShownErrorText(message, MaxShownMessageLength);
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

namespace {

// A member's text: a string's, or a number's as written; empty when absent or null. Any other
// kind does not fit, as an element with a child element does not.
TString ScalarText(const TJsonValue* value) {
    if (value == nullptr || value->Kind() == TJsonValue::TKind::Null) {
        return {};
    }
    if (value->Kind() == TJsonValue::TKind::String || value->Kind() == TJsonValue::TKind::Number) {
        return value->Text();
    }
    throw EJsonContentError(u"a JSON member of the wrong kind");
}

bool IsNothing(const TJsonValue* value) {
    return value == nullptr || value->Kind() == TJsonValue::TKind::Null ||
           ((value->Kind() == TJsonValue::TKind::Array ||
             value->Kind() == TJsonValue::TKind::Object) &&
            value->Items().empty());
}

bool IsUnreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

} // namespace

TString PercentEncoded(TStringView text) {
    constexpr char16_t HexDigits[] = u"0123456789ABCDEF";
    TString encoded;
    for (const char byte : Utf8Of(text)) {
        const auto octet = static_cast<unsigned char>(byte);
        if (IsUnreserved(octet)) {
            encoded += static_cast<char16_t>(octet);
        } else {
            encoded += u'%';
            encoded += HexDigits[octet >> 4];
            encoded += HexDigits[octet & 0x0F];
        }
    }
    return encoded;
}

TString RequestLine(const TString& given) {
    return u"Запрос - \"" + given + u'"';
}

TString BuildResolveRequest(const TString& screenName) {
    return ResolveEndpoint + u"/method/utils.resolveScreenName.xml?screen_name=" +
           PercentEncoded(screenName) + u"&v=" + ResolveApiVersion;
}

TString BuildKeyedResolveRequest(const TString& screenName) {
    return ResolveEndpoint + u"/method/utils.resolveScreenName?screen_name=" +
           PercentEncoded(screenName) + u"&v=" + KeyedResolveApiVersion;
}

void PrepareResolver() {
    PrepareFetch(ResolveEndpoint);
    PrepareAccessKey();
}

void InterpretAnswer(const TXMLDocument& document, const TString& screenName, TResolveLines& lines,
                     TKeyUse keyUse) {
    const TXmlNode& root = document.DocumentElement();
    const TString id = ShowableId(root.ChildNodes(u"object_id").Text());

    lines.add = RequestLine(screenName);

    if (root.NodeName() == u"error") {
        lines.add1 = ApiErrorLine(root.ChildNodes(u"error_code").Text(),
                                  root.ChildNodes(u"error_msg").Text(), keyUse);
        return;
    }
    if (id.empty()) {
        lines.add1 = u"Пользователя/группы не существует";
        return;
    }
    const TString type = root.ChildNodes(u"type").Text();
    RefuseUnshowable(type);
    if (const TString prefix = TypePrefix(type); !prefix.empty()) {
        lines.add1 = prefix + id;
    }
}

void InterpretJsonAnswer(const TJsonValue& answer, const TString& screenName, TResolveLines& lines,
                         TKeyUse keyUse) {
    if (answer.Kind() != TJsonValue::TKind::Object) {
        throw EJsonLoadError(u"the answer is not a JSON object");
    }
    if (const TJsonValue* error = answer.Member(u"error");
        error != nullptr && error->Kind() != TJsonValue::TKind::Null) {
        lines.add = RequestLine(screenName);
        if (error->Kind() != TJsonValue::TKind::Object) {
            throw EJsonContentError(u"a JSON error that is not an object");
        }
        lines.add1 = ApiErrorLine(ScalarText(error->Member(u"error_code")),
                                  ScalarText(error->Member(u"error_msg")), keyUse);
        return;
    }

    InterpretJsonResponse(answer.Member(u"response"), screenName, lines);
}

void InterpretJsonResponse(const TJsonValue* response, const TString& screenName,
                           TResolveLines& lines) {
    TString id;
    if (!IsNothing(response)) {
        if (response->Kind() != TJsonValue::TKind::Object) {
            throw EJsonContentError(u"a JSON response that is not an object");
        }
        id = ShowableId(ScalarText(response->Member(u"object_id")));
    }

    lines.add = RequestLine(screenName);

    if (id.empty()) {
        lines.add1 = u"Пользователя/группы не существует";
        return;
    }
    const TJsonValue* type = response->Member(u"type");
    if (type != nullptr && type->Kind() != TJsonValue::TKind::Null &&
        type->Kind() != TJsonValue::TKind::String) {
        throw EJsonContentError(u"a JSON type that is not a string");
    }
    const TString typeText = type != nullptr ? type->Text() : TString();
    RefuseUnshowable(typeText);
    if (const TString prefix = TypePrefix(typeText); !prefix.empty()) {
        lines.add1 = prefix + id;
    }
}

bool IsJsonAnswer(std::string_view body) {
    if (body.substr(0, 3) == "\xEF\xBB\xBF") {
        body.remove_prefix(3);
    }
    const std::size_t first = body.find_first_not_of(" \t\n\r");
    return first != std::string_view::npos && body[first] == '{';
}

void InterpretBody(std::string_view body, TXMLDocument& document, const TString& screenName,
                   TResolveLines& lines, TKeyUse keyUse) {
    if (IsJsonAnswer(body)) {
        InterpretJsonAnswer(ReadJson(body), screenName, lines, keyUse);
        return;
    }
    document.LoadFromXml(body);
    InterpretAnswer(document, screenName, lines, keyUse);
}
