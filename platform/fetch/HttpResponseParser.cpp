// SPDX-License-Identifier: MIT

#include "platform/fetch/HttpResponseParser.h"

#include "platform/core/Text.h"

#include <algorithm>

namespace {

// Turns the bytes of a connection into one checked HTTP/1.x response, however they are cut into
// pieces. Feed appends a piece to FPending and runs Step until neither FPos nor FPhase moves; each
// phase's reader consumes what it can, stores its result and picks the next phase. Lines go
// through TakeLine, which also charges them to the header or body cap, and EndOfHeader decides
// from the stored fields how the body is framed. Complete and Failed are final states. A body that
// has no framing of its own is completed by FinishOnClose, so the caller must report the end of
// the connection.
bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

// Field values and reason phrases: visible characters, spaces, tabs and obs-text.
bool IsFieldText(std::string_view text) {
    // The cast matters where char is signed: a byte such as 0xe9 would otherwise be negative and
    // fail the comparison with 0x20. Empty text passes, so callers that need content check for it
    // themselves.
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte != 0x7f);
    });
}

bool IsOws(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimmedOws(std::string_view text) {
    while (!text.empty() && IsOws(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsOws(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

// Calls visit with each item of a comma-separated list, OWS trimmed, empty ones included; stops
// at the first visit that returns false.
template <class Visit> bool EachListItem(std::string_view list, Visit visit) {
    // Without a comma, find returns npos and substr takes the whole rest, so the last item is
    // visited before the loop ends. "5, 5" gives "5" and "5"; "5," gives "5" and an empty item; an
    // empty list gives one empty item.
    while (true) {
        const std::size_t comma = list.find(',');
        if (!visit(TrimmedOws(list.substr(0, comma)))) {
            return false;
        }
        if (comma == std::string_view::npos) {
            return true;
        }
        list.remove_prefix(comma + 1);
    }
}

bool HasToken(std::string_view list, std::string_view token) {
    // The visitor returns false on a match to stop the walk early, so a walk that did not finish
    // means the token was found.
    return !EachListItem(list,
                         [&](std::string_view item) { return !EqualsIgnoringCase(item, token); });
}

} // namespace

THttpResponseParser::TState THttpResponseParser::Fail(const char* reason) {
    FState = TState::Failed;
    FError = reason;
    // FPos is left as it is, possibly beyond the now empty buffer. Feed's erase from position 0
    // accepts that and then resets FPos.
    FPending.clear();
    FBody.clear();
    return FState;
}

THttpResponseParser::TState THttpResponseParser::Feed(std::string_view bytes) {
    // An empty piece returns before FAnyByte is set, so it does not count as a received byte;
    // THttpsClient::Exchange relies on that flag to decide whether a request may be sent again.
    if (bytes.empty() || FState == TState::Failed) {
        return FState;
    }
    FAnyByte = true;
    if (FState == TState::Complete) {
        FLeftover = true;
        return FState;
    }
    FPending.append(bytes);
    while (FState == TState::NeedMore) {
        const std::size_t before = FPos;
        const TPhase phase = FPhase;
        Step();
        if (FState == TState::NeedMore && FPos == before && FPhase == phase) {
            break; // waits for more bytes
        }
    }
    if (FState == TState::Complete && FPos < FPending.size()) {
        FLeftover = true;
    }
    // Consumed bytes go once per piece, not once per line: a flood of tiny chunks stays linear.
    FPending.erase(0, FPos);
    // FScanFrom is an offset into FPending, so it moves back with the erased bytes: with 40 bytes
    // held, 30 consumed and the search at 40, it becomes 10. The min keeps the unsigned
    // subtraction from wrapping when the search position lies behind FPos.
    FScanFrom -= std::min(FScanFrom, FPos);
    FPos = 0;
    // Bytes beyond a complete response are dropped here, so the leftover test above has to come
    // first.
    if (FState != TState::NeedMore) {
        FPending.clear();
    }
    return FState;
}

THttpResponseParser::TState THttpResponseParser::FinishOnClose() {
    if (FState != TState::NeedMore) {
        return FState;
    }
    if (FPhase == TPhase::CloseDelimitedBody) {
        Complete();
        return FState;
    }
    return Fail("connection closed before the end of the answer");
}

bool THttpResponseParser::TakeLine(std::string& line, bool inHeader) {
    // Starting at FScanFrom skips bytes already searched in earlier pieces, so a line that
    // trickles in is not rescanned from its start each time.
    const std::size_t end = FPending.find('\n', std::max(FScanFrom, FPos));
    if (end == std::string::npos) {
        FScanFrom = FPending.size();
        // An unfinished line is measured against the cap but not yet added to the counter, since
        // its full length is charged once it ends. Without this test a line with no end could grow
        // the buffer without limit.
        const auto held = static_cast<std::int64_t>(FPending.size() - FPos);
        if (inHeader ? FHeaderBytes + held > FLimits.MaxHeaderBytes
                     : FBodyWireBytes + held > FLimits.MaxBodyBytes) {
            Fail(inHeader ? "header too large" : "answer too large");
        }
        return false;
    }
    const std::size_t length = end + 1 - FPos;
    if (inHeader) {
        FHeaderBytes += static_cast<std::int64_t>(length);
        if (FHeaderBytes > FLimits.MaxHeaderBytes) {
            Fail("header too large");
            return false;
        }
    } else if (!ChargeBody(static_cast<std::int64_t>(length))) {
        return false;
    }
    // The first test keeps end - 1 from reaching before this line's start when the line is a lone
    // LF.
    if (end == FPos || FPending[end - 1] != '\r') {
        Fail("line not ended by CRLF");
        return false;
    }
    // The length covers both line end characters: "Age: 5\r\n" charges and consumes 8 bytes but
    // hands over 6.
    line.assign(FPending, FPos, length - 2);
    FPos += length;
    if (line.find('\r') != std::string::npos) {
        Fail("stray carriage return");
        return false;
    }
    return true;
}

bool THttpResponseParser::ChargeBody(std::int64_t bytes) {
    // Framing counts too: the chunk "5\r\nhello\r\n" costs 3 + 5 + 2 = 10 bytes for 5 bytes of
    // body. On false the parser has already failed and FPending is empty, so callers must not go
    // on to read from it.
    FBodyWireBytes += bytes;
    if (FBodyWireBytes > FLimits.MaxBodyBytes) {
        Fail("answer too large");
        return false;
    }
    return true;
}

void THttpResponseParser::Step() {
    switch (FPhase) {
    case TPhase::StatusLine:
        ReadStatusLine();
        break;
    case TPhase::HeaderLines:
        ReadHeaderLine();
        break;
    case TPhase::FixedBody:
    case TPhase::ChunkData:
        ReadCountedBytes();
        break;
    case TPhase::ChunkDataEnd:
        ReadChunkEnd();
        break;
    case TPhase::ChunkSize:
        ReadChunkSize();
        break;
    case TPhase::Trailers:
        ReadTrailerLine();
        break;
    case TPhase::CloseDelimitedBody:
        ReadUntilClose();
        break;
    case TPhase::Done:
        break;
    }
}

void THttpResponseParser::ReadStatusLine() {
    std::string line;
    // Parsing runs only on a whole line; until then the phase stays and the next Feed tries again.
    // The phase is entered again after each interim answer.
    if (TakeLine(line, true) && ParseStatusLine(line)) {
        FPhase = TPhase::HeaderLines;
    }
}

void THttpResponseParser::ReadHeaderLine() {
    std::string line;
    if (!TakeLine(line, true)) {
        return;
    }
    // FHeaderLines is not reset between interim answers, and folded lines count as well. With the
    // default limit the 100th line is accepted and the 101st fails.
    if (line.empty()) {
        EndOfHeader();
    } else if (++FHeaderLines > FLimits.MaxHeaderLines) {
        Fail("too many header lines");
    } else {
        ParseHeaderField(line);
    }
}

void THttpResponseParser::ReadCountedBytes() {
    // With 10 bytes remaining and 4 at hand, 4 are taken and 6 stay due. With more at hand than
    // remaining, the surplus stays in FPending for the next phase or counts as leftover.
    const std::int64_t taken =
        std::min(FRemaining, static_cast<std::int64_t>(FPending.size() - FPos));
    if (taken > 0 && ChargeBody(taken)) {
        FBody.append(FPending, FPos, static_cast<std::size_t>(taken));
        FPos += static_cast<std::size_t>(taken);
        FRemaining -= taken;
    }
    // The state is tested again because ChargeBody may just have failed the parser.
    if (FState == TState::NeedMore && FRemaining == 0) {
        if (FPhase == TPhase::FixedBody) {
            Complete();
        } else {
            FPhase = TPhase::ChunkDataEnd;
        }
    }
}

void THttpResponseParser::ReadChunkEnd() {
    // A wrong first byte fails at once, without waiting for a second. A lone CR is left unconsumed
    // until its partner arrives.
    if (FPending.size() - FPos >= 1 && FPending[FPos] != '\r') {
        Fail("chunk not ended by CRLF");
    } else if (FPending.size() - FPos >= 2) {
        if (FPending[FPos + 1] != '\n') {
            Fail("chunk not ended by CRLF");
        } else if (ChargeBody(2)) {
            FPos += 2;
            FPhase = TPhase::ChunkSize;
        }
    }
}

void THttpResponseParser::ReadChunkSize() {
    std::string line;
    if (!TakeLine(line, false)) {
        return;
    }
    std::int64_t size = 0;
    std::size_t at = 0;
    // The limit is tested after every digit, so size is at most MaxBodyBytes before the next
    // multiplication, which at the default limit stays far from overflow. "1a" goes 1, then 1 * 16
    // + 10 = 26.
    for (; at < line.size() && HexValue(line[at]) >= 0; ++at) {
        size = size * 16 + HexValue(line[at]);
        if (size > FLimits.MaxBodyBytes) {
            Fail("chunk too large");
            return;
        }
    }
    std::string_view rest = std::string_view(line).substr(at);
    while (!rest.empty() && IsOws(rest.front())) {
        rest.remove_prefix(1);
    }
    // "1a;name=v" and "1a ;name=v" pass and the extension is ignored; "1a xyz" is refused. A line
    // without any leading hex digit leaves at at 0 and is refused too.
    const bool extensionOk = rest.empty() || (rest.front() == ';' && IsFieldText(rest));
    if (at == 0 || !extensionOk) {
        Fail("malformed chunk size");
    } else if (size == 0) {
        // The zero chunk has no data and no CRLF after it, so ChunkData and ChunkDataEnd are
        // skipped.
        FPhase = TPhase::Trailers;
    } else if (FBodyWireBytes + size > FLimits.MaxBodyBytes) {
        // Refused on the announced size, before any of the chunk's data is taken into the body.
        Fail("answer too large");
    } else {
        FRemaining = size;
        FPhase = TPhase::ChunkData;
    }
}

void THttpResponseParser::ReadTrailerLine() {
    std::string line;
    if (!TakeLine(line, false)) {
        return;
    }
    if (line.empty()) {
        Complete();
    } else if (IsOws(line.front())) {
        // A folded trailer line, read as the header's are; trailer values are not kept.
        if (!FAfterTrailerField || !IsFieldText(line)) {
            Fail("malformed trailer field");
        }
    } else {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || !IsToken(std::string_view(line).substr(0, colon)) ||
            !IsFieldText(std::string_view(line).substr(colon + 1))) {
            Fail("malformed trailer field");
        }
        // Stands in for the stored field that a folded line would continue, since trailers leave
        // nothing in FHeaders. It is also set after a failure above, without effect, as Feed stops
        // stepping then.
        FAfterTrailerField = true;
    }
}

void THttpResponseParser::ReadUntilClose() {
    // The phase does not change here however much arrives; only FinishOnClose can complete this
    // body.
    if (const std::size_t held = FPending.size() - FPos;
        held > 0 && ChargeBody(static_cast<std::int64_t>(held))) {
        FBody.append(FPending, FPos, held);
        FPos += held;
    }
}

bool THttpResponseParser::ParseStatusLine(std::string_view line) {
    // HTTP/1.x SP 3DIGIT SP reason; a missing reason may also lose its space.
    if (line.size() < 12 || !line.starts_with("HTTP/1.") || (line[7] != '0' && line[7] != '1') ||
        line[8] != ' ' || (line.size() > 12 && line[12] != ' ')) {
        Fail("malformed status line");
        return false;
    }
    int status = 0;
    for (std::size_t index = 9; index < 12; ++index) {
        if (line[index] < '0' || line[index] > '9') {
            Fail("malformed status line");
            return false;
        }
        status = status * 10 + (line[index] - '0');
    }
    if (status < 100 || status > 599 || !IsFieldText(line.substr(12))) {
        Fail("malformed status line");
        return false;
    }
    FStatus = status;
    FMinorVersion = line[7] - '0';
    // Drops the fields of an interim answer, so that its lengths or codings cannot affect the
    // framing of the final one.
    FHeaders.clear();
    return true;
}

bool THttpResponseParser::ParseHeaderField(std::string_view line) {
    // The line must not be empty, or front() would be undefined; ReadHeaderLine sends empty lines
    // to EndOfHeader instead.
    if (IsOws(line.front())) {
        // An obsolete line folding continues the field before it. RFC 9112 section 5.2 has a
        // user agent read each folding, line break and whitespace around it, as one space; there
        // is nothing to continue before the first field, nor in a status line.
        if (FHeaders.empty()) {
            Fail("folded line before any header field");
            return false;
        }
        const std::string_view more = TrimmedOws(line);
        if (!IsFieldText(more)) {
            Fail("malformed header field");
            return false;
        }
        std::string& value = FHeaders.back().second;
        // "a" continued by "  b " becomes "a b". A continuation of blanks alone changes nothing,
        // and an empty value gains no leading space.
        if (!more.empty()) {
            if (!value.empty()) {
                value += ' ';
            }
            value.append(more);
        }
        return true;
    }
    const std::size_t colon = line.find(':');
    // A space is not a token character, so "Content-Length : 5" is refused, as is an empty name.
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) {
        Fail("malformed header field");
        return false;
    }
    const std::string_view value = TrimmedOws(line.substr(colon + 1));
    if (!IsFieldText(value)) {
        Fail("malformed header field");
        return false;
    }
    // EndOfHeader compares names with lower-case literals and depends on this lowering. Repeated
    // fields stay separate entries in arrival order, which also lets a folded line find its field
    // at the back.
    FHeaders.emplace_back(LoweredAscii(line.substr(0, colon)), std::string(value));
    return true;
}

std::string THttpResponseParser::Header(std::string_view name) const {
    for (const auto& [fieldName, value] : FHeaders) {
        if (EqualsIgnoringCase(fieldName, name)) {
            return value;
        }
    }
    return {};
}

bool THttpResponseParser::EndOfHeader() {
    // Has to precede the test below, which would take 101 for an interim answer and wait for
    // another status line.
    if (FStatus == 101) {
        Fail("protocol switch refused");
        return false;
    }
    if (FStatus < 200) {
        FPhase = TPhase::StatusLine; // an interim answer: the real one follows
        return true;
    }

    bool chunked = false;
    bool hasLength = false;
    std::int64_t length = -1;
    for (const auto& [name, value] : FHeaders) {
        if (name == "transfer-encoding") {
            // The whole value is compared, so "gzip, chunked" is refused, and so is a second
            // transfer-encoding field even if it says "chunked" again.
            if (chunked || !EqualsIgnoringCase(TrimmedOws(value), "chunked")) {
                Fail("transfer coding refused");
                return false;
            }
            chunked = true;
        } else if (name == "content-encoding") {
            if (!EqualsIgnoringCase(TrimmedOws(value), "identity")) {
                Fail("content coding refused");
                return false;
            }
        } else if (name == "content-length") {
            const char* failure = nullptr;
            EachListItem(value, [&](std::string_view digits) {
                // Eighteen digits reach at most 999999999999999999, which fits in 64 signed bits,
                // so the sum below cannot overflow. "5, 5" is accepted as 5, "5, 6" conflicts and
                // "5," fails on its empty item. As hasLength and length outlive one field,
                // repeated fields are compared the same way.
                if (digits.empty() || digits.size() > 18 ||
                    !std::all_of(digits.begin(), digits.end(),
                                 [](char c) { return c >= '0' && c <= '9'; })) {
                    failure = "invalid content length";
                    return false;
                }
                std::int64_t parsed = 0;
                for (const char digit : digits) {
                    parsed = parsed * 10 + (digit - '0');
                }
                if (hasLength && parsed != length) {
                    failure = "conflicting content lengths";
                    return false;
                }
                hasLength = true;
                length = parsed;
                return true;
            });
            if (failure) {
                Fail(failure);
                return false;
            }
        }
    }
    // The two would give the body different ends. Tested before the statuses without a body, so a
    // 204 with both fails as well.
    if (chunked && hasLength) {
        Fail("both a length and chunked framing");
        return false;
    }
    if (FStatus == 204 || FStatus == 304) {
        Complete(); // never a body, whatever the header says
        return true;
    }
    if (chunked) {
        FPhase = TPhase::ChunkSize;
    } else if (hasLength) {
        if (length > FLimits.MaxBodyBytes) {
            Fail("answer too large");
            return false;
        }
        FRemaining = length;
        FPhase = TPhase::FixedBody;
        // Complete sets the phase to Done, so it has to come after the assignment of FixedBody.
        if (length == 0) {
            Complete();
        }
    } else {
        FPhase = TPhase::CloseDelimitedBody;
    }
    return true;
}

void THttpResponseParser::Complete() {
    FPhase = TPhase::Done;
    FState = TState::Complete;
}

bool THttpResponseParser::Reusable() const {
    // An HTTP/1.0 answer is not reused, whatever its connection field says.
    if (FState != TState::Complete || FLeftover || FMinorVersion != 1) {
        return false;
    }
    // A close-delimited body has ended with the connection; only framed answers get here.
    return !HasToken(Header("connection"), "close");
}
