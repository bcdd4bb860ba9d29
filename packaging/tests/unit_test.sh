#!/usr/bin/env bash
# Checks the service files: the systemd units, the sysusers.d entry, the udev rule and the defaults
# files. Needs (Debian 12): systemd (systemd-analyze, systemd-sysusers, systemd-run), coreutils,
# grep, sed, mawk or gawk. Run as root; writes only below a scratch directory.
# Usage: packaging/tests/unit_test.sh [vantrel-cli [vantrel-frames]]   (the programs: one check runs each;
# vantrel-frames is looked for beside vantrel-cli, then in build/frames)
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
unit="$here/systemd/vantrel-cli.service" defaults="$here/default/vantrel-cli"
rules="$here/udev/60-vantrel-ft4222.rules" program="${1:-$here/../build/app/vantrel-cli}"
mqtt_unit="$here/systemd/vantrel-frames-mqtt.service" mqtt_defaults="$here/default/vantrel-frames"
web_unit="$here/systemd/vantrel-frames-web.service"
frames="${2:-$(dirname "$program")/vantrel-frames}"
[ -n "${2:-}" ] || [ -x "$frames" ] || frames="$here/../build/frames/vantrel-frames"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# shellcheck source=packaging/tests/checks.sh
source "$here/tests/checks.sh"
key() { sed -n "s/^$1=//p" "${2:-$unit}"; }
# Assignments of the defaults file as a shell reads them, which is how systemd reads quoted values.
defaults_of() { sh -c '. "$1"; printf "%s|%s|%s|%s\n" "$ALGORITHM" "$SENSOR" "$PARAMETERS" "$OPTIONS"' sh "$1"; }
sed -n 's/^#   \([A-Z]*=\)/\1/p' "$defaults" >"$scratch/example"   # the documented example, uncommented

verify_silent() { # verify_silent UNIT: the units of this system stand in for the targets the unit is ordered against
    mkdir -p "$scratch/root/usr/bin" "$scratch/root/usr/lib/systemd/system"
    cp -a /lib/systemd/system/. "$unit" "$mqtt_unit" "$web_unit" "$scratch/root/usr/lib/systemd/system/"
    local name; for name in vantrel-cli vantrel-frames; do
        printf '#!/bin/sh\n' >"$scratch/root/usr/bin/$name" && chmod +x "$scratch/root/usr/bin/$name"
    done
    local out; out="$(systemd-analyze verify --man=no --root="$scratch/root" "$1" 2>&1)" || return 1
    [ -z "$out" ] || { echo "$out"; return 1; }
}
score_of() { systemd-analyze --no-pager security --offline=true "$1" 2>&1 |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p'; }
score="$(score_of "$unit")" mqtt_score="$(score_of "$mqtt_unit")" web_score="$(score_of "$web_unit")"
at_most_2() { [ -n "$1" ] && awk -v s="$1" 'BEGIN { exit !(s <= 2.0) }'; }
sysusers_creates() {
    mkdir -p "$scratch/users/usr/lib/sysusers.d" "$scratch/users/etc"
    cp "$here/systemd/vantrel-cli.sysusers" "$scratch/users/usr/lib/sysusers.d/vantrel-cli.conf"
    systemd-sysusers --root="$scratch/users" || return 1
    local gid; gid="$(awk -F: '$1 == "vantrel" { print $3 }' "$scratch/users/etc/group")"
    [ -n "$gid" ] && grep -Eq "^vantrel:x:[0-9]+:$gid:[^:]*:/nonexistent:/usr/sbin/nologin$" "$scratch/users/etc/passwd"
}
udev_rule() { # matches are ==, assignments =, on one rule line
    local r='SUBSYSTEM=="usb"' v='ATTR\{idVendor\}=="0403"' p='ATTR\{idProduct\}=="601c"'
    local line; line="$(grep -v '^#' "$rules" | grep -E "(^|, )$r" | grep -E "(^|, )$v" | grep -E "(^|, )$p")"
    grep -Eq '(^|, )GROUP="vantrel"(,|$)' <<<"$line" && grep -Eq '(^|, )MODE="0660"(,|$)' <<<"$line" || return 1
    ! udevadm verify --help >/dev/null 2>&1 || udevadm verify --resolve-names=never "$rules"
}
exec_words() { # ${ALGORITHM} one word, the others split, after the fixed options
    grep -Eq '^ExecStart=/usr/bin/vantrel-cli -s -p --pipe-name /run/([^ /]+)/[^ ]+ --options-path /run/\1/[^ ]+ \$OPTIONS \$\{ALGORITHM\} \$SENSOR \$PARAMETERS$' "$unit" &&
        [ "$(key RuntimeDirectory)" = "$(key ExecStart | sed 's|.*--pipe-name /run/\([^/]*\)/.*|\1|')" ]
}
restart_policy() { [ "$(key Restart)" = on-failure ] && [ "$(key RestartPreventExitStatus)" = "1 3" ] && [ "$(key StartLimitIntervalSec)" = 0 ]; }
defaults_parse() {
    [ "$(defaults_of "$defaults")" = "|||" ] &&
        [ "$(defaults_of "$scratch/example")" = "Presence 1.0|Module|range 3m FPS 10|-l 2 -t 30" ]
}
expanded_by_systemd() { # what the unit's command line becomes with the example, from systemd itself
    printf '#!/bin/sh\nprintf "[%%s]" "$@"\n' >"$scratch/args" && chmod +x "$scratch/args"
    local words got; read -ra words <<<"$(key ExecStart | cut -d' ' -f2-)"   # "$OPTIONS" etc. stay literal
    got="$(systemd-run --quiet --wait --pipe --collect -p EnvironmentFile="$scratch/example" "$scratch/args" "${words[@]}")"
    echo "$got"
    [ "$got" = "[-s][-p][--pipe-name][/run/vantrel/hpd.fifo][--options-path][/run/vantrel/selected_options.json][-l][2][-t][30][Presence 1.0][Module][range][3m][FPS][10]" ]
}
mqtt_defaults_of() { sh -c '. "$1"; printf "%s|%s\n" "$MQTT_URL" "$MQTT_OPTIONS"' sh "$1"; }
sed -n 's/^#   \(MQTT_[A-Z]*=\)/\1/p' "$mqtt_defaults" >"$scratch/mqtt-example"
mqtt_exec_words() { # the FIFO and options file of vantrel-cli.service, the URL from the environment
    local runtime; runtime="$(key RuntimeDirectory)"
    grep -Eq "^ExecStart=/usr/bin/vantrel-frames --follow --no-json --options /run/$runtime/[^ /]+ --mqtt-env MQTT_URL \\\$MQTT_OPTIONS /run/$runtime/[^ /]+\$" "$mqtt_unit" &&
        [ "$(key ExecStart "$mqtt_unit" | sed 's/.*--options \([^ ]*\) .*/\1/')" = "$(key ExecStart | sed 's/.*--options-path \([^ ]*\) .*/\1/')" ] &&
        [ "$(key ExecStart "$mqtt_unit" | sed 's/.* //')" = "$(key ExecStart | sed 's/.*--pipe-name \([^ ]*\) .*/\1/')" ]
}
mqtt_bound_to_cli() { # starts with vantrel-cli.service, after it, and stops with it; as its user, with a network
    [ "$(key After "$mqtt_unit" | tr ' ' '\n' | grep -cx vantrel-cli.service)" = 1 ] &&
        [ "$(key BindsTo "$mqtt_unit")" = vantrel-cli.service ] && [ "$(key WantedBy "$mqtt_unit")" = vantrel-cli.service ] &&
        [ "$(key User "$mqtt_unit")" = "$(key User)" ] && [ "$(key Group "$mqtt_unit")" = "$(key Group)" ] &&
        [ "$(key RestrictAddressFamilies "$mqtt_unit" | tr ' ' '\n' | sort | paste -sd' ')" = "AF_INET AF_INET6 AF_UNIX" ] &&
        ! grep -Eq '^(PrivateNetwork=yes|IPAddressDeny=)' "$mqtt_unit"
}
mqtt_restart_policy() { [ "$(key Restart "$mqtt_unit")" = on-failure ] && [ "$(key RestartPreventExitStatus "$mqtt_unit")" = 2 ]; }
mqtt_defaults_parse() {
    [ "$(mqtt_defaults_of "$mqtt_defaults")" = "|" ] &&
        [ "$(mqtt_defaults_of "$scratch/mqtt-example")" = "mqtt://radar:secret@broker.lan/vantrel|--discovery --heartbeat 30 --name kitchen" ]
}
mqtt_expanded_by_systemd() {
    printf '#!/bin/sh\nprintf "[%%s]" "$@"\n' >"$scratch/args" && chmod +x "$scratch/args"
    local words got; read -ra words <<<"$(key ExecStart "$mqtt_unit" | cut -d' ' -f2-)"
    got="$(systemd-run --quiet --wait --pipe --collect -p EnvironmentFile="$scratch/mqtt-example" "$scratch/args" "${words[@]}")"
    echo "$got"
    [ "$got" = "[--follow][--no-json][--options][/run/vantrel/selected_options.json][--mqtt-env][MQTT_URL][--discovery][--heartbeat][30][--name][kitchen][/run/vantrel/hpd.fifo]" ]
}
mqtt_unconfigured_not_restarted() { # MQTT_URL empty: refused with a status that prevents a restart
    MQTT_URL='' timeout 10 "$frames" --follow --no-json --options "$scratch/options.json" --mqtt-env MQTT_URL "$scratch/none.fifo"
    local status=$?; echo "status $status"; [[ " $(key RestartPreventExitStatus "$mqtt_unit") " == *" $status "* ]]
}
unconfigured_not_restarted() { # nothing selected: the status the program ends with prevents a restart
    "$program" -s -p --pipe-name "$scratch/hpd.fifo" --options-path "$scratch/options.json" ""
    local status=$?; echo "status $status"; [[ " $(key RestartPreventExitStatus) " == *" $status "* ]]
}

verdict "systemd-analyze verify is silent" verify_silent vantrel-cli.service
verdict "systemd-analyze security: exposure ${score:-unknown}, at most 2.0" at_most_2 "$score"
verdict "sysusers creates user and group vantrel" sysusers_creates
verdict "udev gives 0403:601c to group vantrel, mode 0660" udev_rule
verdict "ExecStart passes the defaults as words, FIFO in RuntimeDirectory" exec_words
verdict "restarts on failure except 1 and 3, without a start limit" restart_policy
verdict "defaults file: nothing selected; the example parses" defaults_parse
if [ -d /run/systemd/system ]; then verdict "systemd expands the example into the right words" expanded_by_systemd
else skip "systemd expands the example into the right words (systemd is not running)"; fi
if [ -x "$program" ]; then verdict "unconfigured service ends without restart" unconfigured_not_restarted
else skip "unconfigured service ends without restart (no program at $program)"; fi

echo "== vantrel-frames-mqtt.service"
verdict "systemd-analyze verify is silent" verify_silent vantrel-frames-mqtt.service
verdict "systemd-analyze security: exposure ${mqtt_score:-unknown}, at most 2.0" at_most_2 "$mqtt_score"
verdict "ExecStart reads the FIFO and options file of vantrel-cli.service" mqtt_exec_words
verdict "after, bound to and wanted by vantrel-cli.service; its user; network only" mqtt_bound_to_cli
verdict "restarts on failure except 2" mqtt_restart_policy
verdict "defaults file: no URL; the example parses" mqtt_defaults_parse
if [ -d /run/systemd/system ]; then verdict "systemd expands the example into the right words" mqtt_expanded_by_systemd
else skip "systemd expands the example into the right words (systemd is not running)"; fi
if [ -x "$frames" ]; then verdict "without a URL the service ends without restart" mqtt_unconfigured_not_restarted
else skip "without a URL the service ends without restart (no program at $frames)"; fi
web_view_of_the_cli_stream() { # the same stream and options as the MQTT service, which it excludes
    [ "$(key ExecStart "$web_unit" | sed 's/--http [^ ]* //')" = "$(key ExecStart "$mqtt_unit" | sed 's/--mqtt-env [^ ]* [^ ]* //')" ] &&
        [ "$(key Conflicts "$web_unit")" = vantrel-frames-mqtt.service ] && [ "$(key BindsTo "$web_unit")" = vantrel-cli.service ] &&
        [ "$(key User "$web_unit")" = "$(key User)" ]
}
web_defaults_loopback() { [ "$(sh -c '. "$1"; printf "%s" "$HTTP_ADDRESS"' sh "$mqtt_defaults")" = 127.0.0.1:8080 ]; }

echo "== vantrel-frames-web.service"
verdict "systemd-analyze verify is silent" verify_silent vantrel-frames-web.service
verdict "systemd-analyze security: exposure ${web_score:-unknown}, at most 2.0" at_most_2 "$web_score"
verdict "reads the stream of vantrel-cli.service; excludes the MQTT service" web_view_of_the_cli_stream
verdict "defaults file: listens on 127.0.0.1:8080" web_defaults_loopback
summary
