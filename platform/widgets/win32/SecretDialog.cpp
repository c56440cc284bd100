// SPDX-License-Identifier: MIT
// system

#include "platform/widgets/SecretDialog.h"

#include "platform/widgets/Form.h"
#include "platform/widgets/win32/ControlWindow.h"
#include "platform/widgets/win32/SecretDialog.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A dialog template built in memory: the program carries no resource script for one dialog.
// Positions are dialog units of the template's font, which Windows scales to the system's dpi.
class TDialogTemplate {
public:
    TDialogTemplate(DWORD style, short width, short height, int items) {
        Add32(style);
        Add32(0); // extended style
        Add16(static_cast<std::uint16_t>(items));
        Add16(0);
        Add16(0);
        Add16(static_cast<std::uint16_t>(width));
        Add16(static_cast<std::uint16_t>(height));
        Add16(0);     // no menu
        Add16(0);     // the dialog class
        AddText(L""); // the caption, set when the dialog opens
        Add16(8);     // DS_SETFONT: 8 points of the system's dialog face
        AddText(L"MS Shell Dlg");
    }

    // classAtom: 0x80 button, 0x81 edit, 0x82 static.
    void AddItem(DWORD style, short x, short y, short width, short height, int id,
                 std::uint16_t classAtom) {
        while (FBytes.size() % 4 != 0) {
            FBytes.push_back(0);
        }
        Add32(style | WS_CHILD | WS_VISIBLE);
        Add32(0);
        for (const short value : {x, y, width, height}) {
            Add16(static_cast<std::uint16_t>(value));
        }
        Add16(static_cast<std::uint16_t>(id));
        Add16(0xFFFF);
        Add16(classAtom);
        AddText(L""); // texts are set when the dialog opens
        Add16(0);     // no creation data
    }

    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(FBytes.data()); }

private:
    void Add16(std::uint16_t value) {
        FBytes.push_back(static_cast<unsigned char>(value & 0xFF));
        FBytes.push_back(static_cast<unsigned char>(value >> 8));
    }
    void Add32(DWORD value) {
        Add16(static_cast<std::uint16_t>(value & 0xFFFF));
        Add16(static_cast<std::uint16_t>(value >> 16));
    }
    void AddText(const wchar_t* text) {
        do {
            Add16(static_cast<std::uint16_t>(*text));
        } while (*text++ != 0);
    }

    // Word-aligned by construction, as the template's words and items must be: the vector's
    // storage comes from operator new.
    std::vector<unsigned char> FBytes;
};

struct TDialogState {
    const TSecretDialogTexts& Texts;
    const TSecretDialogActions& Actions;
    TSecretDialogResult Result = TSecretDialogResult::Cancelled;
};

// The field's text as UTF-8, read through a secret's memory of its own.
TSecret FieldText(HWND dialog) {
    const HWND field = GetDlgItem(dialog, SecretFieldId);
    const int length = GetWindowTextLengthW(field);
    TSecret wide = TSecret::OfSize((static_cast<std::size_t>(length) + 1) * sizeof(wchar_t));
    auto* text = reinterpret_cast<wchar_t*>(wide.Bytes());
    const int read = GetWindowTextW(field, text, length + 1);
    return SecretOfText(
        TStringView(reinterpret_cast<const char16_t*>(text), static_cast<std::size_t>(read)));
}

// The edit control keeps its text in a buffer of its own, which text of the same length is written
// over in place; the field is emptied then, so that the secret does not go with the window.
void WipeField(HWND dialog) {
    const HWND field = GetDlgItem(dialog, SecretFieldId);
    if (const int length = GetWindowTextLengthW(field); length > 0) {
        SetWindowTextW(field, std::wstring(static_cast<std::size_t>(length), L'*').c_str());
    }
    SetWindowTextW(field, L"");
}

void Finish(HWND dialog, TDialogState& state, const TString& problem, TSecretDialogResult done) {
    if (problem.empty()) {
        state.Result = done;
        WipeField(dialog);
        EndDialog(dialog, 1);
        return;
    }
    SetDlgItemTextW(dialog, SecretMessageId, WideOf(problem));
    const HWND field = GetDlgItem(dialog, SecretFieldId);
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
}

INT_PTR CALLBACK DialogProcedure(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        auto* state = reinterpret_cast<TDialogState*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        SetWindowTextW(dialog, WideOf(state->Texts.Caption));
        SetDlgItemTextW(dialog, SecretPromptId, WideOf(state->Texts.Prompt));
        SetDlgItemTextW(dialog, SecretKeepingId, WideOf(state->Texts.Keeping));
        SetDlgItemTextW(dialog, SecretSaveId, WideOf(state->Texts.SaveButton));
        SetDlgItemTextW(dialog, SecretRemoveId, WideOf(state->Texts.RemoveButton));
        SetDlgItemTextW(dialog, SecretCancelId, WideOf(state->Texts.CancelButton));
        SetFocus(GetDlgItem(dialog, SecretFieldId));
        return FALSE; // the focus is set
    }
    auto* state = reinterpret_cast<TDialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (msg != WM_COMMAND || state == nullptr || HIWORD(wParam) != BN_CLICKED) {
        return FALSE;
    }
    switch (LOWORD(wParam)) {
    case SecretSaveId:
        RunGuarded([&] {
            const TString problem = state->Actions.Save(FieldText(dialog));
            Finish(dialog, *state, problem, TSecretDialogResult::Saved);
        });
        return TRUE;
    case SecretRemoveId:
        RunGuarded(
            [&] { Finish(dialog, *state, state->Actions.Remove(), TSecretDialogResult::Removed); });
        return TRUE;
    case SecretCancelId:
        WipeField(dialog);
        EndDialog(dialog, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

TSecretDialogResult ShowSecretDialog(TForm& owner, const TSecretDialogTexts& texts,
                                     const TSecretDialogActions& actions) {
    constexpr DWORD staticStyle = SS_LEFT | SS_NOPREFIX;
    TDialogTemplate dialog(
        DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU, 230, 116, 7);
    dialog.AddItem(staticStyle, 7, 7, 216, 26, SecretPromptId, 0x82);
    dialog.AddItem(ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 35, 216, 14,
                   SecretFieldId, 0x81);
    dialog.AddItem(staticStyle, 7, 53, 216, 18, SecretKeepingId, 0x82);
    dialog.AddItem(staticStyle, 7, 73, 216, 18, SecretMessageId, 0x82);
    dialog.AddItem(BS_DEFPUSHBUTTON | WS_TABSTOP, 53, 95, 54, 14, SecretSaveId, 0x80);
    dialog.AddItem(BS_PUSHBUTTON | WS_TABSTOP, 111, 95, 58, 14, SecretRemoveId, 0x80);
    dialog.AddItem(BS_PUSHBUTTON | WS_TABSTOP, 173, 95, 50, 14, SecretCancelId, 0x80);
    TDialogState state{texts, actions};
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog.Get(), owner.Native().Handle,
                            DialogProcedure, reinterpret_cast<LPARAM>(&state));
    return state.Result;
}
