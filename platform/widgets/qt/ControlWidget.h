// SPDX-License-Identifier: MIT
// system
#pragma once

// The Qt widget behind a control, for the Qt side of the widgets layer and for tests that drive
// a control through its widget.

#include "platform/widgets/Controls.h"

#include <QPointer>
#include <QWidget>

// The control deletes its widget; the widget's Qt parent only places it inside the window, which
// destroys its components before its own widget, so the parent never deletes one first.
struct TNativeControl {
    explicit TNativeControl(QWidget* widget) : Widget(widget) {}
    ~TNativeControl() { delete Widget.data(); }

    TNativeControl(const TNativeControl&) = delete;
    TNativeControl& operator=(const TNativeControl&) = delete;

    QPointer<QWidget> Widget;
};

inline QWidget* WidgetOf(const TControl& control) {
    return control.Native().Widget.data();
}
