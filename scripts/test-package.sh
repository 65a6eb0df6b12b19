#!/usr/bin/env bash
# The package's checks, on a .deb made from an existing build folder (the test
# build: the programs are not built again):
#   bash scripts/test-package.sh [build_dir]
# lintian (errors and unexplained warnings fail; the explained ones are in
# packaging/lintian-overrides), desktop-file-validate, appstreamcli, man's
# warnings, the completion in bash; then, as root, the package is installed
# with apt-get, the installed programs run a prepare/import/list smoke test on
# a temporary disk, and the package is removed again.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"
started=$SECONDS

bash scripts/install-deps.sh --package
rm -f "$build_dir"/zephra-hdd-manager_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
deb=$(realpath "$build_dir"/zephra-hdd-manager_*_amd64.deb)
version=$(dpkg-deb -f "$deb" Version)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
echo "== package $(basename "$deb")"

# Errors and warnings fail. The remaining notes (I:) are not fixed, on purpose:
#   binary-has-unneeded-section .comment: the compiler's version note, which
#     CPack's strip keeps; harmless.
#   hardening-no-bindnow, hardening-no-fortify-functions: this package is made
#     from the test build, whose flags are the project's ordinary ones; the
#     package of scripts/package.sh is built with Debian's hardening flags.
#   spelling-error-in-binary directorys: "Include sub directorys" is the import
#     dialog's text as the operator knows it.
echo "== lintian (at $((SECONDS - started)) s)"
lintian --fail-on error,warning --display-info "$deb"

echo "== desktop entry and AppStream metadata (at $((SECONDS - started)) s)"
desktop-file-validate "$work"/root/usr/share/applications/*.desktop
appstreamcli validate --no-net "$work"/root/usr/share/metainfo/*.metainfo.xml

echo "== manual pages (at $((SECONDS - started)) s)"
for page in "$work"/root/usr/share/man/man1/*.1.gz; do
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        echo "$(basename "$page"): $warnings" >&2
        exit 1
    fi
done

echo "== bash completion (at $((SECONDS - started)) s)"
completion="$work/root/usr/share/bash-completion/completions/zephra-hdd-cli"
bash -c 'source "$1" && complete -p zephra-hdd-cli' bash "$completion"

if [ "$(id -u)" -ne 0 ]; then
    echo "== install test skipped: installing the package needs root (run as root to include it)"
elif dpkg-query -W -f='${Status}' zephra-hdd-manager 2>/dev/null | grep -q "install ok installed"; then
    echo "== install test skipped: zephra-hdd-manager is installed on this machine already and is left as it is"
else
    echo "== install, smoke test, removal (at $((SECONDS - started)) s)"
    apt=(apt-get -o DPkg::Lock::Timeout=600 -y -qq)
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" install "$deb" >"$work/install.log" 2>&1 ||
        { cat "$work/install.log" >&2; exit 1; }
    remove() { DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge zephra-hdd-manager >/dev/null 2>&1; }
    trap 'remove; rm -rf "$work"' EXIT
    expect() { # what, command...
        local what=$1
        shift
        "$@" >/dev/null 2>&1 || { echo "installed package: $what failed: $*" >&2; exit 1; }
    }
    expect "the tool's version" test "$(/usr/bin/zephra-hdd-cli --version)" = \
        "zephra-hdd-cli $version"
    expect "the desktop program's version" test \
        "$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/zephra-hdd-manager --version)" = \
        "zephra-hdd-manager $version"
    expect "man finding the tool's page" man -w zephra-hdd-cli
    expect "man finding the desktop program's page" man -w zephra-hdd-manager
    expect "the completion" bash -c \
        'source /usr/share/bash-completion/completions/zephra-hdd-cli && complete -p zephra-hdd-cli'
    mkdir -p "$work/disk" "$work/media"
    # A one-second MP4 named Title-Singer: the installed tool judges it
    # through the libavformat the package brings before it imports it.
    ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10 -f lavfi -i sine=frequency=440 \
        -t 1 -c:v mpeg4 -c:a aac -shortest "$work/media/Smoke Test-Packager.mp4"
    (
        cd "$work"
        zephra-hdd-cli prepare disk
        zephra-hdd-cli import disk --on-conflict next media
        zephra-hdd-cli list disk
    ) >"$work/smoke.log" 2>&1 || { cat "$work/smoke.log" >&2; exit 1; }
    grep -q "Smoke Test|Packager" "$work/smoke.log" ||
        { echo "the imported song is not listed:" >&2; cat "$work/smoke.log" >&2; exit 1; }
    remove
    trap 'rm -rf "$work"' EXIT
    if [ -e /usr/bin/zephra-hdd-cli ]; then
        echo "the package's removal left /usr/bin/zephra-hdd-cli behind" >&2
        exit 1
    fi
fi
echo "== packaging checks passed in $((SECONDS - started)) s"
