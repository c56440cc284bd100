// SPDX-License-Identifier: MIT
#pragma once

#include "platform/core/Component.h"
#include "platform/core/Text.h"

#include <functional>

class TForm;

// Creates a component of one kind with its owner.
using TComponentFactory = std::function<TComponent*(TComponent* owner)>;

// Makes a kind known to the form reader by its class name. TEdit, TButton and TMemo are known
// from the start.
void RegisterComponentClass(const TString& kind, TComponentFactory factory);

template <class T> bool RegisterComponentClass(const TString& kind) {
    RegisterComponentClass(kind, [](TComponent* owner) -> TComponent* { return new T(owner); });
    return true;
}

// Reads a form description into form. The format, one item a line:
//
//   object Form1: TForm1          a component: its name and kind; the outermost is the form
//     Caption = 'Quorbel'         a property: 'text' (a quote doubled inside), an integer,
//     Enabled = False             True or False, an identifier, or for On... a handler name
//     OnCreate = FormCreate
//   end                           closes the innermost object
//
// Blank lines and lines starting with // are skipped. Properties are assigned in the order
// written. Anything unknown fails with EFormReadError "<source>:<line>: <what>".
void ReadFormDescription(TForm& form, TStringView text, const TString& sourceName);
