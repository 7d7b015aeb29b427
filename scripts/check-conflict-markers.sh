#!/bin/sh
# Fails when a committed file holds a line of a merge conflict ("<<<<<<< ", "=======",
# "|||||||", ">>>>>>> "): a conflict resolved in haste must not ship half of each side.
#   scripts/check-conflict-markers.sh [<revision>]   (default: HEAD; outside a git
#   checkout, the files of the tree but the build folders)
set -eu
cd "$(dirname "$0")/.."
markers='^(<{7}|={7}|\|{7}|>{7})( |$)'
found=0
if git rev-parse --verify -q "${1:-HEAD}" > /dev/null 2>&1; then
  # Lists "<revision>:<file>:<line>:<text>" for each marker line; fails when there is none.
  git grep -n -I -E "$markers" "${1:-HEAD}" -- && found=1
else
  grep -rnIE --exclude-dir='.git' --exclude-dir='build*' --exclude-dir=dist "$markers" . && found=1
fi
if [ "$found" = 1 ]; then
  echo "merge-conflict markers above: resolve them into one text" >&2
  exit 1
fi
