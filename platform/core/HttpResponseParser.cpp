// SPDX-License-Identifier: MIT

#include "platform/core/HttpResponseParser.h"

#include <algorithm>

namespace {

bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

// Field values and reason phrases: visible characters, spaces, tabs and obs-text.
bool IsFieldText(QByteArrayView text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte != 0x7f);
    });
}

QByteArrayView TrimmedOws(QByteArrayView text) {
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t')) {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t')) {
        text.chop(1);
    }
    return text;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool HasToken(QByteArrayView list, QByteArrayView token) {
    for (const QByteArrayView item : list.toByteArray().split(',')) {
        if (TrimmedOws(item).compare(token, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

THttpResponseParser::TState THttpResponseParser::Fail(const char* reason) {
    FState = TState::Failed;
    FError = QString::fromLatin1(reason);
    FPending.clear();
    FBody.clear();
    return FState;
}

THttpResponseParser::TState THttpResponseParser::Feed(QByteArrayView bytes) {
    if (bytes.isEmpty() || FState == TState::Failed) {
        return FState;
    }
    FAnyByte = true;
    if (FState == TState::Complete) {
        FLeftover = true;
        return FState;
    }
    FPending.append(bytes);
    while (FState == TState::NeedMore) {
        const qsizetype before = FPos;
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
    FPending.remove(0, FPos);
    FScanFrom -= std::min(FScanFrom, FPos);
    FPos = 0;
    if (FState != TState::NeedMore) {
        FPending.clear();
    }
    return FState;
}

THttpResponseParser::TState THttpResponseParser::FinishOnClose() {
    if (FState != TState::NeedMore) {
        return FState;
    }
    // Only a body with neither a length nor chunks ends with the connection, even when it is
    // empty. In any other phase the answer was cut short.
    if (FPhase == TPhase::CloseDelimitedBody) {
        Complete();
        return FState;
    }
    return Fail("connection closed before the end of the answer");
}

bool THttpResponseParser::TakeLine(QByteArray& line, bool inHeader) {
    const qsizetype end = FPending.indexOf('\n', std::max(FScanFrom, FPos));
    if (end < 0) {
        FScanFrom = FPending.size();
        const std::int64_t held = FPending.size() - FPos;
        if (inHeader ? FHeaderBytes + held > FLimits.MaxHeaderBytes
                     : FBodyWireBytes + held > FLimits.MaxBodyBytes) {
            Fail(inHeader ? "header too large" : "answer too large");
        }
        return false;
    }
    const qsizetype length = end + 1 - FPos;
    if (inHeader) {
        FHeaderBytes += length;
        if (FHeaderBytes > FLimits.MaxHeaderBytes) {
            Fail("header too large");
            return false;
        }
    } else if (!ChargeBody(length)) {
        return false;
    }
    if (end == FPos || FPending[end - 1] != '\r') {
        Fail("line not ended by CRLF");
        return false;
    }
    line = FPending.mid(FPos, length - 2);
    FPos += length;
    if (line.contains('\r')) {
        Fail("stray carriage return");
        return false;
    }
    return true;
}

bool THttpResponseParser::ChargeBody(std::int64_t bytes) {
    // Counts bytes as received, so chunk sizes, chunk endings and trailers use up the body limit
    // along with the data.
    FBodyWireBytes += bytes;
    if (FBodyWireBytes > FLimits.MaxBodyBytes) {
        Fail("answer too large");
        return false;
    }
    return true;
}

THttpResponseParser::TState THttpResponseParser::Step() {
    QByteArray line;
    switch (FPhase) {
    case TPhase::StatusLine:
        if (TakeLine(line, true)) {
            if (ParseStatusLine(line)) {
                FPhase = TPhase::HeaderLines;
            }
        }
        break;
    case TPhase::HeaderLines:
        if (TakeLine(line, true)) {
            if (line.isEmpty()) {
                EndOfHeader();
            } else if (++FHeaderLines > FLimits.MaxHeaderLines) {
                Fail("too many header lines");
            } else {
                ParseHeaderField(line);
            }
        }
        break;
    case TPhase::FixedBody:
    case TPhase::ChunkData: {
        const qsizetype taken = std::min<std::int64_t>(FRemaining, FPending.size() - FPos);
        if (taken > 0 && ChargeBody(taken)) {
            FBody.append(FPending.constData() + FPos, taken);
            FPos += taken;
            FRemaining -= taken;
        }
        if (FState == TState::NeedMore && FRemaining == 0) {
            if (FPhase == TPhase::FixedBody) {
                Complete();
            } else {
                FPhase = TPhase::ChunkDataEnd;
            }
        }
        break;
    }
    case TPhase::ChunkDataEnd:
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
        break;
    case TPhase::ChunkSize:
        if (TakeLine(line, false)) {
            std::int64_t size = 0;
            qsizetype at = 0;
            for (; at < line.size() && HexValue(line[at]) >= 0; ++at) {
                size = size * 16 + HexValue(line[at]);
                if (size > FLimits.MaxBodyBytes) {
                    Fail("chunk too large");
                    return FState;
                }
            }
            QByteArrayView rest = QByteArrayView(line).sliced(at);
            while (!rest.isEmpty() && (rest.front() == ' ' || rest.front() == '\t')) {
                rest = rest.sliced(1);
            }
            const bool extensionOk = rest.isEmpty() || (rest.front() == ';' && IsFieldText(rest));
            if (at == 0 || !extensionOk) {
                Fail("malformed chunk size");
            } else if (size == 0) {
                FPhase = TPhase::Trailers;
            } else if (FBodyWireBytes + size > FLimits.MaxBodyBytes) {
                Fail("answer too large");
            } else {
                FRemaining = size;
                FPhase = TPhase::ChunkData;
            }
        }
        break;
    case TPhase::Trailers:
        if (TakeLine(line, false)) {
            if (line.isEmpty()) {
                Complete();
            } else {
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0 || !std::all_of(line.begin(), line.begin() + colon, IsTokenChar) ||
                    !IsFieldText(QByteArrayView(line).sliced(colon + 1))) {
                    Fail("malformed trailer field");
                }
            }
        }
        break;
    case TPhase::CloseDelimitedBody:
        if (const qsizetype held = FPending.size() - FPos; held > 0 && ChargeBody(held)) {
            FBody.append(FPending.constData() + FPos, held);
            FPos += held;
        }
        break;
    case TPhase::Done:
        break;
    }
    return FState;
}

bool THttpResponseParser::ParseStatusLine(const QByteArray& line) {
    // HTTP/1.x SP 3DIGIT SP reason; a missing reason may also lose its space.
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || (line[7] != '0' && line[7] != '1') ||
        line[8] != ' ' || (line.size() > 12 && line[12] != ' ')) {
        Fail("malformed status line");
        return false;
    }
    int status = 0;
    for (int index = 9; index < 12; ++index) {
        if (line[index] < '0' || line[index] > '9') {
            Fail("malformed status line");
            return false;
        }
        status = status * 10 + (line[index] - '0');
    }
    if (status < 100 || status > 599 || !IsFieldText(QByteArrayView(line).sliced(12))) {
        Fail("malformed status line");
        return false;
    }
    FStatus = status;
    FMinorVersion = line[7] - '0';
    FHeaders.clear();
    return true;
}

bool THttpResponseParser::ParseHeaderField(const QByteArray& line) {
    // A leading space or tab would be an obsolete line folding: refused.
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || !std::all_of(line.begin(), line.begin() + colon, IsTokenChar)) {
        Fail("malformed header field");
        return false;
    }
    const QByteArrayView value = TrimmedOws(QByteArrayView(line).sliced(colon + 1));
    if (!IsFieldText(value)) {
        Fail("malformed header field");
        return false;
    }
    FHeaders.append({line.left(colon).toLower(), value.toByteArray()});
    return true;
}

QByteArray THttpResponseParser::Header(QByteArrayView name) const {
    for (const auto& [fieldName, value] : FHeaders) {
        if (QByteArrayView(fieldName).compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

bool THttpResponseParser::EndOfHeader() {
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
            if (chunked || TrimmedOws(value).compare("chunked", Qt::CaseInsensitive) != 0) {
                Fail("transfer coding refused");
                return false;
            }
            chunked = true;
        } else if (name == "content-encoding") {
            if (TrimmedOws(value).compare("identity", Qt::CaseInsensitive) != 0) {
                Fail("content coding refused");
                return false;
            }
        } else if (name == "content-length") {
            for (const QByteArrayView item : value.split(',')) {
                const QByteArrayView digits = TrimmedOws(item);
                if (digits.isEmpty() || digits.size() > 18 ||
                    !std::all_of(digits.begin(), digits.end(),
                                 [](char c) { return c >= '0' && c <= '9'; })) {
                    Fail("invalid content length");
                    return false;
                }
                const std::int64_t parsed = digits.toLongLong();
                if (hasLength && parsed != length) {
                    Fail("conflicting content lengths");
                    return false;
                }
                hasLength = true;
                length = parsed;
            }
        }
    }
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
    // Stray bytes after the answer could be taken for the start of the next one, and a version 1.0
    // answer is not counted on to keep the connection open.
    if (FState != TState::Complete || FLeftover || FMinorVersion != 1) {
        return false;
    }
    // A close-delimited body has ended with the connection; only framed answers get here.
    return !HasToken(Header("connection"), "close");
}
