// SPDX-License-Identifier: MIT

#include "ui/AccessKeyCommand.h"

#include "platform/widgets/Form.h"
#include "platform/widgets/SecretDialog.h"
#include "resolver/AccessKey.h"
#include "resolver/AccessKeyTexts.h"

#include <string>

namespace {

// Adds a window command that opens the dialog for the VK access key, and words the outcome of each
// key operation for that dialog. ShowAccessKeyDialog reads the key's state for the text about its
// keeping and passes SaveTypedKey and RemoveGivenKey as the dialog's actions. The two actions
// share a convention: an empty string means that nothing is left to report, and other text is the
// message to show.
TString ProblemLine(TKeyProblem problem) {
    switch (problem) {
    case TKeyProblem::None:
        break;
    case TKeyProblem::Empty:
        return u"Ключ не введён.";
    case TKeyProblem::SpaceOrControl:
        return u"В ключе не может быть пробелов и управляющих символов.";
    case TKeyProblem::TooLong:
        return u"Ключ длиннее " + TextOfAscii(std::to_string(MaxAccessKeyLength)) + u" символов.";
    case TKeyProblem::NotAscii:
        return u"В ключе могут быть только латинские буквы, цифры и знаки.";
    }
    return {};
}

// The order of the checks matters. A pending removal comes before a problem with the stored key,
// and both come before the place of keeping, since the last lines would otherwise speak of a key
// that is not in use as if it were.
TString KeepingLine(const TAccessKeyState& state) {
    if (state.RemovalPending) {
        return u"Хранилище учётных данных системы ещё не подтвердило удаление ключа: ключ не "
               u"используется, удаление будет повторено.";
    }
    if (state.StoredKeyProblem != TKeyProblem::None) {
        return u"Ключ в хранилище учётных данных системы не годится и не используется: " +
               ProblemLine(state.StoredKeyProblem) + u" Введите новый ключ.";
    }
    if (state.Keeping == TKeyKeeping::Stored) {
        return state.HasKey ? u"Ключ хранится в хранилище учётных данных системы."
                            : u"Ключ будет храниться в хранилище учётных данных системы.";
    }
    return state.HasKey ? u"Хранилище учётных данных системы не отвечает: ключ хранится только "
                          u"до закрытия программы."
                        : u"Хранилище учётных данных системы не отвечает: ключ будет храниться "
                          u"только до закрытия программы.";
}

// What the store has not confirmed is said so: the dialog stays open with the line.
TString SaveTypedKey(const TSecret& typed) {
    // An unfit key is turned down before SaveAccessKey is called, so typing one leaves the present
    // key as it was.
    if (const TKeyProblem problem = ProblemOfAccessKey(typed); problem != TKeyProblem::None) {
        return ProblemLine(problem);
    }
    switch (SaveAccessKey(typed)) {
    case TKeyKeeping::Stored:
    // Keeping the key for this run only counts as a success here. KeepingLine tells the user of
    // that limit when the dialog is next opened.
    case TKeyKeeping::ThisRunOnly:
        break;
    case TKeyKeeping::NotKept:
        return u"Хранилище учётных данных системы отказало: прежний ключ не изменён.";
    // Unlike NotKept, where the former key stays, the new key is already in use here; only the
    // store's answer is lacking.
    case TKeyKeeping::NotConfirmed:
        return u"Хранилище учётных данных системы не ответило вовремя: сохранение ключа не "
               u"подтверждено. До закрытия программы используется новый ключ.";
    }
    return {};
}

TString RemoveGivenKey() {
    switch (RemoveAccessKey()) {
    case TKeyRemoval::Removed:
        break;
    case TKeyRemoval::Refused:
        return u"Хранилище учётных данных системы отказало: ключ не удалён из хранилища. Он больше "
               u"не используется, удаление будет повторено.";
    case TKeyRemoval::NotConfirmed:
        return u"Хранилище учётных данных системы не ответило вовремя: удаление ключа не "
               u"подтверждено. Он больше не используется, удаление будет повторено.";
    }
    return {};
}

} // namespace

void AddAccessKeyCommand(TForm& form) {
    // The command holds the form by reference, so it must not outlive the form.
    form.AddWindowCommand(AccessKeyMenuItem, [&form] { ShowAccessKeyDialog(form); });
}

void ShowAccessKeyDialog(TForm& form) {
    TSecretDialogTexts texts;
    texts.Caption = u"Ключ доступа VK";
    texts.Prompt = u"Ключ доступа VK: сервисный ключ из настроек вашего приложения VK или ключ "
                   u"пользователя. Без ключа VK отвечает на запросы отказом.";
    // Read anew at each opening, so the line follows earlier saves and removals.
    texts.Keeping = KeepingLine(AccessKeyState());
    texts.SaveButton = u"Сохранить";
    texts.RemoveButton = u"Удалить ключ";
    texts.CancelButton = u"Отмена";
    ShowSecretDialog(form, texts, {SaveTypedKey, RemoveGivenKey});
}
