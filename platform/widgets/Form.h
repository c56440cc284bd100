// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Component.h"
#include "platform/widgets/Controls.h"

#include <QString>
#include <QStringView>

#include <optional>

// A top-level window read from a form description. The form owns its components; its widget
// is deleted after them.
class TForm : public TControl {
public:
    ~TForm() override;

    // The class name its description must name, such as TForm1.
    virtual QString ClassName() const = 0;

    // The handler of that name, bound to this form: a TNotifyEvent or a TKeyEvent.
    virtual std::optional<TPropertyValue> MethodAddress(const QString& name) = 0;

    // Reads the description: creates its components, assigns properties in the order written
    // and binds handlers by name. Throws EFormReadError naming the form and the line.
    void ReadDescription();

    // Runs OnCreate.
    void DoCreate();

    void Show();
    void Close();
    QString Caption() const;

    // "Caption", "ClientWidth", "ClientHeight", "BorderStyle" (bsSingle, bsSizeable),
    // "Color" (clBtnFace), "Font.Name", "Font.Height" (negative: pixels), "KeyPreview" (False),
    // "PixelsPerInch" (96), "OnCreate", "OnKeyDown".
    void SetPublishedProperty(const QString& name, const TPropertyValue& value) override;

protected:
    explicit TForm(TComponent* AOwner);

    // The text of the description and the file name it came from.
    virtual QStringView Description() const = 0;
    virtual QString DescriptionName() const = 0;

    // After reading: the form binds its fields to the components read. Throws Exception when
    // one is missing.
    virtual void Loaded();

    // The component of that name and kind; throws EFormReadError otherwise.
    template <class T> T* FindComponentAs(const QString& name) const {
        T* found = dynamic_cast<T*>(FindComponent(name));
        if (!found) {
            MissingComponent(name);
        }
        return found;
    }

private:
    [[noreturn]] void MissingComponent(const QString& name) const;
    void PlaceControlsInTabOrder();

    QWidget* FFormWidget;
    int FClientWidth = 0;
    int FClientHeight = 0;
    bool FFixedSize = false;
    TNotifyEvent FOnCreate;
};
