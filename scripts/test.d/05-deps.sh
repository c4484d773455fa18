#!/usr/bin/env bash
# scripts/deps.sh against a package database of its own: a copy of it in a
# scratch tree with one list, dpkg-query answering from a table as Debian's
# does, apt-get only noting what it is asked for. Only the names that
# neither an installed package has nor one provides may be asked for: a
# name provided (nodejs from another archive provides npm) is there, and
# apt would refuse the real one as a conflict. Under a second.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts/packages" "$work/bin"
cp scripts/deps.sh "$work/tree/scripts/"
cat >"$work/tree/scripts/packages/case.txt" <<'EOF'
# installed; provided by an installed package (versioned, in a list);
# removed with its configuration left; provided only by a removed package;
# unknown
cmake
npm  nodejs-doc
oldtool
virtual-of-removed
absent
EOF
# package, status, provides
cat >"$work/table" <<'EOF'
cmake	install ok installed	
nodejs	install ok installed	nodejs-doc, npm (= 10.8.2)
oldtool	deinstall ok config-files	
removed	deinstall ok config-files	virtual-of-removed
EOF
cat >"$work/bin/dpkg-query" <<'EOF'
#!/usr/bin/env python3
# dpkg-query -W [-f=FORMAT] [NAME...] over the table beside it.
import sys
args = sys.argv[1:]
fmt = "${Package}\t${Version}\n"
names = []
for a in args:
    if a.startswith("-f="):
        fmt = a[3:]
    elif a.startswith("--showformat="):
        fmt = a[len("--showformat="):]
    elif not a.startswith("-"):
        names.append(a)
rows = [line.rstrip("\n").split("\t") for line in open(sys.argv[0] + ".table")]
abbrev = {"install ok installed": "ii ", "deinstall ok config-files": "rc "}
missing = [n for n in names if n not in [r[0] for r in rows]]
for package, status, provides in rows:
    if names and package not in names:
        continue
    out = fmt.replace("\\t", "\t").replace("\\n", "\n")
    for field, value in (("Package", package), ("Status", status), ("db:Status-Abbrev", abbrev[status]),
                         ("Provides", provides), ("Version", "1")):
        out = out.replace("${" + field + "}", value)
    sys.stdout.write(out)
for n in missing:
    sys.stderr.write("dpkg-query: no packages found matching %s\n" % n)
sys.exit(1 if missing else 0)
EOF
cp "$work/table" "$work/bin/dpkg-query.table"
printf '#!/bin/sh\necho "$*" >>"%s/asked"\n' "$work" >"$work/bin/apt-get"
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

PATH=$work/bin:$PATH bash "$work/tree/scripts/deps.sh" 2>"$work/stderr"
asked=$(grep '^install ' "$work/asked" | sed 's/.*--no-install-recommends //')
if [ "$asked" != "absent oldtool virtual-of-removed" ]; then
  echo "05-deps: asked apt-get for '$asked', not 'absent oldtool virtual-of-removed'" >&2
  exit 1
fi
grep -q '^update' "$work/asked" || { echo "05-deps: no apt-get update before installing" >&2; exit 1; }
echo "05-deps: only the names neither installed nor provided are installed" >&2
