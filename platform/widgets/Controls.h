// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Component.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// A component shown as a Qt widget. The component deletes its widget; the widget's Qt parent
// only places it inside the window, which destroys its components before its own widget.
class TControl : public TComponent {
public:
    ~TControl() override;

    QWidget* Widget() const { return FWidget; }
    int TabOrder() const { return FTabOrder; }

    // The control whose widget holds this one's. The widget moves there when PlaceInParent
    // is called: Qt orders the keyboard focus by the order in which widgets join a parent.
    void SetParent(TControl* parent) { FParentControl = parent; }
    void PlaceInParent();

    // "Left", "Top", "Width", "Height" (pixels at 96 dpi), "TabOrder".
    void SetPublishedProperty(const QString& name, const TPropertyValue& value) override;

protected:
    explicit TControl(TComponent* AOwner) : TComponent(AOwner) {}
    // Takes the widget over; called once, from the derived constructor.
    void AdoptWidget(QWidget* widget);

    const TKeyEvent& OnKeyDownHandler() const { return FOnKeyDown; }
    bool SetKeyDownProperty(const QString& name, const TPropertyValue& value);

private:
    QPointer<QWidget> FWidget;
    TControl* FParentControl = nullptr;
    QRect FBounds;
    int FTabOrder = -1;
    TKeyEvent FOnKeyDown;
};

// A single-line text input.
class TEdit : public TControl {
public:
    explicit TEdit(TComponent* AOwner);

    QString Text() const;
    void SetText(const QString& text);

    // "Text", "OnKeyDown", and those of TControl.
    void SetPublishedProperty(const QString& name, const TPropertyValue& value) override;

private:
    QLineEdit* FEdit;
};

// A push button.
class TButton : public TControl {
public:
    explicit TButton(TComponent* AOwner);

    // Runs OnClick, as a click with the mouse does.
    void Click();

    QString Caption() const;

    // "Caption", "OnClick", "OnKeyDown", and those of TControl.
    void SetPublishedProperty(const QString& name, const TPropertyValue& value) override;

private:
    QPushButton* FButton;
    TNotifyEvent FOnClick;
};

// The lines of a memo.
class TMemoLines {
public:
    explicit TMemoLines(QPlainTextEdit& editor) : FEditor(editor) {}

    // Appends one line at the end, even an empty one, and brings it into view.
    void Add(const QString& line);
    int Count() const;
    QString operator[](int index) const;

private:
    QPlainTextEdit& FEditor;
    // An empty editor holds one empty block: whether that is no line or one empty line.
    bool FAdded = false;
};

// Multi-line text; the program uses it read-only, as a log.
class TMemo : public TControl {
public:
    explicit TMemo(TComponent* AOwner);

    TMemoLines& Lines() { return FLines; }
    bool ReadOnly() const;

    // "ReadOnly", "ScrollBars" (ssNone, ssVertical), "WordWrap" (default True), "OnKeyDown",
    // and those of TControl.
    void SetPublishedProperty(const QString& name, const TPropertyValue& value) override;

private:
    QPlainTextEdit* FEditor;
    TMemoLines FLines;
};
