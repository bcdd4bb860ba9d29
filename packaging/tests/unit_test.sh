#!/usr/bin/env bash
# Checks the service files: the systemd units, the sysusers.d entry, the udev rule and the defaults
# files. Needs (Debian 12): systemd (systemd-analyze, systemd-sysusers, systemd-run), coreutils,
# grep, sed, mawk or gawk. Run as root; writes only below a scratch directory.
# Usage: packaging/tests/unit_test.sh [vantrel-cli [vantrel-frames [BUNDLES [FAULTS]]]]   (the programs;
# vantrel-frames is looked for beside vantrel-cli, then in build/frames. BUNDLES is the folder of the
# sample bundles, FAULTS the staged-fault bundle testing/faults.hpd: both from build/algorithms unless given)
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
unit="$here/systemd/vantrel-cli.service" defaults="$here/default/vantrel-cli"
rules="$here/udev/60-vantrel-ft4222.rules" program="${1:-$here/../build/app/vantrel-cli}"
mqtt_unit="$here/systemd/vantrel-frames-mqtt.service" mqtt_defaults="$here/default/vantrel-frames"
web_unit="$here/systemd/vantrel-frames-web.service"
frames="${2:-$(dirname "$program")/vantrel-frames}"
[ -n "${2:-}" ] || [ -x "$frames" ] || frames="$here/../build/frames/vantrel-frames"
bundles="${3:-$here/../build/algorithms}" faults="${4:-$here/../build/algorithms/testing/faults.hpd}"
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
at_most() { [ -n "$2" ] && awk -v s="$2" -v most="$1" 'BEGIN { exit !(s <= most) }'; }
at_most_2() { at_most 2.0 "$1"; }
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
    grep -Eq '(^|, )GROUP="vantrel"(,|$)' <<<"$line" && grep -Eq '(^|, )MODE="0660"(,|$)' <<<"$line"
}
udev_rule_parses() { # every key of every rule a match (==, !=) or an assignment (=) udev knows, quoted
    local odd; odd="$(grep -Ev '^(#|$)' "$rules" | tr ',' '\n' | sed 's/^ *//' |
        grep -Ev '^(SUBSYSTEMS?|KERNEL|ACTION|DRIVERS?|ENV\{[A-Z_]+\}|ATTRS?\{[A-Za-z_]+\})(==|!=)"[^"]*"$' |
        grep -Ev '^(GROUP|OWNER|MODE|TAG\+?|SYMLINK\+?)="[^"]*"$')"
    [ -z "$odd" ] || { echo "not udev's: $odd"; return 1; }
}
# restarted KIND VALUE: whether systemd restarts the service after an end of this kind, by the table of
# Restart= in systemd.service(5). KIND: exit (VALUE a status), signal (VALUE its name), timeout or
# watchdog (VALUE the signal that ended it).
restarted() {
    local kind=$1 value=$2 outcome
    local prevent=" $(key RestartPreventExitStatus | paste -sd' ') " force=" $(key RestartForceExitStatus | paste -sd' ') "
    local success=" 0 $(key SuccessExitStatus | paste -sd' ') "
    [[ $prevent == *" $value "* || $prevent == *" SIG$value "* ]] && return 1
    [[ $force == *" $value "* || $force == *" SIG$value "* ]] && return 0
    case $kind in
        exit) if [[ $success == *" $value "* ]]; then outcome=clean; else outcome=unclean-exit; fi ;;
        signal) if [[ " HUP INT TERM PIPE$success" == *" $value "* ]]; then outcome=clean; else outcome=unclean-signal; fi ;;
        *) outcome=$kind ;;
    esac
    case $(key Restart):$outcome in
        always:* | on-success:clean | on-failure:unclean-* | on-failure:timeout | on-failure:watchdog) return 0 ;;
        on-abnormal:unclean-signal | on-abnormal:timeout | on-abnormal:watchdog) return 0 ;;
        on-abort:unclean-signal | on-watchdog:watchdog) return 0 ;;
    esac
    return 1
}
# The program as the unit runs it: its fixed words (the runtime directory moved into the scratch
# one), then OPTIONS and the selection. It replaces the calling subshell, so that signals sent to
# that reach the program.
read -ra fixed_words <<<"$(key ExecStart | sed 's/ \$OPTIONS .*//' | cut -d' ' -f2- | sed "s|/run/$(key RuntimeDirectory)/|$scratch/|g")"
as_service() { exec "$program" "${fixed_words[@]}" "$@"; }
# ends_with WANT RESTART SIGNALS -- ARGS...: as_service ARGS ends with status WANT, a signal sent each
# second from SIGNALS ("" for none), and systemd restarts it (RESTART yes) or not (no).
ends_with() {
    local want=$1 restart=$2 signals=$3 pid signal status; shift 4
    (as_service "$@" >/dev/null 2>&1) &
    pid=$!
    for signal in $signals; do sleep 1; kill -"$signal" "$pid"; done
    wait "$pid"; status=$?
    echo "status $status (wanted $want)"
    [ "$status" = "$want" ] || return 1
    if restarted exit "$status"; then [ "$restart" = yes ]; else [ "$restart" = no ]; fi
}
streams_into_runtime_directory() { # run as the unit runs it: its FIFO, then its options file, there
    local pid fifo=''
    rm -f "$scratch"/*.json
    (as_service -f "$bundles/presence.hpd" --stop-after 5 "Presence 1.0" Simulation >/dev/null 2>&1) &
    pid=$!
    for _ in $(seq 100); do
        fifo="$(find "$scratch" -maxdepth 1 -type p)" && [ -n "$fifo" ] && break
        sleep 0.1
    done
    wait "$pid"
    echo "FIFO ${fifo:-never made} in $scratch"
    [ -n "$fifo" ] && [ -n "$(find "$scratch" -maxdepth 1 -type f -name '*.json')" ]
}
no_bridge() { # the stand-in bridge library finds no USB bus at all
    VANTREL_FT4222_SYSFS_ROOT="$scratch/no-sysfs" ends_with 5 yes "" -- -f "$bundles/presence.hpd" "Presence 1.0" Module
}
no_start_limit() { [ "$(key StartLimitIntervalSec)" = 0 ]; }
usec() { systemd-analyze timespan "$1" | sed -n 's/^ *μs: //p'; }
watchdog_fits_slowest_rate() { # ten frame periods of the slowest rate any sample offers, at least
    local bundle args=() slowest watchdog
    for bundle in "$bundles"/*.hpd; do args+=(-f "$bundle"); done
    slowest="$("$program" "${args[@]}" --print-options | grep -o ' FPS [0-9]*' | awk '{ print $2 }' | sort -n | head -1)"
    watchdog="$(usec "$(key WatchdogSec)")"
    echo "slowest rate $slowest FPS, watchdog $watchdog μs"
    [ -n "$slowest" ] && [ "$slowest" -gt 0 ] && [ -n "$watchdog" ] && [ "$watchdog" -ge $((10 * 1000000 / slowest)) ]
}
start_timeout_covers_a_slow_load() { # the staged runtime that takes 2 s to load: its first frame
    local timeout began took      # comes in a tenth of TimeoutStartSec, at most
    timeout="$(usec "$(key TimeoutStartSec)")" began="$(date +%s%N)"
    took="$( (as_service -f "$faults" -s --stop-after 10 "Faults 1.0" SlowLoad 2>/dev/null) |
        { grep -m1 -q '^[0-9]' && echo $((($(date +%s%N) - began) / 1000)); })"
    echo "first frame after ${took:-never} μs, TimeoutStartSec $timeout μs"
    [ -n "$took" ] && [ -n "$timeout" ] && [ "$timeout" -ge $((10 * took)) ]
}
# journal_lines SECONDS OPTIONS...: lines (journal entries) the service writes in a run of the sample
# at 20 frames a second, both output streams.
journal_lines() {
    local seconds=$1; shift
    (as_service -f "$bundles/presence.hpd" "$@" --stop-after "$seconds" "Presence 1.0" Simulation FPS 20 2>&1) | wc -l
}
quiet_journal_by_default() { # a few start-up lines, none per frame
    local lines; lines="$(journal_lines 5)"; echo "$lines lines in 5 s"; [ "$lines" -le 5 ]
}
presence_in_journal_with_s() { # the setting the defaults file documents: one line per frame
    local lines; lines="$(journal_lines 5 -s)"; echo "$lines lines in 5 s"; [ "$lines" -ge 50 ]
}
defaults_parse() {
    [ "$(defaults_of "$defaults")" = "|||" ] &&
        [ "$(defaults_of "$scratch/example")" = "Presence 1.0|Module|range 3m FPS 10|-l 2 -t 30" ]
}
expanded_by_systemd() { # what the unit's command line becomes with the example, from systemd itself
    printf '#!/bin/sh\nprintf "[%%s]" "$@"\n' >"$scratch/args" && chmod +x "$scratch/args"
    local words got; read -ra words <<<"$(key ExecStart | cut -d' ' -f2-)"   # "$OPTIONS" etc. stay literal
    got="$(systemd-run --quiet --wait --pipe --collect -p EnvironmentFile="$scratch/example" "$scratch/args" "${words[@]}")"
    echo "$got"
    [ "$got" = "[-p][--pipe-name][/run/vantrel/hpd.fifo][--options-path][/run/vantrel/selected_options.json][-l][2][-t][30][Presence 1.0][Module][range][3m][FPS][10]" ]
}
mqtt_defaults_of() { sh -c '. "$1"; printf "%s|%s\n" "$MQTT_URL" "$MQTT_OPTIONS"' sh "$1"; }
sed -n 's/^#   \(MQTT_[A-Z]*=\)/\1/p' "$mqtt_defaults" >"$scratch/mqtt-example"
mqtt_exec_words() { # the FIFO and options file of vantrel-cli.service, the URL from the environment
    local runtime; runtime="$(key RuntimeDirectory)"
    grep -Eq "^ExecStart=/usr/bin/vantrel-frames --follow --no-json --options /run/$runtime/[^ /]+ --mqtt-env MQTT_URL \\\$MQTT_OPTIONS /run/$runtime/[^ /]+\$" "$mqtt_unit" &&
        [ "$(key ExecStart "$mqtt_unit" | sed 's/.*--options \([^ ]*\) .*/\1/')" = "$(key ExecStart | sed 's/.*--options-path \([^ ]*\) .*/\1/')" ] &&
        [ "$(key ExecStart "$mqtt_unit" | sed 's/.* //')" = "$(key ExecStart | sed 's/.*--pipe-name \([^ ]*\) .*/\1/')" ]
}
mqtt_bound_to_cli() { # starts with the program's unit, after it, and stops with it; as its user, with a network
    local cli; cli=$(basename "$unit")
    [ "$(key After "$mqtt_unit" | tr ' ' '\n' | grep -cx "$cli")" = 1 ] &&
        [ "$(key BindsTo "$mqtt_unit")" = "$cli" ] && [ "$(key WantedBy "$mqtt_unit")" = "$cli" ] &&
        [ "$(key User "$mqtt_unit")" = "$(key User)" ] && [ "$(key Group "$mqtt_unit")" = "$(key Group)" ] &&
        [ "$(key RestrictAddressFamilies "$mqtt_unit" | tr ' ' '\n' | sort | paste -sd' ')" = "AF_INET AF_INET6 AF_UNIX" ] &&
        ! grep -Eq '^(PrivateNetwork=yes|IPAddressDeny=)' "$mqtt_unit"
}
mqtt_restart_policy() { # not after vantrel-frames' status for a bad command line; after any other failure
    local bad; "$frames" --no-such-option >/dev/null 2>&1; bad=$?
    echo "a bad command line: status $bad"
    [ "$bad" -ne 0 ] && ! unit=$mqtt_unit restarted exit "$bad" && unit=$mqtt_unit restarted exit 1 &&
        unit=$mqtt_unit restarted signal SEGV && unit=$mqtt_unit restarted watchdog ABRT
}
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
    "$program" -p --pipe-name "$scratch/hpd.fifo" --options-path "$scratch/options.json" ""
    local status=$?; echo "status $status"; [[ " $(key RestartPreventExitStatus) " == *" $status "* ]]
}

# verdict_with_program PROGRAM NAME COMMAND...: the verdict, or a skip where PROGRAM is not built.
verdict_with_program() {
    local built=$1; shift
    if [ -x "$built" ]; then verdict "$@"; else skip "$1 (no program at $built)"; fi
}
# verdict_with_systemd NAME COMMAND...: the verdict, or a skip where systemd is not running.
verdict_with_systemd() {
    if [ -d /run/systemd/system ]; then verdict "$@"; else skip "$1 (systemd is not running)"; fi
}

verdict "systemd-analyze verify is silent" verify_silent vantrel-cli.service
verdict "systemd-analyze security: exposure ${score:-unknown}, at most 0.5" at_most 0.5 "$score"
verdict "sysusers creates user and group vantrel" sysusers_creates
verdict "udev gives 0403:601c to group vantrel, mode 0660" udev_rule
verdict "the udev rule has only keys udev knows, matched and assigned as it reads them" udev_rule_parses
verdict "restarts without a start limit" no_start_limit
verdict "a watchdog kill is restarted" restarted watchdog ABRT
verdict "a start that times out is retried" restarted timeout TERM
if [ -x "$program" ] && [ -f "$bundles/presence.hpd" ]; then
    verdict "a bad option: 1, not restarted" ends_with 1 no "" -- --no-such-option
    verdict "SIGHUP: 0, restarted" ends_with 0 yes HUP -- -f "$bundles/presence.hpd" "Presence 1.0" Simulation
    verdict "no bridge: 5, restarted" no_bridge
    verdict "run as the unit runs it, it streams into RuntimeDirectory" streams_into_runtime_directory
    verdict "the watchdog fits the slowest sample rate" watchdog_fits_slowest_rate
    verdict "journal: no line per frame by default" quiet_journal_by_default
    verdict "journal: a line per frame with -s in OPTIONS" presence_in_journal_with_s
else skip "statuses, watchdog and journal lines of the samples (no program or bundles)"; fi
if [ -x "$program" ] && [ -f "$faults" ]; then
    verdict "an algorithm that ran out: 0, restarted" ends_with 0 yes "" -- -f "$faults" "Faults 1.0" Finite
    verdict "a second signal: 2, restarted" ends_with 2 yes "TERM TERM" -- -f "$faults" "Faults 1.0" Linger
    verdict "the runtime failed: 6, restarted" ends_with 6 yes "" -- -f "$faults" "Faults 1.0" ExitCode
    verdict "a slow runtime's first frame comes well within the start timeout" start_timeout_covers_a_slow_load
else skip "statuses of staged faults (no program or $faults)"; fi
verdict "defaults file: nothing selected; the example parses" defaults_parse
verdict_with_systemd "systemd expands the example into the right words" expanded_by_systemd
verdict_with_program "$program" "unconfigured service ends without restart" unconfigured_not_restarted

echo "== vantrel-frames-mqtt.service"
verdict "systemd-analyze verify is silent" verify_silent vantrel-frames-mqtt.service
verdict "systemd-analyze security: exposure ${mqtt_score:-unknown}, at most 2.0" at_most_2 "$mqtt_score"
verdict "ExecStart reads the FIFO and options file of vantrel-cli.service" mqtt_exec_words
verdict "after, bound to and wanted by vantrel-cli.service; its user; network only" mqtt_bound_to_cli
verdict_with_program "$frames" "restarted after a failure, not after a bad command line" mqtt_restart_policy
verdict "defaults file: no URL; the example parses" mqtt_defaults_parse
verdict_with_systemd "systemd expands the example into the right words" mqtt_expanded_by_systemd
verdict_with_program "$frames" "without a URL the service ends without restart" mqtt_unconfigured_not_restarted
web_view_of_the_cli_stream() { # the same stream and options as the MQTT service, which it excludes
    [ "$(key ExecStart "$web_unit" | sed 's/--http [^ ]* [^ ]* //')" = "$(key ExecStart "$mqtt_unit" | sed 's/--mqtt-env [^ ]* [^ ]* //')" ] &&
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
