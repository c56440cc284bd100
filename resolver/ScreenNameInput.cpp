// SPDX-License-Identifier: MIT

#include "resolver/ScreenNameInput.h"

#include "resolver/VkHost.h"

#include <array>
#include <optional>

namespace {

bool IsInputSpace(char16_t unit) {
    // A byte order mark and a zero-width space come along with text copied from web pages.
    return IsSpace(unit) || unit == 0xFEFF || unit == 0x200B;
}

// Whether the text is the word, which is in lower case, in any case.
bool IsWordInAnyCase(TStringView text, TStringView word) {
    if (text.size() != word.size()) {
        return false;
    }
    for (std::size_t at = 0; at < word.size(); ++at) {
        if (LowerAscii(text[at]) != word[at]) {
            return false;
        }
    }
    return true;
}

bool IsDigit(char16_t unit) {
    return unit >= u'0' && unit <= u'9';
}

// The characters VK allows in a screen name, and the numbers of its numeric forms.
bool IsNameUnit(char16_t unit) {
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || IsDigit(unit) ||
           unit == u'_' || unit == u'.';
}

// A path segment or a query value as the browser would show it; an escape that is no escape
// stays as written.
TString PercentDecoded(TStringView text) {
    std::string bytes;
    TString plain;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == u'%' && at + 2 < text.size() && HexValue(text[at + 1]) >= 0 &&
            HexValue(text[at + 2]) >= 0) {
            bytes += static_cast<char>(HexValue(text[at + 1]) * 16 + HexValue(text[at + 2]));
            at += 2;
            continue;
        }
        if (!bytes.empty()) {
            plain += TextOfUtf8(bytes);
            bytes.clear();
        }
        plain += text[at];
    }
    return plain + TextOfUtf8(bytes);
}

std::size_t LeadingDigits(TStringView text) {
    std::size_t digits = 0;
    while (digits < text.size() && IsDigit(text[digits])) {
        ++digits;
    }
    return digits;
}

struct TOwner {
    TString Page;
    TStringView Rest; // what follows the owner's number
};

// An owner's number at the start of the text as VK's addresses write it: "-1" the group 1, "1"
// the user 1.
std::optional<TOwner> LeadingOwner(TStringView text) {
    const bool group = !text.empty() && text[0] == u'-';
    const TStringView number = text.substr(group ? 1 : 0);
    const std::size_t digits = LeadingDigits(number);
    if (digits == 0) {
        return std::nullopt;
    }
    return TOwner{TString(group ? u"club" : u"id") + TString(number.substr(0, digits)),
                  number.substr(digits)};
}

// The page that owns an object VK's addresses name: "wall-1_2" is the group 1's, "photo1_2" the
// user 1's. An object's own number follows its owner's after "_"; an owner's section ("wall1",
// "photos-1") and its messages ("write-1") have none. A board and an application are named by
// their own number.
std::optional<TString> OwnerOfObject(TStringView object) {
    enum class TObjectNumber { Optional, Needed, None };
    struct TKind {
        TStringView Prefix;
        TObjectNumber Number;
    };
    using enum TObjectNumber;
    static constexpr std::array<TKind, 25> OwnedKinds = {{
        {u"wall", Optional},   {u"photos", Optional}, {u"photo", Needed},   {u"albums", Optional},
        {u"album", Needed},    {u"videos", Optional}, {u"video", Needed},   {u"audios", Optional},
        {u"audio", Needed},    {u"clips", Optional},  {u"clip", Needed},    {u"topic", Needed},
        {u"docs", Optional},   {u"doc", Needed},      {u"notes", Optional}, {u"note", Needed},
        {u"market", Optional}, {u"product", Needed},  {u"poll", Needed},    {u"story", Needed},
        {u"page", Needed},     {u"podcast", Needed},  {u"article", Needed}, {u"wiki", Needed},
        {u"write", None},
    }};
    for (const TKind& kind : OwnedKinds) {
        if (!object.starts_with(kind.Prefix)) {
            continue;
        }
        const std::optional<TOwner> owner = LeadingOwner(object.substr(kind.Prefix.size()));
        if (!owner) {
            continue;
        }
        const bool ended = owner->Rest.empty();
        const bool numbered = !ended && owner->Rest[0] == u'_';
        if ((ended && kind.Number != Needed) || (numbered && kind.Number != None)) {
            return owner->Page;
        }
    }
    for (const TStringView kind : {TStringView(u"board"), TStringView(u"app")}) {
        if (!object.starts_with(kind)) {
            continue;
        }
        const TStringView number = object.substr(kind.size());
        const std::size_t digits = LeadingDigits(number);
        if (digits > 0 && (digits == number.size() || number[digits] == u'_')) {
            return TString(kind == u"board" ? u"club" : u"app") + TString(number.substr(0, digits));
        }
    }
    return std::nullopt;
}

// An article's address, "@apiclub-some-title" or "@-1-title", names its owner before its title;
// "@durov" alone is the owner's articles. A screen name holds no "-".
TScreenNameInput FromArticle(TStringView segment) {
    const TStringView article = segment.substr(1);
    if (article.starts_with(u'-')) {
        const std::optional<TOwner> owner = LeadingOwner(article);
        if (owner && (owner->Rest.empty() || owner->Rest[0] == u'-')) {
            return {owner->Page, {}};
        }
        return {{}, NoPageLineText};
    }
    const TStringView name = article.substr(0, article.find(u'-'));
    if (name.empty()) {
        return {{}, NoPageLineText};
    }
    return {TString(name), {}};
}

// VK's own sections and scripts: an address of one of them is no page of a user or a group.
bool IsSection(TStringView segment) {
    static constexpr std::array<TStringView, 44> Sections = {
        u"feed",     u"im",       u"login",  u"settings",  u"search", u"friends",       u"groups",
        u"messages", u"mail",     u"audio",  u"audios",    u"video",  u"videos",        u"music",
        u"apps",     u"games",    u"docs",   u"bookmarks", u"fave",   u"notifications", u"edit",
        u"support",  u"help",     u"dev",    u"about",     u"terms",  u"privacy",       u"blog",
        u"jobs",     u"ads",      u"join",   u"restore",   u"gifts",  u"services",      u"market",
        u"clips",    u"stickers", u"verify", u"photos",    u"albums", u"discover",      u"call",
        u"chat",     u"pay"};
    if (segment.size() > 4 && segment.substr(segment.size() - 4) == u".php") {
        return true;
    }
    for (const TStringView section : Sections) {
        if (IsWordInAnyCase(segment, section)) {
            return true;
        }
    }
    return false;
}

// The value of a query parameter, decoded; empty when absent.
TString QueryValue(TStringView query, TStringView name) {
    while (!query.empty()) {
        const std::size_t end = query.find(u'&');
        const TStringView pair = query.substr(0, end);
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name &&
            pair[name.size()] == u'=') {
            return PercentDecoded(pair.substr(name.size() + 1));
        }
        if (end == TStringView::npos) {
            break;
        }
        query.remove_prefix(end + 1);
    }
    return {};
}

TScreenNameInput FromAddress(const TVkAddress& address) {
    if (address.Site == TVkSite::VkId) {
        return {{}, VkIdLineText};
    }
    const std::size_t fragmentAt = address.AfterHost.find(u'#');
    const TStringView beforeFragment = address.AfterHost.substr(0, fragmentAt);
    const std::size_t queryAt = beforeFragment.find(u'?');
    TStringView path = beforeFragment.substr(0, queryAt);
    const TStringView query =
        queryAt == TStringView::npos ? TStringView() : beforeFragment.substr(queryAt + 1);
    while (!path.empty() && path[0] == u'/') {
        path.remove_prefix(1);
    }
    if (address.Site == TVkSite::ShortLink) {
        return {{}, path.empty() ? NoPageLineText : ShortLinkLineText};
    }
    const TString segment = PercentDecoded(path.substr(0, path.find(u'/')));

    // An object opened over a page or a feed (?w=wall-1_2, ?z=photo1_2_3) is what the address
    // shows, and its owner the page it names.
    for (const TStringView parameter : {TStringView(u"w"), TStringView(u"z")}) {
        if (const std::optional<TString> owner = OwnerOfObject(QueryValue(query, parameter))) {
            return {*owner, {}};
        }
    }
    if (const std::optional<TString> owner = OwnerOfObject(segment)) {
        return {*owner, {}};
    }
    // A wiki page and the embedded player name their owner in the query.
    for (const TStringView script : {TStringView(u"pages"), TStringView(u"video_ext.php")}) {
        if (IsWordInAnyCase(segment, script)) {
            const TString ownerId = QueryValue(query, u"oid");
            const std::optional<TOwner> owner = LeadingOwner(ownerId);
            if (owner && owner->Rest.empty()) {
                return {owner->Page, {}};
            }
            return {{}, NoPageLineText};
        }
    }
    if (segment.starts_with(u'@')) {
        return FromArticle(segment);
    }
    // VK Video's own sections are many and change; it names no page by a name alone.
    if (segment.empty() || IsSection(segment) || address.Site == TVkSite::Video) {
        return {{}, NoPageLineText};
    }
    return {segment, {}};
}

// "[id1|Павел Дуров]", "[club1|ВКонтакте]", "[durov|…]": the part before the bar.
std::optional<TString> FromMention(TStringView text) {
    if (text.size() < 3 || text.front() != u'[' || text.back() != u']') {
        return std::nullopt;
    }
    const std::size_t bar = text.find(u'|');
    if (bar == TStringView::npos || bar == 1) {
        return std::nullopt;
    }
    const TStringView name = text.substr(1, bar - 1);
    for (const char16_t unit : name) {
        if (!IsNameUnit(unit)) {
            return std::nullopt;
        }
    }
    return TString(name);
}

} // namespace

TString TrimmedInput(TStringView text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsInputSpace(text[first])) {
        ++first;
    }
    while (last > first && IsInputSpace(text[last - 1])) {
        --last;
    }
    return TString(text.substr(first, last - first));
}

TScreenNameInput ReadScreenNameInput(const TString& given) {
    const TString trimmed = TrimmedInput(given);
    if (const std::optional<TVkAddress> address = ReadVkAddress(trimmed)) {
        return FromAddress(*address);
    }
    if (const std::optional<TString> mentioned = FromMention(trimmed)) {
        return {*mentioned, {}};
    }
    // VK marks a mention with "@" or "*"; as a post shows it, "@durov (Павел Дуров)", the name
    // comes before its words.
    if (trimmed.size() > 1 && (trimmed[0] == u'@' || trimmed[0] == u'*')) {
        TStringView name = TStringView(trimmed).substr(1);
        std::size_t length = 0;
        while (length < name.size() && IsNameUnit(name[length])) {
            ++length;
        }
        if (length > 0 && length < name.size() &&
            TrimmedInput(name.substr(length)).front() == u'(' && name.back() == u')') {
            name = name.substr(0, length);
        }
        return {TString(name), {}};
    }
    return {given, {}};
}
