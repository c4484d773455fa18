#!/usr/bin/env bash
# Grows the seed corpora kept in fuzz/corpus: runs each fuzz target (every
# one, or those named) for SECONDS (default 300), all at once, from its
# corpus, then rebuilds the corpus minimised with libFuzzer's -merge=1 from
# its named seeds (kept whatever they add), the old corpus and the new
# inputs: an input stays only when it adds coverage. Commit the result.
# Usage: fuzz/grow-corpus.sh [SECONDS [TARGET...]]
set -euo pipefail
cd "$(dirname "$0")/.."
time=${1:-300}
shift || true
read -ra all <<<"$(fuzz/build.sh)"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in "${targets[@]}"; do
  mkdir -p "$work/$target/found"
  build-fuzz/fuzz/fuzz_$target -max_total_time="$time" -timeout=30 -entropic_scale_per_exec_time=1 \
    -artifact_prefix="build-fuzz/crash-$target-" "$work/$target/found" "fuzz/corpus/$target" \
    >"$work/$target/log" 2>&1 &
done
failed=0
for job in $(jobs -p); do wait "$job" || failed=1; done
if [ "$failed" = 1 ]; then
  grep -l 'ERROR\|fuzz check failed' "$work"/*/log | while read -r log; do tail -n 30 "$log" >&2; done
  echo "grow-corpus: a target found a fault; its input is in build-fuzz/crash-*; the corpora are unchanged" >&2
  exit 1
fi

for target in "${targets[@]}"; do
  corpus=fuzz/corpus/$target
  mkdir -p "$work/$target/merged" "$work/$target/old"
  # Named seeds are kept as they are; the inputs libFuzzer named by their
  # hash are merged again with the new ones.
  for file in "$corpus"/*; do
    if [[ $(basename "$file") =~ ^[0-9a-f]{40}$ ]]; then cp "$file" "$work/$target/old/"; else cp "$file" "$work/$target/merged/"; fi
  done
  build-fuzz/fuzz/fuzz_$target -merge=1 "$work/$target/merged" "$work/$target/old" "$work/$target/found" \
    >"$work/$target/merge.log" 2>&1
  rm -rf "$corpus"
  cp -r "$work/$target/merged" "$corpus"
  echo "grow-corpus: fuzz/corpus/$target holds $(ls "$corpus" | wc -l) inputs" >&2
done
