// SPDX-License-Identifier: MIT

#include "resolver/ResolveRequest.h"

#include "platform/core/Exceptions.h"
#include "platform/core/JsonDocument.h"
#include "platform/core/XmlDocument.h"
#include "platform/fetch/HttpsFetch.h"
#include "resolver/AccessKey.h"
#include "resolver/ShownText.h"

namespace {

// Longer than any id VK gives, short enough that an id cannot fill the log.
constexpr std::size_t MaxShownIdLength = 64;

// An id or a type is shown as it came or not at all: one that would change the log's lines is an
// answer the lookup cannot read.
void RefuseUnshowable(TStringView text) {
    if (HoldsUnshowable(text)) {
        throw EContentError(u"an answer's value holds a character that cannot be shown");
    }
}

// An empty id passes both checks and comes back empty, which the callers take as a name that
// belongs to nobody. The length counts UTF-16 units, so 64 units pass and 65 throw.
TString ShowableId(TString id) {
    if (id.size() > MaxShownIdLength) {
        throw EContentError(u"an id too long to show");
    }
    RefuseUnshowable(id);
    return id;
}

// A known type makes the result a page's; any other leaves the first line alone.
void SetPage(TLookupResult& result, const TString& type, const TString& id) {
    // The check comes before the type is looked up, so a type that cannot be shown throws while
    // the outcome is still the UnknownType both callers set beforehand.
    RefuseUnshowable(type);
    if (!TypeWord(type).empty()) {
        result.Outcome = TLookupOutcome::Page;
        result.Type = type;
        result.Id = id;
    }
}

} // namespace

namespace {

// A member's text: a string's, or a number's as written; empty when absent or null. Any other
// kind does not fit, as an element with a child element does not.
TString ScalarText(const TJsonValue* value) {
    // Absent and null are folded into empty text, so an object_id of null ends as Nobody in
    // ReadJsonResponse rather than as a failure.
    if (value == nullptr || value->Kind() == TJsonValue::TKind::Null) {
        return {};
    }
    if (value->Kind() == TJsonValue::TKind::String || value->Kind() == TJsonValue::TKind::Number) {
        return value->Text();
    }
    throw EJsonContentError(u"a JSON member of the wrong kind");
}

// An empty array or object counts as nothing, but an array with items does not, and
// ReadJsonResponse then refuses it as the wrong kind. The pointer is tested first because the
// later terms dereference it.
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
        // Plain char may be signed: without the cast a byte from 0x80 up could be negative, and
        // its shift would index outside HexDigits. For example, "д" is the bytes D0 B4 and becomes
        // "%D0%B4".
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

TString BuildResolveRequest(const TString& screenName) {
    // Encoding the name keeps it one parameter: "a&v=1" is sent as "a%26v%3D1", so the version
    // that follows is the only "v".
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

void ReadXmlAnswer(const TXMLDocument& document, TLookupResult& result) {
    // Each outcome is set before the step that may throw, because InterpretInto writes its lines
    // from whatever the result holds at that moment.
    result.Outcome = TLookupOutcome::Unreadable;
    const TXmlNode& root = document.DocumentElement();
    const TString id = ShowableId(root.ChildNodes(u"object_id").Text());

    result.Outcome = TLookupOutcome::UnknownType;

    if (root.NodeName() == u"error") {
        result.ErrorCode = root.ChildNodes(u"error_code").Text();
        result.ErrorMessage = root.ChildNodes(u"error_msg").Text();
        // Set last, so a failure while reading the message leaves UnknownType, even though
        // ErrorCode may already be filled.
        result.Outcome = TLookupOutcome::ApiError;
        return;
    }
    if (id.empty()) {
        result.Outcome = TLookupOutcome::Nobody;
        return;
    }
    SetPage(result, root.ChildNodes(u"type").Text(), id);
}

void ReadJsonAnswer(const TJsonValue& answer, TLookupResult& result) {
    if (answer.Kind() != TJsonValue::TKind::Object) {
        throw EJsonLoadError(u"the answer is not a JSON object");
    }
    // An error takes precedence over a response in the same answer; a null error counts as absent,
    // and reading goes on to the response.
    if (const TJsonValue* error = answer.Member(u"error");
        error != nullptr && error->Kind() != TJsonValue::TKind::Null) {
        result.Outcome = TLookupOutcome::UnknownType;
        if (error->Kind() != TJsonValue::TKind::Object) {
            throw EJsonContentError(u"a JSON error that is not an object");
        }
        result.ErrorCode = ScalarText(error->Member(u"error_code"));
        result.ErrorMessage = ScalarText(error->Member(u"error_msg"));
        result.Outcome = TLookupOutcome::ApiError;
        return;
    }
    // An object with neither member passes a null pointer here, and so ends as Nobody.
    ReadJsonResponse(answer.Member(u"response"), result);
}

void ReadJsonResponse(const TJsonValue* response, TLookupResult& result) {
    result.Outcome = TLookupOutcome::Unreadable;
    TString id;
    if (!IsNothing(response)) {
        if (response->Kind() != TJsonValue::TKind::Object) {
            throw EJsonContentError(u"a JSON response that is not an object");
        }
        id = ShowableId(ScalarText(response->Member(u"object_id")));
    }

    result.Outcome = TLookupOutcome::UnknownType;

    if (id.empty()) {
        result.Outcome = TLookupOutcome::Nobody;
        return;
    }
    // The id can be non-empty only if the response was a non-null object, so this dereference
    // needs no check of its own.
    const TJsonValue* type = response->Member(u"type");
    // Checked here instead of through ScalarText, which would also accept a number as the type.
    if (type != nullptr && type->Kind() != TJsonValue::TKind::Null &&
        type->Kind() != TJsonValue::TKind::String) {
        throw EJsonContentError(u"a JSON type that is not a string");
    }
    SetPage(result, type != nullptr ? type->Text() : TString(), id);
}

bool IsJsonAnswer(std::string_view body) {
    // substr stops at the end of a shorter body, so no length check is needed first.
    if (body.substr(0, 3) == "\xEF\xBB\xBF") {
        body.remove_prefix(3);
    }
    const std::size_t first = body.find_first_not_of(" \t\n\r");
    // An empty or all-blank body gives npos and is not JSON. A body starting with "[" is not
    // either, so ReadBody hands both to the XML reader.
    return first != std::string_view::npos && body[first] == '{';
}

void ReadBody(std::string_view body, TXMLDocument& document, TLookupResult& result) {
    if (IsJsonAnswer(body)) {
        // IsJsonAnswer trimmed only its own copy of the view, so ReadJson receives the body with
        // any byte order mark still on it.
        ReadJsonAnswer(ReadJson(body), result);
        return;
    }
    document.LoadFromXml(body);
    ReadXmlAnswer(document, result);
}

namespace {

template <typename TRead>
void InterpretInto(const TString& screenName, TResolveLines& lines, TKeyUse keyUse, TRead read) {
    TLookupResult result;
    result.Given = screenName;
    result.KeyUse = keyUse;
    try {
        // The reading fills the result step by step, so what it stored before throwing still
        // reaches the lines in the handler, and the bare throw passes on the same exception.
        read(result);
    } catch (...) {
        lines = ResultLines(result);
        throw;
    }
    lines = ResultLines(result);
}

} // namespace

void InterpretAnswer(const TXMLDocument& document, const TString& screenName, TResolveLines& lines,
                     TKeyUse keyUse) {
    InterpretInto(screenName, lines, keyUse,
                  [&document](TLookupResult& result) { ReadXmlAnswer(document, result); });
}

void InterpretBody(std::string_view body, TXMLDocument& document, const TString& screenName,
                   TResolveLines& lines, TKeyUse keyUse) {
    // Capturing body copies only the view, not its bytes; the document is held by reference
    // because ReadBody loads into the caller's object. Both outlive the lambda, which runs before
    // InterpretInto returns.
    InterpretInto(screenName, lines, keyUse,
                  [body, &document](TLookupResult& result) { ReadBody(body, document, result); });
}
