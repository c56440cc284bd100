// SPDX-License-Identifier: MIT

#include "resolver/UniTh.h"

#include "platform/core/ComApartment.h"
#include "platform/core/XmlDocument.h"

std::atomic<bool> ready{false};
std::unique_ptr<TUniTh> uniTh;

void TUniTh::Execute() {
    ready = false;
    try {
        // The document service may be a COM component; the document goes before the apartment.
        const TComApartment apartment;
        TXMLDocument document;
        document.LoadFromFile(BuildResolveRequest(req));
        InterpretAnswer(document, req, *this);
    } catch (...) {
        // A failed lookup shows only through the lines as they stand now.
    }
    ready = true;
    Terminate();
}
