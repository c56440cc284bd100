// SPDX-License-Identifier: MIT

#include "platform/widgets/FormReader.h"

#include "platform/core/Exceptions.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/Form.h"

#include <QHash>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct TComponentClasses {
    std::mutex Mutex;
    QHash<QString, TComponentFactory> Factories{
        {QStringLiteral("TEdit"),
         [](TComponent* owner) -> TComponent* { return new TEdit(owner); }},
        {QStringLiteral("TButton"),
         [](TComponent* owner) -> TComponent* { return new TButton(owner); }},
        {QStringLiteral("TMemo"),
         [](TComponent* owner) -> TComponent* { return new TMemo(owner); }},
    };
};

TComponentClasses& ComponentClasses() {
    static TComponentClasses classes;
    return classes;
}

TComponentFactory FindComponentClass(const QString& kind) {
    TComponentClasses& classes = ComponentClasses();
    std::lock_guard lock(classes.Mutex);
    return classes.Factories.value(kind);
}

bool IsIdentifierStart(QChar c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

// A name as Pascal writes it; property names may be dotted (Font.Name).
bool IsIdentifier(QStringView text, bool dotted = false) {
    if (text.isEmpty() || !IsIdentifierStart(text.front())) {
        return false;
    }
    return std::all_of(text.begin() + 1, text.end(), [dotted](QChar c) {
        return IsIdentifierStart(c) || (c >= u'0' && c <= u'9') || (dotted && c == u'.');
    });
}

bool IsInteger(QStringView text) {
    if (text.startsWith(u'-') || text.startsWith(u'+')) {
        text = text.mid(1);
    }
    return !text.isEmpty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

class TFormDescriptionReader {
public:
    TFormDescriptionReader(TForm& form, const QString& sourceName)
        : FForm(form), FSourceName(sourceName) {}

    void Read(QStringView text) {
        int lineNumber = 0;
        for (QStringView rawLine : text.split(u'\n')) {
            ++lineNumber;
            FLine = lineNumber;
            const QString line = rawLine.trimmed().toString();
            if (line.isEmpty() || line.startsWith(u"//")) {
                continue;
            }
            if (FFinished) {
                Fail(QStringLiteral("text after the end of the form"));
            }
            ReadLine(line);
        }
        if (FOpen.empty() && !FFinished) {
            Fail(QStringLiteral("no form"));
        }
        if (!FFinished) {
            FLine = FOpenedAt.back();
            Fail(QStringLiteral("%1 has no end").arg(FOpen.back()->Name()));
        }
    }

private:
    void ReadLine(const QString& line) {
        if (line == u"end") {
            if (FOpen.empty()) {
                Fail(QStringLiteral("end without object"));
            }
            FOpen.pop_back();
            FOpenedAt.pop_back();
            FFinished = FOpen.empty();
            return;
        }
        if (line.startsWith(QStringLiteral("object")) && line.size() > 6 && line[6].isSpace()) {
            const QStringView declaration = QStringView(line).mid(7);
            const qsizetype colon = declaration.indexOf(u':');
            const QStringView name = declaration.left(colon).trimmed();
            const QStringView kind = declaration.mid(colon + 1).trimmed();
            if (colon > 0 && IsIdentifier(name) && IsIdentifier(kind)) {
                ReadObject(name.toString(), kind.toString());
                return;
            }
        }
        if (const qsizetype equals = line.indexOf(u'='); equals > 0) {
            const QString name = QStringView(line).left(equals).trimmed().toString();
            const QString value = QStringView(line).mid(equals + 1).trimmed().toString();
            if (!IsIdentifier(name, true) || value.isEmpty()) {
                Fail(QStringLiteral("cannot read \"%1\"").arg(line));
            }
            if (FOpen.empty()) {
                Fail(QStringLiteral("property outside an object"));
            }
            try {
                FOpen.back()->SetPublishedProperty(name, ParseValue(name, value));
            } catch (const EFormReadError&) {
                throw;
            } catch (const Exception& error) {
                Fail(error.Message());
            }
            return;
        }
        Fail(QStringLiteral("cannot read \"%1\"").arg(line));
    }

    void ReadObject(const QString& name, const QString& kind) {
        if (FOpen.empty()) {
            if (kind != FForm.ClassName()) {
                Fail(QStringLiteral("the form is of kind %1, not %2").arg(FForm.ClassName(), kind));
            }
            FForm.SetName(name);
            FOpen.push_back(&FForm);
            FOpenedAt.push_back(FLine);
            return;
        }
        if (FForm.FindComponent(name) || name == FForm.Name()) {
            Fail(QStringLiteral("a second component named %1").arg(name));
        }
        const TComponentFactory factory = FindComponentClass(kind);
        if (!factory) {
            Fail(QStringLiteral("unknown kind %1").arg(kind));
        }
        TComponent* component = factory(&FForm); // owned by the form from here on
        component->SetName(name);
        if (auto* control = dynamic_cast<TControl*>(component)) {
            auto* parent = dynamic_cast<TControl*>(FOpen.back());
            if (!parent) {
                Fail(QStringLiteral("%1 must be placed in a control").arg(name));
            }
            control->SetParent(parent);
        }
        FOpen.push_back(component);
        FOpenedAt.push_back(FLine);
    }

    TPropertyValue ParseValue(const QString& property, const QString& text) {
        if (text.startsWith(u'\'')) {
            return ParseQuotedText(text);
        }
        if (IsInteger(text)) {
            return static_cast<std::int64_t>(text.toLongLong());
        }
        if (text == u"True" || text == u"False") {
            return text == u"True";
        }
        if (!IsIdentifier(text)) {
            Fail(QStringLiteral("cannot read the value of %1").arg(property));
        }
        if (property.startsWith(u"On")) {
            if (std::optional<TPropertyValue> handler = FForm.MethodAddress(text)) {
                return *handler;
            }
            Fail(QStringLiteral("unknown handler %1").arg(text));
        }
        return TIdentifier{text};
    }

    // 'text', with a quote inside written twice.
    QString ParseQuotedText(const QString& text) const {
        QString value;
        for (qsizetype i = 1; i < text.size(); ++i) {
            if (text[i] != u'\'') {
                value += text[i];
            } else if (i + 1 < text.size() && text[i + 1] == u'\'') {
                value += u'\'';
                ++i;
            } else if (i + 1 == text.size()) {
                return value;
            } else {
                break;
            }
        }
        Fail(QStringLiteral("badly quoted text"));
    }

    [[noreturn]] void Fail(const QString& what) const {
        throw EFormReadError(QStringLiteral("%1:%2: %3").arg(FSourceName).arg(FLine).arg(what));
    }

    TForm& FForm;
    QString FSourceName;
    std::vector<TComponent*> FOpen;
    std::vector<int> FOpenedAt;
    int FLine = 0;
    bool FFinished = false;
};

} // namespace

void RegisterComponentClass(const QString& kind, TComponentFactory factory) {
    TComponentClasses& classes = ComponentClasses();
    std::lock_guard lock(classes.Mutex);
    classes.Factories.insert(kind, std::move(factory));
}

void ReadFormDescription(TForm& form, QStringView text, const QString& sourceName) {
    TFormDescriptionReader(form, sourceName).Read(text);
}
