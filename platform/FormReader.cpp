/*
 * Builds a form's components from a text description, one trimmed line at a time. A stack of open
 * components drives the reading: an object line pushes, an end line pops, and a property line goes
 * to the component on top. The first object line stands for the form the caller passes in; later
 * ones create components through a shared table of factories, looked up by kind. A fault found in
 * the text is thrown as EFormReadError with the source name and line, and the components made
 * until then stay with the form.
 */
#include "platform/FormReader.h"

#include "platform/Controls.h"
#include "platform/Exceptions.h"
#include "platform/Form.h"

#include <QHash>
#include <QRegularExpression>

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
    // Built on the first call, so a registration made during static initialization already finds
    // the table and its built-in kinds.
    static TComponentClasses classes;
    return classes;
}

TComponentFactory FindComponentClass(const QString& kind) {
    TComponentClasses& classes = ComponentClasses();
    std::lock_guard lock(classes.Mutex);
    // Hands out a copy, so the factory runs after the lock is released. An unknown kind gives an
    // empty factory, which ReadObject tests for.
    return classes.Factories.value(kind);
}

const QRegularExpression
    objectLine(QStringLiteral(R"(^object\s+([A-Za-z_]\w*)\s*:\s*([A-Za-z_]\w*)$)"));
// The name cannot hold an equals sign, so the first one splits the line: Caption = 'a = b' gives
// Caption and 'a = b'.
const QRegularExpression propertyLine(QStringLiteral(R"(^([A-Za-z_][\w.]*)\s*=\s*(.+)$)"));
// At most 18 digits, so the conversion to 64 bits cannot overflow; a longer number is refused as
// unreadable.
const QRegularExpression integerValue(QStringLiteral(R"(^[-+]?\d{1,18}$)"));
const QRegularExpression identifierValue(QStringLiteral(R"(^[A-Za-z_]\w*$)"));

class TReader {
public:
    TReader(TForm& form, const QString& sourceName) : FForm(form), FSourceName(sourceName) {}

    void Read(QStringView text) {
        int lineNumber = 0;
        for (QStringView rawLine : text.split(u'\n')) {
            ++lineNumber;
            FLine = lineNumber;
            // Trimming removes the indentation and also the carriage return that a CRLF text
            // leaves after the split.
            const QString line = rawLine.trimmed().toString();
            if (line.isEmpty() || line.startsWith(u"//")) {
                continue;
            }
            if (FFinished) {
                Fail(QStringLiteral("text after the end of the form"));
            }
            ReadLine(line);
        }
        // This check comes first because the next one takes the back of FOpenedAt, which must not
        // be empty.
        if (FOpen.empty() && !FFinished) {
            Fail(QStringLiteral("no form"));
        }
        if (!FFinished) {
            // Reports the line where the innermost open object began, which helps more than the
            // last line of the text.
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
        if (const QRegularExpressionMatch match = objectLine.match(line); match.hasMatch()) {
            ReadObject(match.captured(1), match.captured(2));
            return;
        }
        if (const QRegularExpressionMatch match = propertyLine.match(line); match.hasMatch()) {
            if (FOpen.empty()) {
                Fail(QStringLiteral("property outside an object"));
            }
            const QString name = match.captured(1);
            try {
                FOpen.back()->SetPublishedProperty(name, ParseValue(name, match.captured(2)));
            } catch (const EFormReadError&) {
                // Already carries its position from ParseValue; passing it to Fail would put the
                // source and line in front twice.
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
        // Names are unique across the whole form, however deep the nesting, because the form owns
        // each component created here.
        if (FForm.FindComponent(name) || name == FForm.Name()) {
            Fail(QStringLiteral("a second component named %1").arg(name));
        }
        const TComponentFactory factory = FindComponentClass(kind);
        if (!factory) {
            Fail(QStringLiteral("unknown kind %1").arg(kind));
        }
        TComponent* component = factory(&FForm); // owned by the form from here on
        component->SetName(name);
        // Ownership and placement differ: the form owns the component, while a control's parent is
        // the enclosing object. Other components get no parent and may stand inside any object.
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
        if (integerValue.match(text).hasMatch()) {
            return static_cast<std::int64_t>(text.toLongLong());
        }
        // Tested before the identifier pattern, which these two words would match as well.
        if (text == u"True" || text == u"False") {
            return text == u"True";
        }
        if (!identifierValue.match(text).hasMatch()) {
            Fail(QStringLiteral("cannot read the value of %1").arg(property));
        }
        // An identifier given to such a property names a handler, looked up on the form even when
        // the property belongs to a nested component.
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
        // Starts after the opening quote. 'It''s' gives It's, and two quotes alone give an empty
        // text; a single quote is accepted only as the last character.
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
    // Open objects from the form outwards in, not owned here. FOpenedAt runs parallel to it, so
    // both are pushed and popped together.
    std::vector<TComponent*> FOpen;
    std::vector<int> FOpenedAt;
    int FLine = 0;
    bool FFinished = false;
};

} // namespace

void RegisterComponentClass(const QString& kind, TComponentFactory factory) {
    TComponentClasses& classes = ComponentClasses();
    std::lock_guard lock(classes.Mutex);
    // Replaces an earlier factory of the same kind, the built-in ones included.
    classes.Factories.insert(kind, std::move(factory));
}

void ReadFormDescription(TForm& form, QStringView text, const QString& sourceName) {
    TReader(form, sourceName).Read(text);
}
