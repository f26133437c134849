"""Writes the C++ table of full default lower-case mappings.

The table is taken from the running interpreter, so that the hook lower-cases exactly as that
runtime's str.lower() does for every single code point. Run at build time; the output is not
kept in the repository.
"""

import sys
import unicodedata


def main(out_path: str) -> None:
    rows = []
    width = 1
    for cp in range(0x110000):
        lowered = chr(cp).lower()
        if lowered != chr(cp):
            rows.append((cp, lowered))
            width = max(width, len(lowered))
    if width > 3:
        sys.exit(f"a lower-case mapping of {width} code points does not fit the table")
    with open(out_path, "w", encoding="ascii") as out:
        out.write(f"// Generated from Unicode {unicodedata.unidata_version} by tools/gen_lower_table.py.\n")
        out.write(f"// {len(rows)} code points change under lower-casing.\n")
        for cp, lowered in rows:
            cps = ", ".join(f"0x{ord(ch):X}" for ch in lowered)
            out.write(f"{{0x{cp:X}, {len(lowered)}, {{{cps}}}}},\n")


if __name__ == "__main__":
    main(sys.argv[1])
