#!/usr/bin/env bash
# intro-crunch under every fault a user or a broken system can cause: inputs
# that cannot be read, outputs that cannot be written (a missing folder, a
# directory in the way, /dev/full, a full filesystem, a file size limit),
# malformed inputs of each form and screens a form cannot hold. Each must
# end with its documented status and one line on stderr that says why, and
# leave no output file, whole, partial or temporary. Screens that the old
# reader got wrong must come back unchanged.
# INTRO_CRUNCH names the program; by default the plain and the sanitized
# builds' are checked in turn (the sanitizers' options, which the plain
# build ignores, given to both).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/test.d/sanitizers.bash
if [ -z "${INTRO_CRUNCH:-}" ]; then
  for build in build build-sanitize; do
    [ -x "$build/tools/intro-crunch" ] || continue
    INTRO_CRUNCH=$PWD/$build/tools/intro-crunch sanitized bash "$0"
  done
  exit 0
fi
crunch=$INTRO_CRUNCH
work=$(mktemp -d)
small="$work/small"
trap 'mountpoint -q "$small" && umount "$small"; rm -rf "$work"' EXIT
in="$work/in"
out="$work/out"
mkdir -p "$in" "$out" "$small"
failures=0

fault() {
  echo "12-crunch-faults: $1" >&2
  failures=$((failures + 1))
}

# expect NAME STATUS TEXT OUTDIR -- ARGS...: the run ends with STATUS, its
# stderr is one line starting "intro-crunch: " and holding TEXT, and OUTDIR
# is left as empty as it was.
expect() {
  local name=$1 status=$2 text=$3 dir=$4
  shift 5
  local before after got=0
  before=$(ls -A "$dir")
  "$crunch" "$@" >"$work/stdout" 2>"$work/stderr" || got=$?
  after=$(ls -A "$dir")
  [ "$got" = "$status" ] || fault "$name: exit status $got, not $status ($(head -c 300 "$work/stderr"))"
  [ "$(wc -l <"$work/stderr")" = 1 ] || fault "$name: stderr is not one line: $(head -c 300 "$work/stderr")"
  grep -q '^intro-crunch: ' "$work/stderr" || fault "$name: stderr does not start with 'intro-crunch: '"
  grep -qF -- "$text" "$work/stderr" || fault "$name: stderr lacks '$text': $(head -c 300 "$work/stderr")"
  [ "$before" = "$after" ] || fault "$name: files left in $dir: $(comm -13 <(echo "$before") <(echo "$after") | tr '\n' ' ')"
  [ ! -s "$work/stdout" ] || fault "$name: wrote to stdout"
}

# A small screen in every form, made by the program itself.
printf '\033[0;1;33mhello\033[0m\r\n\033[44mworld' >"$in/ok.ans"
"$crunch" "$in/ok.ans" "$in/ok.inc"
"$crunch" "$in/ok.ans" "$in/ok.bin"
"$crunch" "$in/ok.ans" "$in/ok.crunched"

# Inputs that cannot be read: status 1 and the system's reason.
mkdir "$in/folder.ans"
ln -s /proc/self/mem "$in/io-error.bin"  # reading a process's memory at address 0 fails with EIO
expect "a directory as input" 1 "cannot read $in/folder.ans: Is a directory" "$out" -- "$in/folder.ans" "$out/x.crunched"
expect "an I/O error" 1 "cannot read $in/io-error.bin: Input/output error" "$out" -- "$in/io-error.bin" "$out/x.ans"
expect "a missing input" 1 "cannot read $in/missing.inc: No such file or directory" "$out" -- "$in/missing.inc" "$out/x.ans"
ln -s /dev/zero "$in/endless.ans"
expect "an endless input" 3 "more than 16 MiB" "$out" -- "$in/endless.ans" "$out/x.crunched"

# Outputs that cannot be written: status 1 and the reason.
expect "a missing folder" 1 "cannot write $out/none/x.ans" "$out" -- "$in/ok.inc" "$out/none/x.ans"
mkdir "$out/taken.ans"
expect "a directory in the way" 1 "cannot write $out/taken.ans" "$out" -- "$in/ok.inc" "$out/taken.ans"
rmdir "$out/taken.ans"
ln -s /dev/full "$out/full.crunched"
expect "/dev/full" 1 "cannot write $out/full.crunched: No space left on device" "$out" -- "$in/ok.ans" "$out/full.crunched"
rm "$out/full.crunched"
for what in help version; do
  got=0
  "$crunch" "--$what" >/dev/full 2>"$work/stderr" || got=$?
  [ "$got" = 1 ] && grep -qx "intro-crunch: cannot write the $what: No space left on device" "$work/stderr" ||
    fault "--$what to /dev/full: exit status $got, $(head -c 300 "$work/stderr")"
done
"$crunch" --version | grep -qx 'intro-crunch [0-9][0-9.]*' || fault "--version: $("$crunch" --version 2>&1 | head -c 300)"
# A file size limit (as a quota would set) stops the write instead of the program.
got=0
(ulimit -f 1 && exec "$crunch" "$in/ok.ans" "$out/big.bin") 2>"$work/stderr" || got=$?
[ "$got" = 1 ] || fault "a file size limit: exit status $got, not 1"
grep -qF "cannot write $out/big.bin: File too large" "$work/stderr" || fault "a file size limit: $(head -c 300 "$work/stderr")"
[ -z "$(ls -A "$out")" ] || fault "a file size limit: files left: $(ls -A "$out")"
# A full filesystem, where one can be mounted (root, or a container that
# allows it): a tmpfs of one page, filled up.
if mount -t tmpfs -o size=4k,nr_inodes=16 intro-crunch-faults "$small" 2>/dev/null; then
  head -c 1M /dev/zero >"$small/filler" 2>/dev/null || true
  expect "a full filesystem" 1 "cannot write $small/x.bin: No space left on device" "$small" -- "$in/ok.ans" "$small/x.bin"
  umount "$small"
else
  echo "12-crunch-faults: no tmpfs can be mounted here; the full filesystem is left to the file size limit" >&2
fi

# Malformed inputs of each form: status 3 and the place.
source_with() {  # the small layers source with one text replaced
  python3 -c 'import os, sys; a = [os.fsencode(x) for x in sys.argv[1:]]; sys.stdout.buffer.write(open(a[0], "rb").read().replace(a[1], a[2], 1))' \
    "$in/ok.inc" "$1" "$2"
}
source_with $'\nhello\n' $'\n\xC1\xA8ello\n' >"$in/overlong.inc"
source_with $'\nhello\n' $'\nhel\xE2\x96\n' >"$in/cut-utf8.inc"
source_with $'\nhello\n' $'\nhell\xE2\x82\xAC\n' >"$in/not-437.inc"
source_with $'\nYYYYY\n' $'\nYYYzY\n' >"$in/no-letter.inc"
source_with $'\nYYYYY\n' $'\nYYY\xC3\x99\n' >"$in/wide-letter.inc"
source_with $'\nY 14 0' $'\nY 14 0\nY 1 0' >"$in/twice.inc"
source_with 'R"legend(' 'R"legnd(' >"$in/no-legend.inc"
printf 'ok\033[1;' >"$in/cut.ans"
{ for _ in $(seq 25); do printf 'x\r\n'; done; printf 'y'; } >"$in/tall.ans"
head -c 3999 /dev/zero >"$in/short.bin"
printf 'ab\032\005' >"$in/cut.crunched"
{ head -c 25 /dev/zero | tr '\0' '\030'; printf 'x'; } >"$in/below.crunched"
expect "overlong UTF-8" 3 "$in/overlong.inc: line 12, column 1: malformed UTF-8" "$out" -- "$in/overlong.inc" "$out/x.ans"
expect "UTF-8 cut short" 3 "$in/cut-utf8.inc: line 12, column 4: malformed UTF-8" "$out" -- "$in/cut-utf8.inc" "$out/x.ans"
expect "no code page 437 byte" 3 "line 12, column 5: a character has no code page 437 byte" "$out" -- "$in/not-437.inc" "$out/x.ans"
expect "a letter outside the legend" 3 "line 39, column 4: a colour letter is not in the legend" "$out" -- "$in/no-letter.inc" "$out/x.ans"
expect "a letter beyond ASCII" 3 "line 39, column 4: a colour letter must be an ASCII character" "$out" -- "$in/wide-letter.inc" "$out/x.ans"
expect "a letter defined twice" 3 "line 68, column 1: the legend defines this letter twice" "$out" -- "$in/twice.inc" "$out/x.ans"
expect "no legend" 3 "no legend layer" "$out" -- "$in/no-legend.inc" "$out/x.ans"
expect "an escape cut short" 3 "$in/cut.ans: the file ends inside the escape sequence at byte 2" "$out" -- "$in/cut.ans" "$out/x.inc"
expect "art below row 24" 3 "$in/tall.ans: byte 75 would write row 25" "$out" -- "$in/tall.ans" "$out/x.inc"
expect "a short text page" 3 "a text page is 4000 bytes, not 3999" "$out" -- "$in/short.bin" "$out/x.ans"
expect "a run code cut short" 3 "$in/cut.crunched: byte 2: the run code is cut short" "$out" -- "$in/cut.crunched" "$out/x.ans"
expect "a cell below the page" 3 "$in/below.crunched: byte 25 writes a cell below" "$out" -- "$in/below.crunched" "$out/x.ans"

# Screens a form cannot hold: status 3 naming the cell, nothing written.
{ printf '\033'; tail -c 3999 "$in/ok.bin"; } >"$in/escape-char.bin"
{ printf 'a\217'; tail -c 3998 "$in/ok.bin"; } >"$in/blink.bin"
expect "a cell an ANSI reader acts on" 3 "$out/x.ans: row 0, column 0 holds 1Bh" "$out" -- "$in/escape-char.bin" "$out/x.ans"
expect "a blinking cell in the layers" 3 "$out/x.inc: row 0, column 0 blinks" "$out" -- "$in/blink.bin" "$out/x.inc"
expect "a stream too long" 3 "more than its 16-bit length can count" "$out" -- "$in/ok.ans" "$out/x.crunched" --trailing-new-lines 65535

# A name as long as the file system allows (255 bytes) is written under
# it, and nothing else is left.
long_name=$(printf 'n%.0s' $(seq 251)).ans
if "$crunch" "$in/ok.inc" "$out/$long_name" 2>"$work/stderr"; then
  [ "$(ls -A "$out")" = "$long_name" ] || fault "a 255-byte name: left $(ls -A "$out" | cut -c1-40 | tr '\n' ' ')"
  rm "$out/$long_name"
else
  fault "a 255-byte name: $(head -c 300 "$work/stderr")"
fi

# Screens whose text once confused the layers reader go back and forth
# unchanged.
printf 'R"colours( R"legend( R"characters(' >"$in/openings.ans"
if "$crunch" "$in/openings.ans" "$out/openings.inc" --date 20261222 2>"$work/stderr" &&
  "$crunch" "$out/openings.inc" "$out/back.ans" --date 20261222 2>>"$work/stderr" &&
  "$crunch" "$in/openings.ans" "$out/direct.ans" --date 20261222 2>>"$work/stderr"; then
  cmp -s "$out/back.ans" "$out/direct.ans" || fault "a layer's opening in the text: the layers source did not read back the same"
else
  fault "a layer's opening in the text: $(head -c 300 "$work/stderr")"
fi

if [ "$failures" -gt 0 ]; then
  echo "12-crunch-faults: $failures of the checks failed" >&2
  exit 1
fi
echo "12-crunch-faults: every fault of $crunch ended as documented" >&2
