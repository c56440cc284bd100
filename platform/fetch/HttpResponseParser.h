// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Caps on one HTTP/1.1 response; a server may send anything, so every one of them holds.
struct THttpResponseLimits {
    std::int64_t MaxHeaderBytes = 64 * 1024; // status lines and header fields, interim answers too
    int MaxHeaderLines = 100;                // header fields, interim answers too
    std::int64_t MaxBodyBytes = 64 * 1024;   // bytes on the wire after the header, framing included
};

// Reads one HTTP/1.1 response to a GET from the bytes of a connection, in whatever pieces they
// arrive. Strict: a malformed status line, header or chunk, conflicting or invalid lengths, a
// transfer or content coding other than identity, or an end before the body is complete is a
// failure. A field folded over several lines (obsolete, but still sent) reads as one, each
// folding as a single space. Interim 1xx answers are skipped. Holds no socket, so it can be
// driven by anything:
//
//     THttpResponseParser parser;
//     for (chunk : chunks) if (parser.Feed(chunk) != TState::NeedMore) break;
//     parser.FinishOnClose(); // the peer closed the connection
//     parser.CurrentState(), Status(), Body(), Error()
class THttpResponseParser {
public:
    enum class TState { NeedMore, Complete, Failed };

    explicit THttpResponseParser(THttpResponseLimits limits = {}) : FLimits(limits) {}

    // Consumes bytes of the connection. Bytes after a complete response are counted as
    // leftovers (the connection then cannot be reused); nothing more happens once failed.
    TState Feed(std::string_view bytes);

    // The connection ended: completes a body delimited by the close, fails anything unfinished.
    TState FinishOnClose();

    TState CurrentState() const { return FState; }
    const std::string& Error() const { return FError; }
    bool AnyByteReceived() const { return FAnyByte; }

    // Of the final answer, once complete.
    int Status() const { return FStatus; }
    const std::string& Body() const { return FBody; }
    // The first value of a header field, compared without regard to case; empty when absent.
    std::string Header(std::string_view name) const;
    // The connection may carry another request: complete, persistent, nothing left over.
    bool Reusable() const;

private:
    enum class TPhase {
        StatusLine,
        HeaderLines,
        FixedBody,
        ChunkSize,
        ChunkData,
        ChunkDataEnd,
        Trailers,
        CloseDelimitedBody,
        Done,
    };

    TState Fail(const char* reason);
    // Reads what the phase expects next, as far as the bytes at hand go.
    void Step();
    void ReadStatusLine();
    void ReadHeaderLine();
    void ReadCountedBytes(); // of a body with a length, or of one chunk
    void ReadChunkEnd();     // the CRLF after a chunk's data
    void ReadChunkSize();
    void ReadTrailerLine();
    void ReadUntilClose(); // a body that the closing connection ends
    // A complete line without its CRLF, or false when none has arrived yet.
    bool TakeLine(std::string& line, bool inHeader);
    bool ParseStatusLine(std::string_view line);
    bool ParseHeaderField(std::string_view line);
    bool EndOfHeader();
    bool ChargeBody(std::int64_t bytes);
    void Complete();

    THttpResponseLimits FLimits;
    TState FState = TState::NeedMore;
    TPhase FPhase = TPhase::StatusLine;
    std::string FError; // ASCII
    bool FAnyByte = false;

    std::string FPending;      // received in this piece and not yet dropped
    std::size_t FPos = 0;      // consumed bytes at the front of FPending
    std::size_t FScanFrom = 0; // where the search for the next line end resumes in FPending
    std::int64_t FHeaderBytes = 0;
    int FHeaderLines = 0;
    std::int64_t FBodyWireBytes = 0;
    std::int64_t FRemaining = 0; // of a fixed body or of the current chunk

    int FStatus = 0;
    int FMinorVersion = 1;
    std::vector<std::pair<std::string, std::string>> FHeaders; // names lower-cased
    bool FAfterTrailerField = false; // a folded trailer line has a field to continue
    std::string FBody;
    bool FLeftover = false;
};
