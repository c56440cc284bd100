// SPDX-License-Identifier: MIT

#include "platform/core/XmlDocument.h"

#include "platform/core/Exceptions.h"
#include "platform/core/XmlParser.h"

#include <algorithm>
#include <optional>

namespace {

// Deep enough for any real answer; it bounds the work a hostile document can cause, and the
// recursion that destroying a tree takes.
constexpr std::size_t MaxElementDepth = 256;

// VK's answer to this method is under 1 KiB; the cap bounds the parser's worst case.
constexpr std::size_t MaxDocumentBytes = 64 * 1024;

// Real answers hold a handful of attributes and no namespace declarations: a tag with more is
// hostile, and is refused before any of it is parsed.
constexpr int MaxAttributesPerElement = 32;
constexpr int MaxNamespaceDeclarations = 16;

bool IsXmlWhitespace(TStringView text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
    });
}

char32_t CodeUnitAt(std::string_view data, std::size_t at, int width, bool bigEndian) {
    char32_t unit = 0;
    for (int index = 0; index < width; ++index) {
        const int shift = 8 * (bigEndian ? width - 1 - index : index);
        unit |= char32_t(static_cast<unsigned char>(data[at + index])) << shift;
    }
    return unit;
}

// The encoding a byte order mark or a first '<' shows: UTF-32 or UTF-16 in either byte order
// (Width 4 or 2), or UTF-8 with its mark (Width 1); Width 0 when there is neither.
struct TMarkupEncoding {
    int Width = 0;
    bool BigEndian = false;
};

TMarkupEncoding MarkupEncoding(std::string_view data) {
    auto startsWithMarkOrTag = [&](int width, bool bigEndian) {
        const char32_t first = CodeUnitAt(data, 0, width, bigEndian);
        return first == 0xFEFF || first == u'<';
    };
    for (const bool bigEndian : {true, false}) {
        if (data.size() > 3 && startsWithMarkOrTag(4, bigEndian)) {
            return {4, bigEndian};
        }
    }
    if (data.starts_with("\xEF\xBB\xBF")) {
        return {1, false};
    }
    for (const bool bigEndian : {true, false}) {
        if (data.size() > 1 && startsWithMarkOrTag(2, bigEndian)) {
            return {2, bigEndian};
        }
    }
    return {};
}

// The markup as text, in the encoding a byte order mark or the first character shows; any
// other document is read byte for byte, which keeps every ASCII markup character where it is.
TString MarkupText(std::string_view data) {
    const TMarkupEncoding encoding = MarkupEncoding(data);
    if (encoding.Width == 0) {
        TString latin1(data.size(), u'\0');
        std::transform(data.begin(), data.end(), latin1.begin(),
                       [](char byte) { return static_cast<unsigned char>(byte); });
        return latin1;
    }
    if (encoding.Width == 1) {
        return TextOfUtf8(data);
    }
    TString text;
    const auto width = static_cast<std::size_t>(encoding.Width);
    for (std::size_t at = 0; at + width <= data.size(); at += width) {
        const char32_t unit = CodeUnitAt(data, at, encoding.Width, encoding.BigEndian);
        AppendCodePoint(text, unit <= 0x10FFFF ? unit : U'\uFFFD');
    }
    return text;
}

// Walks the markup before the parser sees it, so that what the parser would do slowly or late
// is refused first: a document type declaration as soon as it starts (before its internal
// subset is read), and start tags with too many attributes or namespace declarations.
void CheckMarkup(std::string_view data) {
    const TString text = MarkupText(data);
    const std::size_t size = text.size();
    const TStringView view(text);
    int namespaceDeclarations = 0;
    std::size_t at = 0;
    auto skipPast = [&](TStringView end) {
        const std::size_t found = view.find(end, at);
        at = found == TStringView::npos ? size : found + end.size();
    };
    while (at < size) {
        at = view.find(u'<', at);
        if (at == TStringView::npos) {
            return;
        }
        const TStringView rest = view.substr(at);
        if (rest.starts_with(u"<!--")) {
            at += 4;
            skipPast(u"-->");
        } else if (rest.starts_with(u"<![CDATA[")) {
            at += 9;
            skipPast(u"]]>");
        } else if (rest.starts_with(u"<?")) {
            at += 2;
            skipPast(u"?>");
        } else if (rest.starts_with(u"<!")) {
            throw ELoadError(u"document type declarations are refused");
        } else if (rest.starts_with(u"</")) {
            at += 2;
            skipPast(u">");
        } else {
            // A start tag: an attribute is a name, "=" and a quoted value; quotes hide markup.
            int attributes = 0;
            char16_t quote = 0;
            constexpr std::size_t NoName = TStringView::npos;
            std::size_t nameStart = NoName;
            for (++at; at < size; ++at) {
                const char16_t c = text[at];
                if (quote != 0) {
                    if (c == quote) {
                        quote = 0;
                    }
                } else if (c == u'"' || c == u'\'') {
                    quote = c;
                } else if (c == u'>') {
                    break;
                } else if (c == u'=') {
                    if (++attributes > MaxAttributesPerElement) {
                        throw ELoadError(u"too many attributes");
                    }
                    if (nameStart != NoName && view.substr(nameStart).starts_with(u"xmlns") &&
                        ++namespaceDeclarations > MaxNamespaceDeclarations) {
                        throw ELoadError(u"too many namespace declarations");
                    }
                    nameStart = NoName;
                } else if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
                    // between an attribute's parts or between attributes
                } else if (nameStart == NoName || IsSpace(text[at - 1])) {
                    nameStart = at;
                }
            }
        }
    }
}

} // namespace

class TXmlTreeBuilder {
public:
    static TXmlNode Parse(std::string_view data);

private:
    static TXmlNode Node(TXmlNode::TKind kind, TString name, TString value) {
        return TXmlNode(kind, std::move(name), std::move(value));
    }
};

TXmlNode TXmlTreeBuilder::Parse(std::string_view data) {
    TXmlParser parser(data);

    std::vector<TXmlNode> openElements;
    std::optional<TXmlNode> root;
    // Adjacent character data forms one text node; a node of whitespace alone is dropped.
    TString pendingText;
    auto flushText = [&] {
        if (!pendingText.empty() && !IsXmlWhitespace(pendingText)) {
            openElements.back().FChildren.push_back(
                Node(TXmlNode::TKind::Text, {}, std::move(pendingText)));
        }
        pendingText.clear();
    };
    auto append = [&](TXmlNode::TKind kind, TString name, TString value) {
        if (openElements.empty()) {
            return; // comments and instructions around the root element are not content
        }
        flushText();
        openElements.back().FChildren.push_back(Node(kind, std::move(name), std::move(value)));
    };

    for (bool ended = false; !ended;) {
        TXmlEvent event = parser.Next();
        switch (event.Kind) {
        case TXmlEvent::TKind::StartElement:
            if (!openElements.empty()) {
                flushText();
            }
            if (openElements.size() >= MaxElementDepth) {
                throw ELoadError(u"elements nested too deeply");
            }
            openElements.push_back(Node(TXmlNode::TKind::Element, std::move(event.Name), {}));
            break;
        case TXmlEvent::TKind::EndElement: {
            flushText();
            TXmlNode element = std::move(openElements.back());
            openElements.pop_back();
            if (openElements.empty()) {
                root = std::move(element);
            } else {
                openElements.back().FChildren.push_back(std::move(element));
            }
            break;
        }
        case TXmlEvent::TKind::Characters:
            if (!openElements.empty()) { // whitespace around the root element is not content
                pendingText += event.Value;
            }
            break;
        case TXmlEvent::TKind::CData:
            append(TXmlNode::TKind::CData, {}, std::move(event.Value));
            break;
        case TXmlEvent::TKind::Comment:
            append(TXmlNode::TKind::Comment, {}, std::move(event.Value));
            break;
        case TXmlEvent::TKind::ProcessingInstruction:
            append(TXmlNode::TKind::ProcessingInstruction, std::move(event.Name),
                   std::move(event.Value));
            break;
        case TXmlEvent::TKind::DocumentType:
            throw ELoadError(u"document type declarations are refused");
        case TXmlEvent::TKind::EndOfDocument:
            ended = true;
            break;
        }
    }
    if (!root) {
        throw ELoadError(u"no root element");
    }
    return std::move(*root);
}

const TXmlNode& TXmlNode::ChildNodes(TStringView name) const {
    static const TXmlNode missing(TKind::Element, {}, {});
    const auto found = std::find_if(FChildren.begin(), FChildren.end(), [&](const TXmlNode& n) {
        return n.FKind == TKind::Element && n.FName == name;
    });
    return found == FChildren.end() ? missing : *found;
}

TString TXmlNode::Text() const {
    if (FChildren.empty()) {
        return {};
    }
    if (FChildren.size() == 1) {
        const TXmlNode& only = FChildren.front();
        if (only.FKind == TKind::Text || only.FKind == TKind::CData) {
            return only.FValue;
        }
    }
    throw EXmlContentError(u"Element \"" + FName + u"\" does not contain a single text node");
}

TXMLDocument::TXMLDocument() = default;
TXMLDocument::~TXMLDocument() = default;

void TXMLDocument::LoadFromXml(std::string_view data) {
    FRoot.clear();
    if (data.size() > MaxDocumentBytes) {
        throw ELoadError(u"document too large");
    }
    CheckMarkup(data);
    FRoot.push_back(TXmlTreeBuilder::Parse(data));
}

const TXmlNode& TXMLDocument::DocumentElement() const {
    if (FRoot.empty()) {
        throw ELoadError(u"no document loaded");
    }
    return FRoot.front();
}
