// SPDX-License-Identifier: MIT
// Our XML parser alone, over any bytes, and the document over it: no crash, no hang, no
// sanitizer report; the events are well nested and the tree keeps within the document's limits.

#include "platform/core/Exceptions.h"
#include "platform/core/XmlDocument.h"
#include "platform/core/XmlParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using TKind = TXmlEvent::TKind;

// As deep as the document lets a tree grow.
constexpr std::size_t MaxElementDepth = 256;

// Aborts rather than throws, so a broken rule cannot end up in the ELoadError handlers below,
// which treat a refusal as a normal result.
[[noreturn]] void Fault(const char* what) {
    std::fprintf(stderr, "xml_parser: %s\n", what);
    std::abort();
}

// Tracks the names of the elements still open in a stack and checks each event against it. An
// ELoadError at any point ends the run quietly, since refusing the input is a valid answer.
void ReadEvents(std::string_view data) {
    try {
        TXmlParser parser(data);
        std::vector<TString> open;
        bool rootSeen = false;
        for (;;) {
            TXmlEvent event = parser.Next();
            switch (event.Kind) {
            case TKind::StartElement:
                // For <a/><b/> the stack is empty again at b while rootSeen is true, so b counts
                // as a second root.
                if (event.Name.empty() || (open.empty() && rootSeen)) {
                    Fault("a start tag without a name, or a second root");
                }
                rootSeen = true;
                open.push_back(std::move(event.Name));
                break;
            case TKind::EndElement:
                // The empty test must come first: back() on an empty vector is undefined.
                if (open.empty() || open.back() != event.Name) {
                    Fault("an end tag that closes no open element");
                }
                open.pop_back();
                break;
            case TKind::Characters:
            case TKind::CData:
                // Plain characters are let through outside the root; only CDATA is a fault there.
                if (open.empty() && event.Kind == TKind::CData) {
                    Fault("CDATA outside the root element");
                }
                break;
            case TKind::Comment:
            case TKind::ProcessingInstruction:
                break;
            case TKind::DocumentType:
                return;
            case TKind::EndOfDocument:
                if (!open.empty() || !rootSeen) {
                    Fault("the end of a document whose root is open or missing");
                }
                // The end must be repeatable: asking once more has to give the end again.
                if (parser.Next().Kind != TKind::EndOfDocument) {
                    Fault("more after the end of the document");
                }
                return;
            }
        }
    } catch (const ELoadError&) {
    }
}

// Walks with its own stack, not recursion, so a tree that is too deep is reported instead of
// exhausting the call stack. The root counts as 1: depth 256 passes, 257 faults.
void CheckDepth(const TXmlNode& root) {
    std::vector<std::pair<const TXmlNode*, std::size_t>> pending{{&root, 1}};
    while (!pending.empty()) {
        // Copied, not bound by reference, because pop_back destroys the entry.
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (depth > MaxElementDepth) {
            Fault("a tree deeper than the document's limit");
        }
        for (const TXmlNode& child : node->Nodes()) {
            pending.emplace_back(&child, depth + 1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view data(reinterpret_cast<const char*>(bytes), size);
    ReadEvents(data);
    TXMLDocument document;
    try {
        document.LoadFromXml(data);
    } catch (const ELoadError&) {
        // A refused document leaves no tree to measure.
        return 0;
    }
    CheckDepth(document.DocumentElement());
    return 0;
}
