"""README and the pages under docs/: every relative link names a file of the checkout, and every
#anchor a heading of the page it points into, as GitHub renders them."""

import re
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]

# Pages README links to that are written on other branches. Remove a name once its page is in.
PENDING: set[str] = set()

LINK = re.compile(r"\]\(([^)\s]+)\)")
FENCE = re.compile(r"^```.*?^```", re.S | re.M)


def anchor(heading):
    """GitHub's anchor for a heading: lower case, punctuation but '-' and '_' dropped, each blank
    a '-'."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(page):
    seen, found = {}, set()
    for line in FENCE.sub("", page.read_text()).splitlines():
        m = re.match(r"#{1,6} (.*)", line)
        if m:
            base = anchor(m.group(1))
            n = seen.get(base, 0)
            seen[base] = n + 1
            found.add(base if n == 0 else f"{base}-{n}")
    return found


def links(page):
    for target in LINK.findall(FENCE.sub("", page.read_text())):
        if not re.match(r"[a-z]+:", target):
            yield target


def test_anchor_rule():
    cases = [
        ("Boost's parser", "boosts-parser"),
        ("`--check`", "--check"),
        ("Checking the hook: `--check` and `--explain`", "checking-the-hook---check-and---explain"),
        ("The two forms", "the-two-forms"),
    ]
    assert [anchor(h) for h, _ in cases] == [a for _, a in cases]


@pytest.mark.parametrize("page", PAGES, ids=[p.relative_to(ROOT).as_posix() for p in PAGES])
def test_links_resolve(page):
    broken = []
    for target in links(page):
        path, _, fragment = target.partition("#")
        dest = (page.parent / path).resolve() if path else page
        name = dest.relative_to(ROOT).as_posix() if dest.is_relative_to(ROOT) else str(dest)
        if name in PENDING:
            continue
        if not dest.exists():
            broken.append(f"{target}: no such file")
        elif fragment and dest.suffix == ".md" and fragment not in anchors(dest):
            broken.append(f"{target}: no such heading")
    assert broken == []


def test_pending_pages_are_still_missing():
    # A pending page that has arrived is checked like any other: take it off the list.
    assert [name for name in sorted(PENDING) if (ROOT / name).exists()] == []
