// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Text.h"

#include <exception>
#include <string>

// Failures are exceptions carrying a message, one type per kind of failure.
class Exception : public std::exception {
public:
    explicit Exception(TString message) : FMessage(std::move(message)), FUtf8(Utf8Of(FMessage)) {}

    const TString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.c_str(); }

private:
    TString FMessage;
    std::string FUtf8;
};

// The platform refused a resource, such as a timer.
class EOutOfResources : public Exception {
    using Exception::Exception;
};

// A document could not be fetched or parsed.
class EXmlLoadError : public Exception {
    using Exception::Exception;
};

// A JSON text could not be read: a failed load, as a document's is.
class EJsonLoadError : public EXmlLoadError {
    using EXmlLoadError::EXmlLoadError;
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
