#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
cd "${BUILD_DIR:-build}"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" "$@"
# The package made from this build, checked and installed once.
bash "$OLDPWD"/scripts/test-package.sh "$PWD"
# The suite again under AddressSanitizer and UndefinedBehaviorSanitizer
# (scripts/test-sanitize.sh, about half an hour on two cores): with
# ZEPHRA_SANITIZE=1, or run that script on its own.
if [ "${ZEPHRA_SANITIZE:-0}" = 1 ]; then
    cd "$OLDPWD" && bash scripts/test-sanitize.sh "$@"
fi
