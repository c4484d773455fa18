#!/usr/bin/env bash
# The option and exit-status tables of README.md and docs/*.md, written from
# the programs' own tables by intro-docgen. Each table stands between
#   <!-- options: PROGRAM -->      and  <!-- /options: PROGRAM -->
#   <!-- exit-status: PROGRAM -->  and  <!-- /exit-status: PROGRAM -->
#
#   scripts/docs.sh --write [DOCGEN]   rewrites the tables in place
#   scripts/docs.sh --check [DOCGEN]   fails, naming each file and table,
#                                      when one differs from the programs'
# DOCGEN: the intro-docgen to run, by default build/tools/intro-docgen.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-}
docgen=${2:-build/tools/intro-docgen}
if [ "$mode" != --write ] && [ "$mode" != --check ]; then
  echo "usage: scripts/docs.sh --write|--check [INTRO-DOCGEN]" >&2
  exit 2
fi
if [ ! -x "$docgen" ]; then
  echo "docs: no $docgen: build first" >&2
  exit 1
fi
shopt -s nullglob
exec python3 - "$mode" "$docgen" README.md docs/*.md <<'EOF'
import re
import subprocess
import sys

mode, docgen, paths = sys.argv[1], sys.argv[2], sys.argv[3:]
BLOCK = re.compile(r"(<!-- (options|exit-status): ([\w-]+) -->\n)(.*?)(<!-- /\2: \3 -->)", re.S)
stale = []
for path in paths:
    with open(path, encoding="utf-8") as f:
        text = f.read()

    def generated(match):
        table = subprocess.run([docgen, "markdown", match.group(3), match.group(2)], capture_output=True, text=True)
        if table.returncode != 0:
            sys.exit("docs: %s: %s" % (path, table.stderr.strip()))
        if match.group(4) != table.stdout:
            what = "options" if match.group(2) == "options" else "exit statuses"
            stale.append("%s: the %s of %s" % (path, what, match.group(3)))
        return match.group(1) + table.stdout + match.group(5)

    new = BLOCK.sub(generated, text)
    if mode == "--write" and new != text:
        with open(path, "w", encoding="utf-8") as f:
            f.write(new)
if mode == "--check" and stale:
    for line in stale:
        print("docs: %s differ from the program's table (scripts/docs.sh --write)" % line, file=sys.stderr)
    sys.exit(1)
EOF
