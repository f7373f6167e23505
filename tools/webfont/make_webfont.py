#!/usr/bin/env python3
"""make_webfont.py GLYPHS.txt OUT.woff2

Turns the glyphs vga_look writes (each code page 437 byte as the VGA draws it in its 9x16 cell) into a web
font: each lit dot a square of the outline, the cell's full height between the ascender and the descender, so
that at a font size of 16 pixels (or any multiple) a cell is 9x16 device pixels with every dot on the pixel grid
and block and line characters meet the next cell without a gap."""
import sys

import fontforge

CELL_WIDTH, CELL_HEIGHT, ABOVE_BASELINE = 9, 16, 12
DOT = 64  # font units a dot; the em is the cell's height
EM = CELL_HEIGHT * DOT


def read_glyphs(path):
    glyphs = []
    with open(path, encoding="ascii") as text:
        for number, line in enumerate(text, 1):
            fields = line.split()
            if len(fields) != 2 + CELL_HEIGHT or not fields[1].startswith("U+"):
                sys.exit(f"{path}:{number}: not a glyph line")
            rows = [int(field, 16) for field in fields[2:]]
            if any(row >> CELL_WIDTH for row in rows):
                sys.exit(f"{path}:{number}: a row wider than {CELL_WIDTH} dots")
            glyphs.append((int(fields[0], 16), int(fields[1][2:], 16), rows))
    if sorted(code for code, _, _ in glyphs) != list(range(256)):
        sys.exit(f"{path}: every byte 00-FF once is expected")
    return glyphs


def draw(glyph, rows):
    pen = glyph.glyphPen()
    for y, row in enumerate(rows):
        top = (ABOVE_BASELINE - y) * DOT
        x = 0
        while x < CELL_WIDTH:
            if not row >> (CELL_WIDTH - 1 - x) & 1:
                x += 1
                continue
            start = x
            while x < CELL_WIDTH and row >> (CELL_WIDTH - 1 - x) & 1:
                x += 1
            # one run of dots, clockwise as TrueType wants an outer contour
            pen.moveTo((start * DOT, top))
            pen.lineTo((x * DOT, top))
            pen.lineTo((x * DOT, top - DOT))
            pen.lineTo((start * DOT, top - DOT))
            pen.closePath()
    pen = None
    glyph.removeOverlap()
    glyph.simplify()
    glyph.correctDirection()


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_webfont.py GLYPHS.txt OUT.woff2")
    font = fontforge.font()
    font.encoding = "UnicodeFull"
    font.fontname, font.familyname, font.fullname = "DoorhostVGA", "Doorhost VGA", "Doorhost VGA"
    font.copyright = "The stand-in VGA's ROM font (Debian console-data default8x16)"
    font.em = EM
    font.ascent, font.descent = ABOVE_BASELINE * DOT, (CELL_HEIGHT - ABOVE_BASELINE) * DOT
    # every table's line metrics the cell itself, so that a browser's line is exactly one cell high
    for name in ("os2_typoascent", "hhea_ascent", "os2_winascent"):
        setattr(font, name, ABOVE_BASELINE * DOT)
    font.os2_typodescent = font.hhea_descent = -(CELL_HEIGHT - ABOVE_BASELINE) * DOT
    font.os2_windescent = (CELL_HEIGHT - ABOVE_BASELINE) * DOT
    font.os2_typolinegap = font.hhea_linegap = 0
    for name in ("os2_typoascent_add", "os2_typodescent_add", "hhea_ascent_add", "hhea_descent_add",
                 "os2_winascent_add", "os2_windescent_add"):
        setattr(font, name, False)
    font.os2_use_typo_metrics = True
    notdef = font.createChar(-1, ".notdef")
    notdef.width = CELL_WIDTH * DOT
    seen = set()
    for _, codepoint, rows in read_glyphs(sys.argv[1]):
        if codepoint in seen:  # 00 and 20 are both a blank
            continue
        seen.add(codepoint)
        glyph = font.createChar(codepoint)
        draw(glyph, rows)
        glyph.width = CELL_WIDTH * DOT  # after the pen, which sets the glyph anew
    font.generate(sys.argv[2], flags=("opentype", "no-hints", "omit-instructions"))


main()
