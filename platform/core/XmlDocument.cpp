// SPDX-License-Identifier: MIT

#include "platform/core/XmlDocument.h"

#include "platform/core/Exceptions.h"
#include "platform/core/HttpsFetch.h"

#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <optional>

namespace {

// Deep enough for any real answer; it bounds the work a hostile document can cause, and the
// recursion that destroying a tree takes.
constexpr std::size_t MaxElementDepth = 256;

// VK's answer to this method is under 1 KiB; the cap bounds the reader's worst case.
constexpr qsizetype MaxDocumentBytes = 64 * 1024;

// The reader checks attributes and namespace declarations pairwise: thousands of them in one
// element cost seconds. Real answers hold a handful.
constexpr int MaxAttributesPerElement = 32;
constexpr int MaxNamespaceDeclarations = 16;

bool IsXmlWhitespace(const QString& text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; });
}

// The markup as text, in the encoding a byte order mark or the first character shows; any
// other document is read byte for byte, which keeps every ASCII markup character where it is.
QString MarkupText(const QByteArray& data) {
    if (const auto encoding = QStringConverter::encodingForData(data, u'<')) {
        return QStringDecoder(*encoding).decode(data);
    }
    return QString::fromLatin1(data);
}

// Walks the markup before the reader sees it, so that what the reader would do slowly or late
// is refused first: a document type declaration as soon as it starts (before its internal
// subset is read), and start tags with too many attributes or namespace declarations.
void CheckMarkup(const QByteArray& data) {
    const QString text = MarkupText(data);
    const qsizetype size = text.size();
    int namespaceDeclarations = 0;
    qsizetype at = 0;
    auto skipPast = [&](QStringView end) {
        const qsizetype found = text.indexOf(end, at);
        at = found < 0 ? size : found + end.size();
    };
    while (at < size) {
        at = text.indexOf(u'<', at);
        if (at < 0) {
            return;
        }
        const QStringView rest = QStringView(text).sliced(at);
        if (rest.startsWith(u"<!--")) {
            at += 4;
            skipPast(u"-->");
        } else if (rest.startsWith(u"<![CDATA[")) {
            at += 9;
            skipPast(u"]]>");
        } else if (rest.startsWith(u"<?")) {
            at += 2;
            skipPast(u"?>");
        } else if (rest.startsWith(u"<!")) {
            throw EXmlLoadError(QStringLiteral("document type declarations are refused"));
        } else if (rest.startsWith(u"</")) {
            at += 2;
            skipPast(u">");
        } else {
            // A start tag: an attribute is a name, "=" and a quoted value; quotes hide markup.
            int attributes = 0;
            QChar quote;
            qsizetype nameStart = -1;
            for (++at; at < size; ++at) {
                const QChar c = text[at];
                if (!quote.isNull()) {
                    if (c == quote) {
                        quote = QChar();
                    }
                } else if (c == u'"' || c == u'\'') {
                    quote = c;
                } else if (c == u'>') {
                    break;
                } else if (c == u'=') {
                    if (++attributes > MaxAttributesPerElement) {
                        throw EXmlLoadError(QStringLiteral("too many attributes"));
                    }
                    if (nameStart >= 0 &&
                        QStringView(text).sliced(nameStart).startsWith(u"xmlns") &&
                        ++namespaceDeclarations > MaxNamespaceDeclarations) {
                        throw EXmlLoadError(QStringLiteral("too many namespace declarations"));
                    }
                    nameStart = -1;
                } else if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
                    // between an attribute's parts or between attributes
                } else if (nameStart < 0 || text[at - 1].isSpace()) {
                    nameStart = at;
                }
            }
        }
    }
}

} // namespace

class TXmlTreeBuilder {
public:
    static TXmlNode Parse(const QByteArray& data);

private:
    static TXmlNode Node(TXmlNode::TKind kind, QString name, QString value) {
        return TXmlNode(kind, std::move(name), std::move(value));
    }
};

TXmlNode TXmlTreeBuilder::Parse(const QByteArray& data) {
    QXmlStreamReader reader(data);
    reader.setNamespaceProcessing(false);

    std::vector<TXmlNode> openElements;
    std::optional<TXmlNode> root;
    // Adjacent character data forms one text node; a node of whitespace alone is dropped.
    QString pendingText;
    auto flushText = [&] {
        if (!pendingText.isEmpty() && !IsXmlWhitespace(pendingText)) {
            openElements.back().FChildren.push_back(
                Node(TXmlNode::TKind::Text, {}, std::move(pendingText)));
        }
        pendingText.clear();
    };
    auto append = [&](TXmlNode::TKind kind, QString name, QString value) {
        if (openElements.empty()) {
            return; // comments and instructions around the root element are not content
        }
        flushText();
        openElements.back().FChildren.push_back(Node(kind, std::move(name), std::move(value)));
    };

    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (!openElements.empty()) {
                flushText();
            }
            if (openElements.size() >= MaxElementDepth) {
                throw EXmlLoadError(QStringLiteral("elements nested too deeply"));
            }
            openElements.push_back(
                Node(TXmlNode::TKind::Element, reader.qualifiedName().toString(), {}));
            break;
        case QXmlStreamReader::EndElement: {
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
        case QXmlStreamReader::Characters:
            if (openElements.empty()) {
                break; // whitespace around the root element
            }
            if (reader.isCDATA()) {
                append(TXmlNode::TKind::CData, {}, reader.text().toString());
            } else {
                pendingText += reader.text();
            }
            break;
        case QXmlStreamReader::Comment:
            append(TXmlNode::TKind::Comment, {}, reader.text().toString());
            break;
        case QXmlStreamReader::ProcessingInstruction:
            append(TXmlNode::TKind::ProcessingInstruction,
                   reader.processingInstructionTarget().toString(),
                   reader.processingInstructionData().toString());
            break;
        case QXmlStreamReader::DTD:
            throw EXmlLoadError(QStringLiteral("document type declarations are refused"));
        case QXmlStreamReader::EntityReference:
            throw EXmlLoadError(QStringLiteral("unresolved entity reference"));
        default:
            break;
        }
    }
    if (reader.hasError()) {
        throw EXmlLoadError(reader.errorString());
    }
    if (!root) {
        throw EXmlLoadError(QStringLiteral("no root element"));
    }
    return std::move(*root);
}

const TXmlNode& TXmlNode::ChildNodes(const QString& name) const {
    static const TXmlNode missing(TKind::Element, {}, {});
    const auto found = std::find_if(FChildren.begin(), FChildren.end(), [&](const TXmlNode& n) {
        return n.FKind == TKind::Element && n.FName == name;
    });
    return found == FChildren.end() ? missing : *found;
}

QString TXmlNode::Text() const {
    if (FChildren.empty()) {
        return {};
    }
    if (FChildren.size() == 1) {
        const TXmlNode& only = FChildren.front();
        if (only.FKind == TKind::Text || only.FKind == TKind::CData) {
            return only.FValue;
        }
    }
    throw EXmlContentError(
        QStringLiteral("Element \"%1\" does not contain a single text node").arg(FName));
}

TXMLDocument::TXMLDocument() = default;
TXMLDocument::~TXMLDocument() = default;

void TXMLDocument::LoadFromFile(const QString& address) {
    LoadFromXml(FetchHttps(address));
}

void TXMLDocument::LoadFromXml(const QByteArray& data) {
    FRoot.clear();
    if (data.size() > MaxDocumentBytes) {
        throw EXmlLoadError(QStringLiteral("document too large"));
    }
    CheckMarkup(data);
    FRoot.push_back(TXmlTreeBuilder::Parse(data));
}

const TXmlNode& TXMLDocument::DocumentElement() const {
    if (FRoot.empty()) {
        throw EXmlLoadError(QStringLiteral("no document loaded"));
    }
    return FRoot.front();
}
