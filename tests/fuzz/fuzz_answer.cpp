// SPDX-License-Identifier: MIT
// The answer path as a lookup takes it, from the bytes of a body to the result lines: XML, or
// JSON where the body begins as JSON does.

#include "platform/core/Exceptions.h"
#include "platform/core/XmlDocument.h"
#include "resolver/ResolveRequest.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

// The text rule on every element, as if each were the child a lookup asks for.
void ReadEveryText(const TXmlNode& node) {
    if (node.NodeType() != TXmlNode::TKind::Element) {
        return;
    }
    try {
        (void)node.Text();
    } catch (const EContentError&) {
    }
    (void)node.ChildNodes(u"object_id");
    for (const TXmlNode& child : node.Nodes()) {
        ReadEveryText(child);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    if (IsJsonAnswer(body)) {
        // A JSON answer, with a key and without: each ends in lines or a failure, never worse.
        for (const TKeyUse keyUse : {TKeyUse::WithoutKey, TKeyUse::WithKey}) {
            TXMLDocument unused;
            TResolveLines lines;
            try {
                InterpretBody(body, unused, u"durov", lines, keyUse);
            } catch (const ELoadError&) {
            } catch (const EContentError&) {
            }
        }
        return 0;
    }
    TXMLDocument document;
    try {
        document.LoadFromXml(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const ELoadError&) {
        return 0;
    }
    ReadEveryText(document.DocumentElement());
    TResolveLines lines;
    try {
        InterpretAnswer(document, u"durov", lines);
    } catch (const EContentError&) {
    }
    return 0;
}
