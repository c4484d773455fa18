#!/usr/bin/env bash
# The README and the pages under docs/: the README opens with the two
# commands that build, play and test everything, and every relative link
# between them (and to the files they name) leads to a file that exists and,
# with a #part, to a heading of that page. Needs no build; well under a second.
set -euo pipefail
cd "$(dirname "$0")/../.."
python3 - <<'PY'
import pathlib, re, sys

opening = """```sh
scripts/run.sh    # builds the intro and plays it (installs the Debian packages it needs)
scripts/test.sh   # builds everything and passes every test, plain and sanitized (likewise)
```
"""
faults = []
readme = pathlib.Path("README.md")
if not readme.read_text(encoding="utf-8").startswith(opening):
    faults.append("README.md: does not open with the run.sh and test.sh block")

def prose(text):
    """The text outside fenced code blocks, where a link is a link."""
    return re.sub(r"^```.*?^```$", "", text, flags=re.S | re.M)

def anchors(page):
    """The ids a renderer gives the page's headings: lower case, spaces as
    hyphens, other punctuation dropped."""
    return {re.sub(r"[^\w\- ]", "", h.strip().lower()).replace(" ", "-")
            for h in re.findall(r"^#+ (.*)$", prose(page.read_text(encoding="utf-8")), re.M)}

pages = [readme] + sorted(pathlib.Path("docs").glob("*.md"))
for page in pages:
    for target in re.findall(r"\]\(([^)\s]+)\)", prose(page.read_text(encoding="utf-8"))):
        if re.match(r"[a-z]+:", target):
            continue
        path, _, part = target.partition("#")
        linked = (page.parent / path).resolve() if path else page.resolve()
        if not linked.exists():
            faults.append(f"{page}: link to {target}: no such file")
        elif part and part not in anchors(linked):
            faults.append(f"{page}: link to {target}: no such heading")
for fault in faults:
    print("08-docs: " + fault, file=sys.stderr)
sys.exit(1 if faults else 0)
PY
