// SPDX-License-Identifier: MIT

#include "resolver/ScreenNameInput.h"
#include "tests/support/DoctestText.h"
#include "ui/ResultTable.h"

#include <doctest.h>

namespace {

TLookupResult outcome(const TString& given, TLookupOutcome kind) {
    TLookupResult result;
    result.Given = given;
    result.Outcome = kind;
    return result;
}

TLookupResult page(const TString& given, const TString& type, const TString& id) {
    TLookupResult result = outcome(given, TLookupOutcome::Page);
    result.Type = type;
    result.Id = id;
    return result;
}

TLookupResult refusal(const TString& given, const TString& code, const TString& message) {
    TLookupResult result = outcome(given, TLookupOutcome::ApiError);
    result.ErrorCode = code;
    result.ErrorMessage = message;
    return result;
}

TLookupResult noRequest(const TString& given, const TString& line) {
    TLookupResult result = outcome(given, TLookupOutcome::NoRequest);
    result.NoRequestLine = line;
    return result;
}

} // namespace

TEST_CASE("the lookups become a table of three columns") {
    CHECK(ResultTable({page(u"durov", u"user", u"1"), page(u"vk.com/club1", u"group", u"1"),
                       outcome(u"lost", TLookupOutcome::FailedLoad),
                       outcome(u"nobody", TLookupOutcome::Nobody),
                       refusal(u"a\"b\ttab", u"6", u"Too many requests per second"),
                       outcome(u"page", TLookupOutcome::UnknownType),
                       noRequest(u"vk.com/feed", NoPageLineText)}) ==
          u"Запрос\tТип\tid\r\n"
          u"durov\tпользователь\t1\r\n"
          u"vk.com/club1\tгруппа\t1\r\n"
          u"nobody\t\tне существует\r\n"
          u"a\"b tab\t\tОшибка API 6: Too many requests per second\r\n"
          u"page\t\t\r\n"
          u"vk.com/feed\t\tАдрес не ведёт на страницу пользователя, группы или приложения\r\n");
    CHECK(ResultTable({}) == u"Запрос\tТип\tid\r\n");
}
