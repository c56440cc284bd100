// SPDX-License-Identifier: MIT
// system
#pragma once

// What a screen reader learns of a control beyond what Windows' own accessible objects say:
// oleacc's annotations, and the events of text the program appends.

#include "platform/core/Text.h"
#include "platform/core/WindowsApi.h"

// Annotates the window's client object with a name and a description (either empty: Windows'
// own stands) and, for a live region, with a polite live setting. Where the system keeps no
// annotations (Wine's oleacc refuses them all) nothing changes.
void AnnotateAccessibleObject(HWND window, const TString& name, const TString& description,
                              bool liveRegion);
// Before the window goes: an annotation is not dropped with it.
void ClearAccessibleAnnotations(HWND window);
// Text was appended to an EDIT that is a live region: its value changed, and what came is read.
void AnnounceAppendedText(HWND window);
