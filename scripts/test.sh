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
# (scripts/test-sanitize.sh, its own build in build-asan/): a memory fault, a
# leak or undefined behaviour fails the test command. ZEPHRA_SANITIZE=0 skips
# that stage.
if [ "${ZEPHRA_SANITIZE:-1}" != 0 ]; then
    cd "$OLDPWD" && bash scripts/test-sanitize.sh "$@"
fi
