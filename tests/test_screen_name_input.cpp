// SPDX-License-Identifier: MIT

#include "resolver/ScreenNameInput.h"
#include "tests/support/DoctestText.h"

#include <doctest.h>

TEST_CASE("what a person gives is read for the page it names") {
    struct TRow {
        const char* name;
        TString given;
        const char16_t* sent; // none: the address names no page, and the line says so
        const TString* line = &NoPageLineText;
    };
    const TRow rows[] = {
        // A bare name is sent exactly as typed, whatever it holds.
        {"bare name", u"durov", u"durov"},
        {"bare name keeps its spaces", u"  durov \t", u"  durov \t"},
        {"bare name with query characters", u"a&v=1#x?y %", u"a&v=1#x?y %"},
        {"bare cyrillic name", u"Дуров", u"Дуров"},
        {"empty name", u"", u""},
        {"only spaces", u"   ", u"   "},
        {"numeric forms as they are", u"id123", u"id123"},
        {"an unknown host is a name", u"vk.company/durov", u"vk.company/durov"},
        {"another site is a name", u"https://example.com/durov", u"https://example.com/durov"},
        {"a bracket that is no mention", u"[durov]", u"[durov]"},
        {"a mention of no name", u"[|x]", u"[|x]"},
        // Addresses, each scheme, sub-host and host, in any case.
        {"https", u"https://vk.com/durov", u"durov"},
        {"http and www", u"http://www.vk.com/durov", u"durov"},
        {"no scheme, vk.ru, trailing slash", u"vk.ru/apiclub/", u"apiclub"},
        {"mobile with a query", u"m.vk.com/club1?from=groups", u"club1"},
        {"vk.me", u"https://vk.me/durov", u"durov"},
        {"vkontakte.ru", u"vkontakte.ru/id1", u"id1"},
        {"any case", u"HTTPS://M.VK.COM/Durov", u"Durov"},
        {"a fragment goes", u"vk.com/durov#photos", u"durov"},
        {"further segments go", u"vk.com/durov/about", u"durov"},
        {"white space around goes", u" \u00A0\thttps://vk.com/durov\r\n", u"durov"},
        {"a percent-encoded segment", u"vk.com/du%72ov", u"durov"},
        {"the old host new.vk.com", u"https://new.vk.com/durov", u"durov"},
        {"a port", u"vk.com:443/durov", u"durov"},
        {"a final dot and a port", u"http://m.vk.com.:80/durov", u"durov"},
        {"an empty port is the scheme's", u"vk.com:/durov", u"durov"},
        {"a port that is no number is a name", u"vk.com:https/durov", u"vk.com:https/durov"},
        {"a port past 65535 is a name", u"vk.com:65536/durov", u"vk.com:65536/durov"},
        {"two final dots are a name", u"vk.com..", u"vk.com.."},
        {"new.vk.com takes no sub-host", u"m.new.vk.com/durov", u"m.new.vk.com/durov"},
        // Objects: their owner.
        {"a group's post", u"https://vk.com/wall-1_2", u"club1"},
        {"a user's photo", u"vk.com/photo1_2_3", u"id1"},
        {"a group's video", u"vk.com/video-1_2", u"club1"},
        {"a video on VK Video", u"vkvideo.ru/video-1_2", u"club1"},
        {"a clip on VK Video's mobile host", u"https://m.vkvideo.ru/clip-1_2", u"club1"},
        {"a user's video on VK Video", u"www.vkvideo.ru/video1_2?list=x", u"id1"},
        {"a post opened over a page", u"vk.com/durov?w=wall-1_2", u"club1"},
        {"a photo opened over the feed", u"vk.com/feed?z=photo5_6%2Falbum5_0", u"id5"},
        {"a board", u"vk.com/board7", u"club7"},
        {"a topic", u"vk.com/topic-7_8", u"club7"},
        {"an application's page", u"vk.com/app123_45", u"app123"},
        {"a name that begins as an object", u"vk.com/photography", u"photography"},
        {"a wall that is a name", u"vk.com/wall1abc", u"wall1abc"},
        {"a user's wall", u"vk.com/wall1", u"id1"},
        {"a group's photos", u"vk.com/photos-1", u"club1"},
        {"an object's word alone is a name", u"vk.com/page1", u"page1"},
        {"a message to a user", u"vk.com/write1", u"id1"},
        {"a message to a group", u"https://vk.com/write-1?ref=x", u"club1"},
        {"a message numbers no object", u"vk.com/write1_2", u"write1_2"},
        {"a group's wiki page", u"vk.com/pages?oid=-1&p=Rules", u"club1"},
        {"a user's wiki page", u"vk.com/pages?p=x&oid=1", u"id1"},
        {"the embedded player", u"https://vk.com/video_ext.php?oid=-1&id=2&hash=ab", u"club1"},
        {"the embedded player on VK Video", u"vkvideo.ru/video_ext.php?oid=1&id=2", u"id1"},
        // Articles: the owner before the title.
        {"an article", u"vk.com/@apiclub-some-title", u"apiclub"},
        {"a group's article", u"m.vk.com/@-1-title", u"club1"},
        {"an owner's articles", u"vk.com/@durov", u"durov"},
        {"a channel on VK Video", u"vkvideo.ru/@apiclub/all", u"apiclub"},
        // Addresses that name no page.
        {"bare host", u"vk.com", nullptr},
        {"bare host with a slash", u"https://vk.com/", nullptr},
        {"bare host with a port", u"vk.com:80", nullptr},
        {"bare host with a final dot", u"https://vk.com./", nullptr},
        {"VK Video's bare host", u"vkvideo.ru", nullptr},
        {"VK Video's section", u"https://vkvideo.ru/catalog", nullptr},
        {"a wiki page of no owner", u"vk.com/pages?oid=x1&p=y", nullptr},
        {"the embedded player of no owner", u"vk.com/video_ext.php?id=2", nullptr},
        {"an article of no owner", u"vk.com/@-title", nullptr},
        {"a group's article of no number", u"vk.com/@-1x-title", nullptr},
        {"the feed", u"vk.com/feed", nullptr},
        {"messages", u"https://vk.com/im?sel=1", nullptr},
        {"a redirect script", u"vk.com/away.php?to=https%3A%2F%2Fexample.com", nullptr},
        {"login", u"vk.com/login", nullptr},
        {"settings", u"vk.com/settings", nullptr},
        {"search", u"vk.com/search?c%5Bq%5D=x", nullptr},
        {"a short link", u"vk.cc/cAbC12", nullptr, &ShortLinkLineText},
        {"a short link with a scheme", u"HTTPS://VK.CC/cAbC12?x=1", nullptr, &ShortLinkLineText},
        {"the short links' bare host", u"https://vk.cc/", nullptr},
        {"VK ID's page", u"https://id.vk.com/account/#/security", nullptr, &VkIdLineText},
        {"VK ID's bare host", u"id.vk.com", nullptr, &VkIdLineText},
        {"a host under vk.cc is a name", u"m.vk.cc/cAbC12", u"m.vk.cc/cAbC12"},
        // Mentions.
        {"a user's mention", u"[id1|Павел Дуров]", u"id1"},
        {"a group's mention", u"[club1|ВКонтакте]", u"club1"},
        {"a public's mention", u"[public1|x]", u"public1"},
        {"a name's mention", u" [durov|Павел] ", u"durov"},
        {"a leading at", u"@durov", u"durov"},
        {"a leading at with words", u"@durov (Павел Дуров)", u"durov"},
        {"a leading star", u"*durov", u"durov"},
        {"a leading star with words", u" *id1 (Имя)", u"id1"},
        {"a star alone is a name", u"*", u"*"},
    };
    for (const TRow& row : rows) {
        SUBCASE(row.name) {
            const TScreenNameInput input = ReadScreenNameInput(row.given);
            if (row.sent == nullptr) {
                CHECK(input.NoPageLine == *row.line);
            } else {
                CHECK(input.NoPageLine.empty());
                CHECK(input.ScreenName == TString(row.sent));
            }
        }
    }
}
