// SPDX-License-Identifier: MIT
// Our XML parser beside Qt's QXmlStreamReader, the reader the Linux build used before it: the
// time to read every event of a typical answer, of a typical 64 KiB document and of 64 KiB
// documents at their worst, each as a ratio beside its limit (no slower than Qt's reader).

#include "BenchStatistics.h"
#include "platform/core/Exceptions.h"
#include "platform/core/XmlParser.h"
#include "platform/core/qt/QtText.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double RatioLimit = 1.0;
constexpr std::size_t Size = 64 * 1024;

// Every event as the document takes it from ours; the count and the text's length, so that
// nothing is optimised away.
std::size_t ReadWithOurs(std::string_view data) {
    std::size_t events = 0;
    try {
        TXmlParser parser(data);
        for (TXmlEvent event = parser.Next(); event.Kind != TXmlEvent::TKind::EndOfDocument &&
                                              event.Kind != TXmlEvent::TKind::DocumentType;
             event = parser.Next()) {
            events += 1 + event.Name.size() + event.Value.size();
        }
    } catch (const ELoadError&) {
    }
    return events;
}

// The same events from Qt's reader, with the text each carries made a TString, as the Linux
// build's reader handed them to the document.
std::size_t ReadWithQt(const QByteArray& data) {
    QXmlStreamReader reader(data);
    reader.setNamespaceProcessing(false);
    std::size_t events = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
        case QXmlStreamReader::EndElement:
            events += 1 + TextOf(reader.qualifiedName()).size();
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::Comment:
            events += 1 + TextOf(reader.text()).size();
            break;
        case QXmlStreamReader::ProcessingInstruction:
            events += 1 + TextOf(reader.processingInstructionData()).size();
            break;
        case QXmlStreamReader::DTD:
            return events;
        default:
            break;
        }
    }
    return events;
}

bool OursAccepts(std::string_view data) {
    try {
        TXmlParser parser(data);
        while (parser.Next().Kind != TXmlEvent::TKind::EndOfDocument) {
        }
        return true;
    } catch (const ELoadError&) {
        return false;
    }
}

bool QtAccepts(const QByteArray& data) {
    QXmlStreamReader reader(data);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        reader.readNext();
    }
    return !reader.hasError();
}

std::string Filled(std::string head, const std::string& repeated, const std::string& tail) {
    while (head.size() + repeated.size() + tail.size() <= Size) {
        head += repeated;
    }
    return head + tail;
}

// The median time of one read, in microseconds, over batches long enough to time.
template <class TRead> double MicrosPerRead(TRead read) {
    std::size_t repeats = 1;
    for (;;) {
        const auto start = Clock::now();
        for (std::size_t i = 0; i < repeats; ++i) {
            read();
        }
        if (Clock::now() - start > std::chrono::milliseconds(20)) {
            break;
        }
        repeats *= 2;
    }
    std::vector<double> batches;
    for (int batch = 0; batch < 9; ++batch) {
        const auto start = Clock::now();
        for (std::size_t i = 0; i < repeats; ++i) {
            read();
        }
        batches.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                          static_cast<double>(repeats));
    }
    return Percentile(batches, 0.5);
}

} // namespace

int main() {
    const std::string answer = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                               "<response>\n <type>user</type>\n <object_id>1</object_id>\n"
                               "</response>\n";
    const std::string item = "<item><type>group</type><object_id>123456</object_id>"
                             "<name>\xD0\x93\xD1\x80\xD1\x83\xD0\xBF\xD0\xBF\xD0\xB0 "
                             "\xC2\xAB\xD0\x9A\xD0\xBE\xD1\x82\xD1\x8B\xC2\xBB</name></item>\n";
    const std::string item1251 = "<item><type>group</type><object_id>123456</object_id>"
                                 "<name>\xC3\xF0\xF3\xEF\xEF\xE0 \xAB\xCA\xEE\xF2\xFB\xBB</name>"
                                 "</item>\n";
    std::string attributes;
    for (int index = 0; index < 32; ++index) {
        attributes += " a" + std::to_string(index) + "=''";
    }
    std::string nest;
    for (int level = 0; level < 255; ++level) {
        nest += "<a>";
    }
    for (int level = 0; level < 255; ++level) {
        nest += "</a>";
    }
    const std::pair<const char*, std::string> documents[] = {
        {"typical answer", answer},
        {"64 KiB of items, UTF-8",
         Filled("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<response>\n", item, "</response>")},
        {"64 KiB of items, windows-1251",
         Filled("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<response>\n", item1251,
                "</response>")},
        {"worst: many attributes per element", Filled("<r>", "<e" + attributes + "/>", "</r>")},
        {"worst: one element, endless attributes", Filled("<r", " a=''", "/>")},
        {"worst: many elements", Filled("<r>", "<e/>", "</r>")},
        {"worst: deepest nesting, repeated", Filled("<r>", nest, "</r>")},
        {"worst: references", Filled("<r>", "&amp;&#x416;", "</r>")},
        {"worst: comments", Filled("<r>", "<!---->", "</r>")},
        {"worst: one long text", Filled("<r>", "x", "</r>")},
        {"worst: long names", Filled("<", "n", "/>")},
    };
    std::printf("%-40s %10s %10s %7s\n", "document", "ours, us", "Qt, us", "ratio");
    bool withinLimit = true;
    for (const auto& [name, document] : documents) {
        const QByteArray bytes(document.data(), static_cast<qsizetype>(document.size()));
        // The binding by an init-capture: clang before 16 takes none into a lambda itself.
        const double ours =
            MicrosPerRead([&document = document] { return ReadWithOurs(document); });
        const double qt = MicrosPerRead([&] { return ReadWithQt(bytes); });
        const double ratio = ours / qt;
        // Qt stops at the first thing it refuses: no yardstick for a document ours reads whole.
        if (!QtAccepts(bytes) && OursAccepts(document)) {
            std::printf("%-40s %10.1f %10.1f %7.2f (Qt refuses it: no yardstick)\n", name, ours, qt,
                        ratio);
            continue;
        }
        withinLimit = withinLimit && ratio <= RatioLimit;
        std::printf("%-40s %10.1f %10.1f %7.2f (limit %.2f)\n", name, ours, qt, ratio, RatioLimit);
    }
    return withinLimit ? 0 : 1;
}
