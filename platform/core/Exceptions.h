// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Text.h"

#include <exception>
#include <string>
#include <string_view>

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

// Something the program loads could not be had: a document or a JSON text fetched or parsed, a
// connection, its TLS or proxy, the network module.
class ELoadError : public Exception {
    using Exception::Exception;
};

// A load that failed for a reason told in ASCII, as the network's own reasons are. Out of line,
// so that a loop that may fail carries a call, not the throw.
[[noreturn]] void FailLoad(std::string_view reason);

// The server refused the request as too large to take (HTTP 413 or 414): the same question,
// asked in smaller parts, may well be answered.
class ERequestTooLarge : public ELoadError {
    using ELoadError::ELoadError;
};

// A JSON text could not be read: a failed load, as a document's is.
class EJsonLoadError : public ELoadError {
    using ELoadError::ELoadError;
};

// A loaded answer holds something that cannot be read or shown as it stands.
class EContentError : public Exception {
    using Exception::Exception;
};

// An element's content does not fit the text rule.
class EXmlContentError : public EContentError {
    using EContentError::EContentError;
};

// A JSON member is not of the kind the reader needs.
class EJsonContentError : public EContentError {
    using EContentError::EContentError;
};

// A property was set by a name the component does not publish, or with a value of the wrong kind.
class EPropertyError : public Exception {
    using Exception::Exception;
};

// A form description could not be read.
class EFormReadError : public Exception {
    using Exception::Exception;
};
