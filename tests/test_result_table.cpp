// SPDX-License-Identifier: MIT

#include "tests/support/DoctestText.h"
#include "ui/ResultTable.h"

#include <doctest.h>

TEST_CASE("the log's lookups become a table of three columns") {
    const TString log = u"Запрос - \"durov\"\r\n"
                        u"Тип: пользователь | id: 1\r\n"
                        u"Запрос - \"vk.com/club1\"\r\n"
                        u"Тип: группа | id: 1\r\n"
                        u"\r\n" // a failed lookup
                        u"Запрос - \"nobody\"\r\n"
                        u"Пользователя/группы не существует\r\n"
                        u"Запрос - \"a\"b\ttab\"\r\n"
                        u"Ошибка API 5: User authorization failed\r\n"
                        u"Запрос - \"page\"\r\n" // an unknown type: the first line alone
                        u"Запрос - \"vk.com/feed\"\n"
                        u"Адрес не ведёт на страницу пользователя, группы или приложения\n"
                        u"Список остановлен. Не определено строк: 3";
    CHECK(ResultTable(LogLines(log)) ==
          u"Запрос\tТип\tid\r\n"
          u"durov\tпользователь\t1\r\n"
          u"vk.com/club1\tгруппа\t1\r\n"
          u"nobody\t\tне существует\r\n"
          u"a\"b tab\t\tОшибка API 5: User authorization failed\r\n"
          u"page\t\t\r\n"
          u"vk.com/feed\t\tАдрес не ведёт на страницу пользователя, группы или приложения\r\n");
    CHECK(ResultTable({}) == u"Запрос\tТип\tid\r\n");
}
