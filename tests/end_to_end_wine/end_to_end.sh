#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# End to end under Wine: the Windows program on a private X server, typed into with real
# X keys under the us, ru and de layouts and clicked with the mouse, lists pasted into it from the
# X clipboard, its log read back from the window itself (Ctrl+A, Ctrl+C, the X clipboard).
#   end_to_end.sh PROGRAM TEST_BUILD
# TEST_BUILD is the program with its lookups routed to a loopback stand-in for VK's API
# (api_server.py), so that the log shows real result lines; PROGRAM itself, with no network
# here, shows one empty line per lookup. Both are also started at 144 dpi.
set -euo pipefail

program=$1
test_build=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../wine/environment.sh"
build_dir=$(quorbel_build_dir_of "$program")
quorbel_wine_of "$build_dir"
quorbel_where_wine_runs "$0" "$@"
scratch=$(mktemp -d)
failures=0
server=
runner=

cleanup() {
    [[ -n $runner ]] && kill "$runner" 2>/dev/null
    [[ -n $server ]] && kill "$server" 2>/dev/null
    [[ -n ${xvfb:-} ]] && kill "$xvfb" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

quorbel_private_display "$scratch"
setxkbmap us

# start EXE: runs it under Wine in the background and waits for its window.
start() {
    QUORBEL_KEEP_DISPLAY=1 "$here/../wine/run.sh" "$1" &
    runner=$!
    if ! window=$(quorbel_wait_for_window); then
        fail "no window named Quorbel for $1"
        return 1
    fi
    xdotool windowfocus --sync "$window"
    sleep 0.5
}

# close: Alt+F4, as a user closes the window; the program must end by itself, within 20 s.
close() {
    xdotool windowfocus --sync "$window" key alt+F4
    local status=0
    for _ in $(seq 40); do
        kill -0 "$runner" 2>/dev/null || break
        sleep 0.5
    done
    if kill -0 "$runner" 2>/dev/null; then
        fail "the program did not end when its window was closed"
        kill "$runner"
    fi
    wait "$runner" || status=$?
    runner=
    ((status == 0)) || fail "the program ended with status $status"
}

# click X Y: a click into the window's client area, at a position designed at 96 dpi.
click() {
    local scale=${QUORBEL_WINE_DPI:-96}
    xdotool mousemove --window "$window" $(($1 * scale / 96)) $(($2 * scale / 96)) click 1
    sleep 0.2
}
clickEdit() { click 160 42; }
clickLog() { click 200 116; }

# copy: puts into $clipboard what Ctrl+A, Ctrl+C in the focused control puts on the clipboard, or
# "<none>" if nothing. A variable, not output: $(...) would drop the log's trailing line breaks.
copy() {
    # xclip keeps the selection from a process of its own, which must not hold the caller's output.
    printf '<none>' | xclip -selection clipboard -i >/dev/null 2>&1
    xdotool key ctrl+a ctrl+c
    sleep 0.3
    clipboard=$(timeout 5 xclip -selection clipboard -o 2>/dev/null || true; printf .)
    clipboard=${clipboard%.}
}

# logWhen EXPECTED: puts the log's text into $clipboard, once it holds what is expected or after
# 15 s.
logWhen() {
    for _ in $(seq 30); do
        clickLog
        copy
        [[ $clipboard == "$1" ]] && break
        sleep 0.5
    done
}

# paste TEXT: puts TEXT on the clipboard, as a person copies a list, and pastes it into the input
# line with KEYS (ctrl+v by default).
paste() {
    printf '%s' "$1" | xclip -selection clipboard -i >/dev/null 2>&1
    clickEdit
    xdotool key "${2:-ctrl+v}"
}
windowName() { xdotool getwindowname "$window" 2>/dev/null || true; }
noPage='Адрес не ведёт на страницу пользователя, группы или приложения'

# Real result lines from the loopback stand-in, typed under three layouts, and VK's refusal of a
# lookup without a key as VK answers today.
python3 "$here/api_server.py" "$scratch" &
server=$!
for _ in $(seq 100); do
    [[ -s $scratch/PORT ]] && break
    sleep 0.1
done
export QUORBEL_TEST_API_PORT=$(cat "$scratch/PORT")
QUORBEL_TEST_API_CA=$(cat "$scratch/ca.pem")
export QUORBEL_TEST_API_CA

if start "$test_build"; then
    cases=(
        'us|durov|Тип: пользователь | id: 1'
        'ru|клуб|Тип: группа | id: 42'
        'de|straße|Пользователя/группы не существует'
        'us|vk_today|Ошибка API 5: User authorization failed: no access_token passed. — укажите ключ доступа VK: «Ключ доступа VK…» в меню окна'
    )
    log=
    for row in "${cases[@]}"; do
        layout=${row%%|*}
        rest=${row#*|}
        name=${rest%%|*}
        result=${rest#*|}
        setxkbmap "$layout"
        sleep 1
        clickEdit
        xdotool type --delay 40 "$name"
        # Ctrl+A and Ctrl+C as keys of the keyboard: a layout without the letters has xdotool
        # map them onto a spare key for the moment, which Wine may see too late.
        setxkbmap us
        sleep 0.5
        copy
        [[ $clipboard == "$name" ]] || fail "$layout: the input line holds '$clipboard', not '$name'"
        xdotool key Return
        log+=${log:+$'\n'}"Запрос - \"$name\""$'\n'"$result"
        logWhen "$log"
        [[ $clipboard == "$log" ]] || fail "$layout: the log reads '$clipboard', not '$log'"
        clickEdit
        copy
        [[ $clipboard == '<none>' ]] || fail "$layout: the input line still holds '$clipboard'"
    done
    setxkbmap us
    requests=$(cat "$scratch/requests.log" 2>/dev/null || true)
    expectedRequests='GET /method/utils.resolveScreenName.xml?screen_name=durov&v=5.18 HTTP/1.1
GET /method/utils.resolveScreenName.xml?screen_name=%D0%BA%D0%BB%D1%83%D0%B1&v=5.18 HTTP/1.1
GET /method/utils.resolveScreenName.xml?screen_name=stra%C3%9Fe&v=5.18 HTTP/1.1
GET /method/utils.resolveScreenName.xml?screen_name=vk_today&v=5.18 HTTP/1.1'
    [[ $requests == "$expectedRequests" ]] || fail "the server saw: $requests"
    # A pasted list: addresses, a mention, an unknown name and a blank line, each line one
    # lookup as typed ones are; then Escape while a list of slow ones is half done.
    : >"$scratch/requests.log"
    paste $' https://vk.com/durov?from=x\r\n[durov|Павел Дуров]\r\n\r\nnobody\r\nvk.com/feed\r\n' shift+Insert
    log+=$'\nЗапрос - "https://vk.com/durov?from=x"\nТип: пользователь | id: 1'
    log+=$'\nЗапрос - "[durov|Павел Дуров]"\nТип: пользователь | id: 1'
    log+=$'\nЗапрос - "nobody"\nПользователя/группы не существует'
    log+=$'\nЗапрос - "vk.com/feed"\n'"$noPage"
    logWhen "$log"
    [[ $clipboard == "$log" ]] || fail "after a pasted list the log reads '$clipboard', not '$log'"
    [[ $(grep -c . "$scratch/requests.log") == 3 ]] ||
        fail "a pasted list sent: $(cat "$scratch/requests.log")"
    paste $'slow\nslow\nslow\nslow\n'
    for _ in $(seq 40); do
        [[ $(windowName) == 'Quorbel — 0 из 4' ]] && break
        sleep 0.1
    done
    [[ $(windowName) == 'Quorbel — 0 из 4' ]] || fail "during a list the caption is '$(windowName)'"
    xdotool key Escape
    log+=$'\nЗапрос - "slow"\nПользователя/группы не существует'
    log+=$'\nСписок остановлен. Не определено строк: 3'
    logWhen "$log"
    [[ $clipboard == "$log" ]] || fail "after Escape the log reads '$clipboard', not '$log'"
    [[ $(windowName) == Quorbel ]] || fail "after a list the caption is '$(windowName)'"
    # Closed during a lookup that is never answered, the program ends without waiting for it.
    clickEdit
    xdotool type --delay 40 silent
    xdotool key Return
    sleep 1
    close
fi

# The program itself: no network here, so each lookup shows one empty line.
if start "$program"; then
    for name in durov x; do
        clickEdit
        xdotool type --delay 40 "$name"
        xdotool key Return
        # The lookup has ended when the input line is cleared; until then Enter starts none.
        for _ in $(seq 60); do
            copy
            [[ $clipboard == '<none>' ]] && break
            sleep 0.5
        done
    done
    logWhen $'\n'
    [[ $clipboard == $'\n' ]] || fail "the program's log reads '$clipboard', not two empty lines"
    close
fi

# The access key through the system menu, as a person gives it and takes it back: Alt+Space, the
# menu's last item (Up from its first), the dialog with the focus in the key's field. The prefix's
# Credential Manager names what it holds in the registry, never the secret itself.
credentials() {
    (
        quorbel_wine_prefix "$build_dir"
        "$wine" reg query 'HKCU\Software\Wine\Credential Manager' /s 2>/dev/null | tr -d '\r' |
            grep -c 'org.quorbel.Quorbel.AccessKey' || true
    )
}
accessKeyDialog() {
    xdotool windowfocus --sync "$window" key alt+space
    sleep 0.5
    xdotool key Up Return
    if ! dialog=$(quorbel_wait_for_window '^Ключ доступа VK$'); then
        fail "no access key dialog from the system menu"
        return 1
    fi
    xdotool windowfocus --sync "$dialog"
    sleep 0.3
}
dialogClosed() {
    for _ in $(seq 40); do
        xdotool search --onlyvisible --name '^Ключ доступа VK$' >/dev/null 2>&1 || return 0
        sleep 0.25
    done
    fail "the access key dialog stayed open"
}
# With the key the stand-in takes, a lookup goes out in VK's current form and succeeds; once the
# key is removed, the next goes out without it and VK's refusal says how to give one.
if start "$test_build"; then
    [[ $(credentials) == 0 ]] || fail "an access key was there before one was given"
    if accessKeyDialog; then
        xdotool type --delay 20 vk1.a.made-up-end-to-end-key
        xdotool key Return
        dialogClosed
        [[ $(credentials) != 0 ]] || fail "the access key given is not in the Credential Manager"
    fi
    clickEdit
    xdotool type --delay 40 durov
    xdotool key Return
    log=$'Запрос - "durov"\nТип: пользователь | id: 1'
    logWhen "$log"
    [[ $clipboard == "$log" ]] || fail "with the key the log reads '$clipboard', not '$log'"
    keyed=$(tail -n 1 "$scratch/requests.log" 2>/dev/null || true)
    [[ $keyed == 'GET /method/utils.resolveScreenName?screen_name=durov&v=5.199 HTTP/1.1' ]] ||
        fail "with the key the server saw: $keyed"
    # With the key a list goes in one execute request; the stand-in's error 6 is waited out and
    # the same request sent again; a name's own error is its line.
    : >"$scratch/requests.log"
    paste $'durov\n@клуб\nburst\nbroken\nnobody\n'
    log+=$'\nЗапрос - "durov"\nТип: пользователь | id: 1\nЗапрос - "@клуб"\nТип: группа | id: 42'
    log+=$'\nЗапрос - "burst"\nТип: приложение | id: 7'
    log+=$'\nЗапрос - "broken"\nОшибка API 100: One of the parameters specified was missing or invalid'
    log+=$'\nЗапрос - "nobody"\nПользователя/группы не существует'
    logWhen "$log"
    [[ $clipboard == "$log" ]] || fail "a keyed list's log reads '$clipboard', not '$log'"
    executes=$(grep -c $'^POST /method/execute HTTP/1.1\tcode=' "$scratch/requests.log" || true)
    [[ $executes == 2 && $(grep -c . "$scratch/requests.log") == 2 ]] ||
        fail "a keyed list sent: $(cat "$scratch/requests.log")"
    # A list as people paste it today: VK Video's, an article's and a message's addresses, a *
    # mention, a host with its port, a short link and VK ID (lines of their own, no request), a
    # name with ', and 25 names of 80 Cyrillic letters, whose batch is more than the stand-in's
    # front end takes (413) and goes again in halves. Every name reaches it once, in order.
    : >"$scratch/names.log"
    pasted=$'vkvideo.ru/video-1_2\nhttps://vk.com/@apiclub-some-title\nvk.com/write1\n*durov\n'
    pasted+=$'vk.com:443/durov\nvk.cc/cAbC12\nid.vk.com/account\nit\'s\n'
    log+=$'\nЗапрос - "vkvideo.ru/video-1_2"\nТип: группа | id: 1'
    log+=$'\nЗапрос - "https://vk.com/@apiclub-some-title"\nТип: группа | id: 2'
    log+=$'\nЗапрос - "vk.com/write1"\nТип: пользователь | id: 1'
    log+=$'\nЗапрос - "*durov"\nТип: пользователь | id: 1'
    log+=$'\nЗапрос - "vk.com:443/durov"\nТип: пользователь | id: 1'
    log+=$'\nЗапрос - "vk.cc/cAbC12"\nКороткая ссылка vk.cc: откройте её в браузере и вставьте адрес страницы, на которую она ведёт'
    log+=$'\nЗапрос - "id.vk.com/account"\nАдрес VK ID ведёт ко входу и настройкам аккаунта, а не на страницу: откройте страницу на vk.com и вставьте её адрес'
    log+=$'\nЗапрос - "it\'s"\nТип: пользователь | id: 3'
    names=$'club1\napiclub\nid1\ndurov\ndurov\nit\'s'
    long=$(printf 'ж%.0s' $(seq 78))
    for number in $(seq -w 1 25); do
        pasted+=$long$number$'\n'
        log+=$'\nЗапрос - "'$long$number$'"\nТип: пользователь | id: '$((100 + 10#$number))
        names+=$'\n'$long$number
    done
    paste "$pasted"
    logWhen "$log"
    [[ $clipboard == "$log" ]] || fail "today's addresses read '$clipboard', not '$log'"
    [[ $(cat "$scratch/names.log") == "$names" ]] ||
        fail "today's addresses asked for: $(cat "$scratch/names.log")"
    grep -q $'^POST /method/execute HTTP/1.1\tcode=' "$scratch/requests.log" ||
        fail "today's addresses sent no execute: $(cat "$scratch/requests.log")"
    if accessKeyDialog; then
        xdotool key --delay 100 Tab Tab space
        dialogClosed
        [[ $(credentials) == 0 ]] || fail "the access key removed is still in the Credential Manager"
    fi
    clickEdit
    xdotool type --delay 40 vk_today
    xdotool key Return
    log+=$'\nЗапрос - "vk_today"\nОшибка API 5: User authorization failed: no access_token passed. — укажите ключ доступа VK: «Ключ доступа VK…» в меню окна'
    logWhen "$log"
    [[ $clipboard == "$log" ]] || fail "with the key removed the log reads '$clipboard', not '$log'"
    close
fi

# The bounds of the waits below grow where Wine runs emulated (ia32.sh).
scale=${QUORBEL_TEST_TIME_SCALE:-1}
# requestsAtLeast N: waits, 10 s at most, until the stand-in has seen N requests since the log
# was emptied.
requestsAtLeast() {
    for _ in $(seq $((200 * scale))); do
        (($(grep -c . "$scratch/requests.log" || true) >= $1)) && return 0
        sleep 0.05
    done
    return 1
}
stopLine='Список остановлен. Не определено строк: '
stopsIn() { grep -c "^$stopLine" <<<"$1" || true; }
# logUntil TEST: puts the log into $clipboard once "TEST" holds of it, or after 15 s.
logUntil() {
    for _ in $(seq $((30 * scale))); do
        clickLog
        copy
        eval "$1" && break
        sleep 0.2
    done
}

# firstPaste TEXT: the window's first paste. Wine has read no X selection yet and takes the one
# there a moment later, so the paste is made again until the caption counts a list, 10 s at most.
firstPaste() {
    for _ in $(seq $((10 * scale))); do
        paste "$1"
        for _ in $(seq 20); do
            [[ $(windowName) == 'Quorbel — '* ]] && return 0
            sleep 0.05
        done
    done
    return 1
}

# handOver: Wine takes a new X owner's clipboard at once only when it loses the selection itself
# (else at its next poll, seconds later, pasting the older text meanwhile): the log's text copied
# first makes it the owner.
handOver() {
    clickLog
    copy
}

# Escape stops a list whatever it is doing when the key comes, a second paste joined to it or
# waiting its turn, each moment four times in one window: the log then says how many lines were
# not looked up, none is looked up after it, and a typed name is looked up alone (a list still
# waiting would start behind it).
escapeTry() {
    local moment=$1 name=slow stops=1 typed=0 previous=$2
    [[ $moment == pacing ]] && name=nobody
    [[ $moment == 'after Escape' ]] && name=slower
    local first="$name"$'\n'"$name"$'\n'"$name"$'\n'"$name"$'\n'"$name"$'\n'"$name"$'\n'
    local second="$name"$'\n'"$name"$'\n'"$name"$'\n'"$name"$'\n'
    local asked
    asked=$(grep -c . "$scratch/requests.log" || true)
    case $moment in
    joined | 'in flight' | pacing)
        handOver
        paste "$first"
        requestsAtLeast $((asked + 1)) || fail "$moment: the list sent nothing"
        handOver
        paste "$second"
        if [[ $moment == 'in flight' ]]; then
            requestsAtLeast $((asked + 2)) || fail "$moment: the second request never went"
        elif [[ $moment == pacing ]]; then
            requestsAtLeast $((asked + 3)) || fail "$moment: the third request never went"
        fi
        xdotool key Escape
        ;;
    'behind a lookup')
        clickEdit
        xdotool type --delay 40 slower
        xdotool key Return
        requestsAtLeast $((asked + 1)) || fail "$moment: the typed lookup sent nothing"
        typed=1
        handOver
        paste "$first"
        handOver
        paste "$second"
        xdotool key Escape
        ;;
    'after Escape')
        handOver
        paste "$first"
        requestsAtLeast $((asked + 1)) || fail "$moment: the list sent nothing"
        xdotool key Escape
        handOver
        paste "$second"
        xdotool key Escape
        stops=2
        ;;
    esac
    local wanted=$(($(stopsIn "$previous") + stops))
    logUntil '(($(stopsIn "$clipboard") == wanted))'
    (($(stopsIn "$clipboard") == wanted)) || fail "$moment: the log has no line of the stop: $clipboard"
    clickEdit
    xdotool type --delay 40 durov
    xdotool key Return
    local sentinel=$'Запрос - "durov"\nТип: пользователь | id: 1'
    logUntil '[[ $clipboard == *"$sentinel" ]]'
    [[ $clipboard == *"$sentinel" ]] || fail "$moment: a typed name after the stop: $clipboard"
    [[ $(windowName) == Quorbel ]] || fail "$moment: after the stop the caption is '$(windowName)'"
    local added=${clipboard#"$previous"} lookedUp notLookedUp=0 count
    lookedUp=$(($(grep -c '^Запрос - "slow' <<<"$added" || true) +
        $(grep -c '^Запрос - "nobody"$' <<<"$added" || true) - typed))
    while read -r count; do
        notLookedUp=$((notLookedUp + count))
    done < <(grep "^$stopLine" <<<"$added" | sed "s/^$stopLine//")
    ((lookedUp + notLookedUp == 10)) ||
        fail "$moment: $lookedUp lines looked up and $notLookedUp not, of 10: $added"
    local sent
    sent=$(tail -n +$((asked + 1)) "$scratch/requests.log")
    if (($(grep -c . <<<"$sent") != lookedUp + typed + 1)) ||
        [[ $(tail -n 1 <<<"$sent") != *screen_name=durov* ]]; then
        fail "$moment: with $lookedUp lines looked up the stand-in saw: $sent"
    fi
    escapeLog=$clipboard
}
if start "$test_build"; then
    : >"$scratch/requests.log"
    firstPaste $'durov\ndurov\n' || fail "the window's first paste started no list"
    for _ in $(seq 100); do
        [[ $(windowName) == Quorbel ]] && break
        sleep 0.05
    done
    clickLog
    copy
    escapeLog=$clipboard
    for moment in joined 'in flight' pacing 'behind a lookup' 'after Escape'; do
        for _ in 1 2 3 4; do
            escapeTry "$moment" "$escapeLog"
        done
    done
    close
fi

# closeTimed: closes the window as close does and sets closedIn to the milliseconds from Alt+F4 to
# the end of the program's own process (Wine's processes of the prefix may outlive it).
closeTimed() {
    local program
    program=$(pgrep -P "$runner" | head -1)
    local began=$(date +%s%N) ended= status=0
    xdotool windowfocus --sync "$window" key alt+F4
    for _ in $(seq $((1000 * scale))); do
        kill -0 "$program" 2>/dev/null || break
        sleep 0.02
    done
    ended=$(date +%s%N)
    kill -0 "$program" 2>/dev/null && fail "the program did not end when its window was closed"
    wait "$runner" || status=$?
    runner=
    ((status == 0)) || fail "the program ended with status $status"
    closedIn=$(((ended - began) / 1000000))
}
# Closed three seconds into a list of 1,000 names, the program ends as soon as closed idle does.
# With a key, 25 names to a request: the log takes hundreds of lines a second.
if start "$test_build"; then
    if accessKeyDialog; then
        xdotool type --delay 20 vk1.a.made-up-end-to-end-key
        xdotool key Return
        dialogClosed
    fi
    closeTimed
    idle=$closedIn
fi
if start "$test_build"; then
    : >"$scratch/requests.log"
    list=
    for _ in $(seq 1000); do list+=$'durov\n'; done
    firstPaste "$list" || fail "a list of 1,000 names did not start"
    requestsAtLeast 10 || fail "a list of 1,000 names sent $(grep -c . "$scratch/requests.log") requests"
    grep -q $'^POST /method/execute HTTP/1.1\tcode=' "$scratch/requests.log" ||
        fail "a list with a key sent no execute request: $(head -n 1 "$scratch/requests.log")"
    closeTimed
    echo "closed idle in $idle ms, during a list in $closedIn ms"
    ((closedIn <= idle + 200)) || fail "closed idle in $idle ms, but during a list in $closedIn ms"
fi
# The key goes, so that the next run's prefix holds none.
(
    quorbel_wine_prefix "$build_dir"
    "$wine" reg delete 'HKCU\Software\Wine\Credential Manager' /f >/dev/null 2>&1 || true
    "$wineserver" -w
)
[[ $(credentials) == 0 ]] || fail "the access key of the close's test is still in the Credential Manager"

# At 144 dpi the client area, which is the X window here (no window manager draws a frame), is
# one and a half times the designed 443 x 185.
for exe in "$program" "$test_build"; do
    if QUORBEL_WINE_DPI=144 start "$exe"; then
        geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
        width=${geometry%x*}
        height=${geometry#*x}
        if ((width < 664 || width > 666 || height < 277 || height > 279)); then
            fail "at 144 dpi the client area is $geometry, not 665x278"
        fi
        close
    fi
done

if ((failures)); then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "end to end: all passed"
