#!/bin/sh
# Builds and runs every test.
set -eu
cd "$(dirname "$0")/.."
# Cheap, so first: no committed merge-conflict markers.
scripts/check-conflict-markers.sh
scripts/setup.sh
scripts/build.sh
scripts/fetch-7zip.sh "${BUILD_DIR:-build}" old
# Everything the tests need is here now: a test that would skip fails instead.
QUILLMARK_TESTS_NO_SKIP=1 ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j "$(nproc)"
