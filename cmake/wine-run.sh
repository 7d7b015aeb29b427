#!/bin/bash
# Runs one Windows program under wine for the build and its tests.
# Usage: wine-run.sh WINE PREFIX PROGRAM.exe [ARGUMENT...]
# The prefix is private to the build folder and made on first use (one run at a time
# makes it, the others wait). Nothing here may wait for a display or for input: no
# Mono or Gecko installer, no debug chatter, standard input from /dev/null. Wine's
# text-mode output ends lines with CR LF; the CRs are dropped so that tools reading the
# output (test discovery) see plain lines.
set -euo pipefail
wine=$1
export WINEPREFIX=$2
shift 2
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -e "$WINEPREFIX.ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -e "$WINEPREFIX.ready" ]; then
      "$wine" wineboot --init < /dev/null > /dev/null 2>&1
      touch "$WINEPREFIX.ready"
    fi
  ) 9> "$WINEPREFIX.lock"
fi
"$wine" "$@" < /dev/null | tr -d '\r'
