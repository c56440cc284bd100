// SPDX-License-Identifier: MIT

#include "resolver/ResolveBatch.h"

#include "platform/core/Exceptions.h"
#include "platform/core/JsonDocument.h"

namespace {

// Text of a string or number member, so that an error code written as 5 or as "5" both come out as
// the text ListTh's code checks compare with; an absent member or one of another kind gives an
// empty text.
TString TextOfMember(const TJsonValue* value) {
    if (value == nullptr || (value->Kind() != TJsonValue::TKind::String &&
                             value->Kind() != TJsonValue::TKind::Number)) {
        return {};
    }
    return value->Text();
}

} // namespace

TString VkScriptStringLiteral(TStringView text) {
    constexpr char16_t HexDigits[] = u"0123456789ABCDEF";
    TString literal = u"\"";
    for (const char16_t unit : text) {
        if (unit == u'"' || unit == u'\\') {
            literal += u'\\';
            literal += unit;
        } else if (unit < 0x20 || unit == 0x7F || unit == 0x2028 || unit == 0x2029 ||
                   unit == u'<' || unit == u'>' || unit == u'\'') {
            // Line breaks and controls would end or bend the line; angle brackets are kept out
            // so that the code never holds markup; JSON knows no \' escape.
            literal += u"\\u";
            for (int shift = 12; shift >= 0; shift -= 4) {
                literal += HexDigits[(unit >> shift) & 0x0F];
            }
        } else {
            literal += unit;
        }
    }
    return literal + u'"';
}

namespace {

TString ResolveCall(const TString& screenName) {
    return u"API.utils.resolveScreenName({\"screen_name\":" + VkScriptStringLiteral(screenName) +
           u"})";
}

} // namespace

// The script returns an array with one element per call, in the order of the names;
// InterpretBatchAnswer relies on that order to match results to names.
TBatchRequest BuildBatchResolveRequest(const std::vector<TString>& screenNames) {
    TString code = u"return [";
    for (std::size_t at = 0; at < screenNames.size(); ++at) {
        if (at > 0) {
            code += u',';
        }
        code += ResolveCall(screenNames[at]);
    }
    code += u"];";
    // Percent-encoded, the form is ASCII.
    return {ResolveEndpoint + u"/method/execute",
            Utf8Of(u"code=" + PercentEncoded(code) + u"&v=" + KeyedResolveApiVersion)};
}

// Measured after encoding, since escapes and percent signs lengthen a name. The comma is counted
// for the first name too, which has none in the script.
std::size_t BatchFormBytesOf(const TString& screenName) {
    return PercentEncoded(u"," + ResolveCall(screenName)).size();
}

TBatchAnswer InterpretBatchAnswer(std::string_view body, const std::vector<TLookupResult>& asked) {
    const TJsonValue answer = ReadJson(body);
    if (answer.Kind() != TJsonValue::TKind::Object) {
        throw EJsonLoadError(u"the answer is not a JSON object");
    }
    TBatchAnswer batch;
    // An error at the top refuses the request as a whole: Results stays empty, and the caller
    // decides what becomes of the names.
    if (const TJsonValue* error = answer.Member(u"error");
        error != nullptr && error->Kind() == TJsonValue::TKind::Object) {
        batch.ErrorCode = TextOfMember(error->Member(u"error_code"));
        batch.ErrorMessage = TextOfMember(error->Member(u"error_msg"));
        return batch;
    }
    // Results carry no names, only positions, so a different count could not be matched; the check
    // also keeps the index below within both lists.
    const TJsonValue* response = answer.Member(u"response");
    if (response == nullptr || response->Kind() != TJsonValue::TKind::Array ||
        response->Items().size() != asked.size()) {
        throw EJsonLoadError(u"the response is not one result for each name");
    }
    const TJsonValue* errors = answer.Member(u"execute_errors");
    // Moves on only at a false result: for page, false, page, false, entries 0 and 1 go to the
    // second and fourth names.
    std::size_t nextError = 0;
    for (std::size_t at = 0; at < asked.size(); ++at) {
        const TJsonValue& result = response->Items()[at];
        // Starts from the asked line, so that Given and ScreenName stay with the result.
        TLookupResult read = asked[at];
        read.KeyUse = TKeyUse::WithKey;
        if (result.Kind() == TJsonValue::TKind::False) {
            // execute_errors holds one entry for each call that failed, in the order they ran.
            if (errors != nullptr && errors->Kind() == TJsonValue::TKind::Array &&
                nextError < errors->Items().size()) {
                const TJsonValue& failed = errors->Items()[nextError++];
                if (failed.Kind() == TJsonValue::TKind::Object) {
                    read.ErrorCode = TextOfMember(failed.Member(u"error_code"));
                    read.ErrorMessage = TextOfMember(failed.Member(u"error_msg"));
                }
            }
            read.Outcome = TLookupOutcome::ApiError;
        } else {
            // Caught for each name, so that one unreadable result does not cost the others theirs.
            try {
                ReadJsonResponse(&result, read);
            } catch (const EContentError&) {
                // As in one lookup: the lines written before the fault stand.
            }
        }
        batch.Results.push_back(std::move(read));
    }
    return batch;
}
