// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Failures are exceptions carrying a message, one type per kind of failure.
class Exception : public std::exception {
public:
    explicit Exception(const QString& message) : FMessage(message), FUtf8(message.toUtf8()) {}

    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// The platform refused a resource, such as a timer.
class EOutOfResources : public Exception {
    using Exception::Exception;
};

// A document could not be fetched or parsed.
class EXmlLoadError : public Exception {
    using Exception::Exception;
};

// An element's content does not fit the text rule.
class EXmlContentError : public Exception {
    using Exception::Exception;
};

// A property was set by a name the component does not publish, or with a value of the wrong kind.
class EPropertyError : public Exception {
    using Exception::Exception;
};

// A form description could not be read.
class EFormReadError : public Exception {
    using Exception::Exception;
};
