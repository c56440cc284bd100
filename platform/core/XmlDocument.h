// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Text.h"

#include <string>
#include <string_view>
#include <vector>

// One node of a parsed document. Only elements have children; text, CDATA, comment and
// processing-instruction nodes carry a value.
class TXmlNode {
public:
    enum class TKind { Element, Text, CData, Comment, ProcessingInstruction };

    TKind NodeType() const { return FKind; }
    const TString& NodeName() const { return FName; }
    const TString& NodeValue() const { return FValue; }
    const std::vector<TXmlNode>& Nodes() const { return FChildren; }

    // The first direct child element with exactly this name (case-sensitive); a missing child
    // reads as an empty element.
    const TXmlNode& ChildNodes(TStringView name) const;

    // Empty without content, the value of a single text or CDATA node; EXmlContentError for
    // anything else (several nodes, a child element, a comment).
    TString Text() const;

private:
    friend class TXmlTreeBuilder;

    TXmlNode(TKind kind, TString name, TString value)
        : FKind(kind), FName(std::move(name)), FValue(std::move(value)) {}

    TKind FKind;
    TString FName;
    TString FValue;
    std::vector<TXmlNode> FChildren;
};

// An XML document parsed into a tree, standing in for the class library's document component;
// its caller fetches the text. Each failure raises ELoadError; nothing is printed.
class TXMLDocument {
public:
    TXMLDocument();
    ~TXMLDocument();

    TXMLDocument(const TXMLDocument&) = delete;
    TXMLDocument& operator=(const TXMLDocument&) = delete;

    // Parses a document already at hand. Strictly well-formed XML only: a DOCTYPE is refused,
    // so no DTD or external entity is ever loaded.
    void LoadFromXml(std::string_view data);

    bool Active() const { return !FRoot.empty(); }

    // The root element; ELoadError when nothing has been loaded.
    const TXmlNode& DocumentElement() const;

private:
    std::vector<TXmlNode> FRoot; // empty, or the root element alone
};
