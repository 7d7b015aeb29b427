#!/bin/sh
# Proves the packages on this machine (as root; run by CI):
# - the Debian package installs with apt-get, which brings 7zip when it is missing; the
#   installed quillmark, found on PATH, rebuilds the sample archive; man finds its page;
#   lintian reports no error; the package is removed again;
# - quillmark.exe from the Windows zip rebuilds the sample archive under wine with 7-Zip for
#   Windows (/fast: every 7-Zip start under wine costs about a hundred native ones).
set -eu
cd "$(dirname "$0")/.."
root="$(pwd)"
scripts/package.sh
dist="$root/${DIST_DIR:-dist}"
deb="$(ls "$dist"/quillmark_*_amd64.deb)"
zip="$(ls "$dist"/quillmark-*-windows-x64.zip)"
(cd "$dist" && sha256sum -c --quiet SHA256SUMS)

work="$(mktemp -d /tmp/quillmark-package.XXXXXX)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "test-package: $*" >&2
  exit 1
}

# The sample's files, as the result must hold them: path, size and CRC of every entry.
contents() {
  7zz l -slt "$1" | awk '/^Path = /{path=$0} /^Size = /{size=$0} /^CRC = /{print path "|" size "|" $0}' | sort
}
check_result() {
  [ -f "$1/sample (qlmk final best).7z" ] || fail "no result in $1"
  7zz t -bso0 -bsp0 "$1/sample (qlmk final best).7z" || fail "the result in $1 does not test"
  [ "$(contents "$1/sample (qlmk final best).7z")" = "$(contents "$1/sample.7z")" ] ||
    fail "the result in $1 does not hold the sample's files"
}

# --- Debian package ---------------------------------------------------------------------
lintian --fail-on error "$deb" || fail "lintian reports errors"
echo "lintian: no errors"
dpkg-deb -f "$deb" Depends | grep -Eq '(^|, )7zip($|,| )' || fail "the package does not depend on 7zip: $(dpkg-deb -f "$deb" Depends)"
# The README's links find the manual beside it (read from the package: a minimal Debian may
# leave /usr/share/doc out when installing).
for file in README.md doc/manual.md; do
  dpkg-deb -c "$deb" | grep -q " \./usr/share/doc/quillmark/$file\$" || fail "the package lacks /usr/share/doc/quillmark/$file"
done

export DEBIAN_FRONTEND=noninteractive
seven_zip_was_manual=""
# KEEP_7ZIP=1 leaves 7zip installed, for a machine where other work needs it meanwhile.
if [ "${KEEP_7ZIP:-0}" != 1 ] && dpkg-query -W -f='${Status}' 7zip 2> /dev/null | grep -q "install ok installed"; then
  apt-mark showmanual 7zip | grep -q 7zip && seven_zip_was_manual=yes
  # Taken away, so that installing the package must bring it.
  apt-get remove -y -qq 7zip < /dev/null > /dev/null
fi
if [ "${KEEP_7ZIP:-0}" != 1 ] && command -v 7zz > /dev/null; then fail "7zz is still there after removing 7zip"; fi
# A minimal Debian leaves man pages out (a path-exclude in /etc/dpkg/dpkg.cfg.d); this one
# page is let in, as a user who wants manual pages there would.
apt-get install -y -qq -o Dpkg::Options::=--path-include=/usr/share/man/man1/quillmark.1.gz "$deb" < /dev/null > /dev/null
command -v 7zz > /dev/null || fail "installing the package did not bring 7zip"
[ "$(command -v quillmark)" = /usr/bin/quillmark ] || fail "quillmark is not on PATH: $(command -v quillmark || true)"
[ "$(man -w quillmark)" = /usr/share/man/man1/quillmark.1.gz ] || fail "man does not find the page: $(man -w quillmark 2>&1 || true)"
man -P cat quillmark 2> /dev/null | grep -q "rebuild 7z archives smaller" || fail "the manual page does not render"

mkdir "$work/linux"
scripts/make-sample.sh "${DEB_BUILD_DIR:-build-deb}" "$work/linux"
(cd "$work/linux" && quillmark /q sample) || fail "the installed quillmark failed on the sample"
check_result "$work/linux"
echo "Debian package: installed with 7zip, rebuilt the sample, manual page found"

apt-get remove -y -qq quillmark < /dev/null > /dev/null
[ -e /usr/bin/quillmark ] && fail "the package left /usr/bin/quillmark behind"
if [ -n "$seven_zip_was_manual" ]; then apt-mark manual 7zip > /dev/null; fi

# --- Windows zip ------------------------------------------------------------------------
win_build="${WIN_BUILD_DIR:-build-win}"
scripts/fetch-7zip.sh "$win_build" windows
prefix="$root/$win_build/wine-prefix"
program_files="$prefix/drive_c/Program Files/7-Zip"
mkdir -p "$program_files"
cp "$win_build/7-zip/26.03-win-x64/7z.exe" "$win_build/7-zip/26.03-win-x64/7z.dll" "$program_files/"
7zz x -bso0 -bsp0 -o"$work/zip" "$zip"
exe="$(ls "$work"/zip/quillmark-*-windows-x64/quillmark.exe)"
for file in README.md doc/manual.md LICENSE.txt; do
  [ -f "$(dirname "$exe")/$file" ] || fail "the zip lacks $file"
done
mkdir "$work/windows"
cp "$work/linux/sample.7z" "$work/windows/"
(cd "$work/windows" && "$root/cmake/wine-run.sh" /usr/lib/wine/wine64 "$prefix" "$exe" /q /fast sample) ||
  fail "quillmark.exe from the zip failed on the sample"
check_result "$work/windows"
echo "Windows zip: quillmark.exe rebuilt the sample under wine with 7-Zip for Windows"
