#!/usr/bin/env bash
# Builds and runs the benchmarks. Each prints its own baseline from the same run.
#   bash scripts/bench.sh [video_size_mib] [rebuild_files]
# The check and the rebuild build their disks in $BENCH_DIR (default: the
# current folder); run as root with that folder on a disk file system (not
# tmpfs), they print cold-cache figures too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_TYPE=Release BUILD_DIR="${BUILD_DIR:-build-bench}" bash scripts/build.sh
bin="${BUILD_DIR:-build-bench}/bench"
# Everything printed is kept, so that the ratios can be listed together at the end.
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
exec > >(tee "$log")
echo "== scramble and shuffle against memcpy"
"$bin/bench_scramble"
echo "== transfer of a ${1:-512} MiB video against cp"
"$bin/bench_transfer" "${1:-512}"
echo "== opening a file named in another letter case, against ls of its folder"
"$bin/bench_case_lookup"
echo "== song book pages of a 200,000-song encrypted book against the sqlcipher shell"
"$bin/bench_songbook" 200000
echo "== range deletion and song list file against the sqlcipher shell"
"$bin/bench_songlist"
echo "== rebuild of the song book from ${2:-20000} .ORV files, with and without the old book, against a raw walk + header read and find | xargs -P8 head -c 2048"
"$bin/bench_rebuild" "${2:-20000}" --dir "${BENCH_DIR:-$PWD}"
echo "== New DB -> Create in the dialog (offscreen) of ${NEWDB_SONGS:-100000} songs against the tool's rebuild"
"$bin/bench_newdb_dialog" "${NEWDB_SONGS:-100000}"
echo "== New DB -> Create in the dialog on an X display (Xvfb) of ${NEWDB_SONGS:-100000} songs against the tool's rebuild"
xvfb-run -a -s "-screen 0 1280x1024x24" "$bin/bench_newdb_dialog" "${NEWDB_SONGS:-100000}" --display
echo "== import: listing CDG+MP3 pairs against ls, and the import run of small videos and CDG songs against cp -r and one cp per file"
"$bin/bench_import"
echo "== disk check of ${CHECK_SONGS:-100000} songs against a raw walk reading the same headers and find | xargs -P8 head -c 2048"
"$bin/bench_check" "${CHECK_SONGS:-100000}" --dir "${BENCH_DIR:-$PWD}"
echo "== media check: fast stage of ${MEDIA_VIDEOS:-1000} stored videos against ffprobe, deep stage against ffmpeg -f null, a second check --media of ${MEDIA_SONGS:-100000} songs against a plain check"
"$bin/bench_media" "${MEDIA_VIDEOS:-1000}" "${MEDIA_SONGS:-100000}" --dir "${BENCH_DIR:-$PWD}"
echo "== zephra-hdd-cli import of ${IMPORT_FILES:-1000} small videos, as many CDG songs and ${IMPORT_LARGE_MIB:-1024} MiB of 100 MiB videos against cp -r and one cp per file"
"$bin/bench_cli_import" "${IMPORT_FILES:-1000}" --large-mib "${IMPORT_LARGE_MIB:-1024}" --dir "${BENCH_DIR:-$PWD}"
echo "== sync of ${SYNC_MIB:-256} MiB of videos to one target against cp -r, and to three targets;"
echo "   a re-sync of 100,000 songs (half CDG) against rsync -a --dry-run and rsync -a"
"$bin/bench_sync" "${SYNC_MIB:-256}"
echo "== printable song book of ${SONGBOOK_SONGS:-100000} songs (title and singer indexes) against list"
"$bin/bench_songbook_pdf" "${SONGBOOK_SONGS:-100000}"
echo "== song book page for phones of ${WEBBOOK_SONGS:-200000} songs against the PDF, then in Chromium at 4x CPU throttling"
"$bin/bench_songbook_html" "${WEBBOOK_SONGS:-200000}"
echo "== apply of a sheet: ${APPLY_SONGS:-10000} title edits and ${APPLY_RENUMBERS:-1000} renumbers against bare header rewrites"
"$bin/bench_apply" "${APPLY_SONGS:-10000}" "${APPLY_RENUMBERS:-1000}"
echo "== duplicates: names of ${DUP_ROWS:-200000} rows against the shell's GROUP BY, bytes against xxhsum -P8, fingerprints of ${DUP_SONGS:-1000} songs against fpcalc"
"$bin/bench_duplicates" "${DUP_ROWS:-200000}" 400 4 "${DUP_SONGS:-1000}"
echo "== snapshot of a ${SNAPSHOT_SONGS:-200000}-song book (online backup through the cipher) against cp of the file"
"$bin/bench_snapshot" "${SNAPSHOT_SONGS:-200000}" --dir "${BENCH_DIR:-$PWD}"
echo "== range delete of ${TRASH_SONGS:-10000} songs into the trash and their restore, against the deletion for good (files just written, then flushed)"
"$bin/bench_trash" "${TRASH_SONGS:-10000}"
echo "== every ratio above (this project against its baseline)"
grep -E '^== |ratio| x ' "$log" | grep -v '^== every ratio' || true
