// SPDX-License-Identifier: MIT
// The HTTP framing of an answer, from the bytes of a connection to a complete or failed
// response. Any split of the same bytes into pieces must give the same outcome, and a
// complete body never exceeds its cap.

#include "platform/fetch/HttpResponseParser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct TOutcome {
    THttpResponseParser::TState State;
    int Status;
    std::string Body;
};

TOutcome Parse(std::string_view bytes, std::size_t pieceSize) {
    THttpResponseParser parser;
    while (!bytes.empty() && parser.CurrentState() == THttpResponseParser::TState::NeedMore) {
        const std::size_t take = std::min(bytes.size(), pieceSize);
        parser.Feed(bytes.substr(0, take));
        bytes.remove_prefix(take);
    }
    parser.FinishOnClose();
    return {parser.CurrentState(), parser.Status(), parser.Body()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte chooses how the rest arrives: in pieces of 1 to 256 bytes.
    const std::size_t pieceSize = std::size_t(data[0]) + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    const TOutcome whole = Parse(bytes, bytes.size() + 1);
    const TOutcome pieces = Parse(bytes, pieceSize);
    if (whole.State != pieces.State) {
        std::abort();
    }
    if (whole.State == THttpResponseParser::TState::Complete &&
        (whole.Status != pieces.Status || whole.Body != pieces.Body ||
         static_cast<std::int64_t>(whole.Body.size()) > THttpResponseLimits{}.MaxBodyBytes)) {
        std::abort();
    }
    return 0;
}
