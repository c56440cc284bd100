// SPDX-License-Identifier: MIT

#include "resolver/ResolveRequest.h"

#include "platform/core/HttpsFetch.h"
#include "platform/core/XmlDocument.h"

#include <QUrl>

namespace {

QString TypePrefix(const QString& type) {
    if (type == u"user") {
        return QStringLiteral("Тип: пользователь | id: ");
    }
    if (type == u"group") {
        return QStringLiteral("Тип: группа | id: ");
    }
    if (type == u"application") {
        return QStringLiteral("Тип: приложение | id: ");
    }
    return {};
}

// VK reports a failed call with an "error" root element: a missing access token, a rate
// limit, a retired API version. That is not the same as a name that belongs to nobody.
QString ApiErrorLine(const TXmlNode& error) {
    const QString code = error.ChildNodes(QStringLiteral("error_code")).Text();
    const QString message = error.ChildNodes(QStringLiteral("error_msg")).Text();
    QString line = QStringLiteral("Ошибка API");
    if (!code.isEmpty()) {
        line += u' ' + code;
    }
    if (!message.isEmpty()) {
        line += QStringLiteral(": ") + message;
    }
    return line;
}

} // namespace

QString BuildResolveRequest(const QString& screenName) {
    // toPercentEncoding keeps exactly the unreserved characters and encodes every other
    // UTF-8 byte, so a name cannot add or change query parameters.
    return ResolveEndpoint + QStringLiteral("/method/utils.resolveScreenName.xml?screen_name=") +
           QString::fromLatin1(QUrl::toPercentEncoding(screenName)) + QStringLiteral("&v=") +
           ResolveApiVersion;
}

void WarmUpResolver() {
    PrepareFetch(ResolveEndpoint);
}

void InterpretAnswer(const TXMLDocument& document, const QString& screenName,
                     TResolveLines& lines) {
    const TXmlNode& root = document.DocumentElement();
    const QString id = root.ChildNodes(QStringLiteral("object_id")).Text();

    lines.add = QStringLiteral("Запрос - \"") + screenName + u'"';

    if (root.NodeName() == u"error") {
        lines.add1 = ApiErrorLine(root);
        return;
    }
    if (id.isEmpty()) {
        lines.add1 = QStringLiteral("Пользователя/группы не существует");
        return;
    }
    if (const QString prefix = TypePrefix(root.ChildNodes(QStringLiteral("type")).Text());
        !prefix.isEmpty()) {
        lines.add1 = prefix + id;
    }
}
