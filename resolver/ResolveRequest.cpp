// SPDX-License-Identifier: MIT

#include "resolver/ResolveRequest.h"

#include "platform/core/HttpsFetch.h"
#include "platform/core/XmlDocument.h"

namespace {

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

// VK reports a failed call with an "error" root element: a missing access token, a rate
// limit, a retired API version. That is not the same as a name that belongs to nobody.
TString ApiErrorLine(const TXmlNode& error) {
    const TString code = error.ChildNodes(u"error_code").Text();
    const TString message = error.ChildNodes(u"error_msg").Text();
    TString line = u"Ошибка API";
    if (!code.empty()) {
        line += u' ' + code;
    }
    if (!message.empty()) {
        line += u": " + message;
    }
    return line;
}

bool IsUnreserved(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// Keeps exactly the unreserved characters and encodes every other UTF-8 byte, so a name cannot
// add or change query parameters.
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

} // namespace

TString BuildResolveRequest(const TString& screenName) {
    return ResolveEndpoint + u"/method/utils.resolveScreenName.xml?screen_name=" +
           PercentEncoded(screenName) + u"&v=" + ResolveApiVersion;
}

void WarmUpResolver() {
    PrepareFetch(ResolveEndpoint);
}

void InterpretAnswer(const TXMLDocument& document, const TString& screenName,
                     TResolveLines& lines) {
    const TXmlNode& root = document.DocumentElement();
    const TString id = root.ChildNodes(u"object_id").Text();

    lines.add = u"Запрос - \"" + screenName + u'"';

    if (root.NodeName() == u"error") {
        lines.add1 = ApiErrorLine(root);
        return;
    }
    if (id.empty()) {
        lines.add1 = u"Пользователя/группы не существует";
        return;
    }
    if (const TString prefix = TypePrefix(root.ChildNodes(u"type").Text()); !prefix.empty()) {
        lines.add1 = prefix + id;
    }
}
