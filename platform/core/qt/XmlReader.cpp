// SPDX-License-Identifier: MIT

#include "platform/core/XmlReader.h"

#include "platform/core/Exceptions.h"
#include "platform/core/qt/QtText.h"

#include <QXmlStreamReader>

struct TXmlReader::TState {
    explicit TState(std::string_view data) : Reader(ToQByteArray(data)) {
        Reader.setNamespaceProcessing(false);
    }

    QXmlStreamReader Reader;
};

TXmlReader::TXmlReader(std::string_view data) : FState(std::make_unique<TState>(data)) {}

TXmlReader::~TXmlReader() = default;

TXmlEvent TXmlReader::Next() {
    using TKind = TXmlEvent::TKind;
    QXmlStreamReader& reader = FState->Reader;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            return {TKind::StartElement, TextOf(reader.qualifiedName()), {}};
        case QXmlStreamReader::EndElement:
            return {TKind::EndElement, TextOf(reader.qualifiedName()), {}};
        case QXmlStreamReader::Characters:
            return {reader.isCDATA() ? TKind::CData : TKind::Characters, {}, TextOf(reader.text())};
        case QXmlStreamReader::Comment:
            return {TKind::Comment, {}, TextOf(reader.text())};
        case QXmlStreamReader::ProcessingInstruction:
            return {TKind::ProcessingInstruction, TextOf(reader.processingInstructionTarget()),
                    TextOf(reader.processingInstructionData())};
        case QXmlStreamReader::DTD:
            return {TKind::DocumentType, {}, {}};
        case QXmlStreamReader::EntityReference:
            // Only the predefined entities and character references are resolved; any other
            // would need the document type declaration, which is refused.
            throw EXmlLoadError(u"unresolved entity reference");
        default:
            break; // the start and end of the document, and an error, which ends the loop
        }
    }
    if (reader.hasError()) {
        throw EXmlLoadError(TextOf(reader.errorString()));
    }
    return {TKind::EndOfDocument, {}, {}};
}
