#!/usr/bin/env python3
"""Writes the sample home directory for doorhost: the VORTAXiS backdrop and five entry
animations for klavo. Output is code page 437 with CR LF line ends, as a DOS BBS keeps it."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
HOME = os.path.join(HERE, "home")
ESC = "\x1b"


def sgr(*codes):
    return ESC + "[" + ";".join(str(c) for c in codes) + "m"


# PC colour number -> SGR, as the door's own colour texts do it.
def fg(n):
    return sgr(1 if n >= 8 else 0, 30 + [0, 4, 2, 6, 1, 5, 3, 7][n % 8])


def bg(n):
    return sgr(40 + [0, 4, 2, 6, 1, 5, 3, 7][n % 8])


def cells(pairs):
    """A line from (colour, character) pairs, with a colour text only where it changes."""
    out, current = "", None
    for colour, ch in pairs:
        if colour != current and not (ch == " " and current is not None):
            out += fg(colour)
            current = colour
        out += ch
    return out


def write(path, lines, eof=True):
    # the door reads an animation line into a 255-byte buffer
    assert eof or all(len(line.encode("cp437")) <= 254 for line in lines), path
    data = "\r\n".join(lines) + "\r\n"
    raw = data.encode("cp437")
    if eof:
        raw += b"\x1a"
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(raw)


# ---- The backdrop ---------------------------------------------------------------------------

FONT = {
    "V": ["##   ##", "##   ##", "##   ##", " ## ## ", "  ###  ", "   #   "],
    "O": [" ##### ", "##   ##", "##   ##", "##   ##", "##   ##", " ##### "],
    "R": ["###### ", "##   ##", "###### ", "##  ## ", "##   ##", "##   ##"],
    "T": ["#######", "  ###  ", "  ###  ", "  ###  ", "  ###  ", "  ###  "],
    "A": [" ##### ", "##   ##", "#######", "##   ##", "##   ##", "##   ##"],
    "X": ["##   ##", " ## ## ", "  ###  ", " ## ## ", "##   ##", "##   ##"],
    "i": ["  ", "##", "  ", "##", "##", "##"],
    "S": [" ######", "##     ", " ##### ", "     ##", "     ##", "###### "],
}


def logo(word, gap=1):
    rows = ["" for _ in range(6)]
    for k, ch in enumerate(word):
        for r in range(6):
            rows[r] += FONT[ch][r] + (" " * gap if k < len(word) - 1 else "")
    return rows


def render_logo(rows, left):
    """Block letters with a shaded drop shadow, coloured from white at the top to blue."""
    width = max(len(r) for r in rows) + 1
    grid = [[" "] * width for _ in range(len(rows) + 1)]
    for r, row in enumerate(rows):
        for c, ch in enumerate(row):
            if ch == "#":
                grid[r][c] = "#"
    for r, row in enumerate(rows):
        for c, ch in enumerate(row):
            if ch == "#" and grid[r + 1][c + 1] == " ":
                grid[r + 1][c + 1] = "s"
    shades = [15, 11, 11, 3, 9, 1, 1]
    out = []
    for r, row in enumerate(grid):
        line, current = " " * left, None
        for ch in row:
            want = shades[r] if ch == "#" else 8 if ch == "s" else None
            if want is not None and want != current:
                line += fg(want)
                current = want
            line += "\u2588" if ch == "#" else "\u2591" if ch == "s" else " "
        out.append(line.rstrip())
    return out


def frame_line(inner, width=78, left="\u2551", right="\u2551", colour=1):
    """One row of the frame: borders in colour, the inner text padded to the width."""
    visible = 0
    i = 0
    while i < len(inner):
        if inner[i] == ESC:
            i = inner.index("m", i) + 1
            continue
        visible += 1
        i += 1
    return fg(colour) + left + inner + " " * (width - visible) + fg(colour) + right


def centred(text, colour, width=78):
    pad = (width - len(text)) // 2
    return " " * pad + fg(colour) + text + " " * (width - len(text) - pad)


def backdrop():
    lines = [sgr(0) + bg(0) + fg(1) + "\u2554" + "\u2550" * 78 + "\u2557"]
    bar = "".join(fg(c) + ch for c, ch in [(8, "\u2591"), (1, "\u2592"), (9, "\u2593"), (11, "\u2588")])
    bar_r = "".join(fg(c) + ch for c, ch in [(11, "\u2588"), (9, "\u2593"), (1, "\u2592"), (8, "\u2591")])
    lines.append(frame_line(" " + bar * 3 + " " * 52 + bar_r * 3 + " "))
    lines.append(frame_line(""))
    art = render_logo(logo("VORTAXiS"), 0)
    width = max(len(strip(a)) for a in art)
    for a in art:
        pad = (78 - width) // 2
        lines.append(frame_line(" " * pad + a))
    lines.append(frame_line(""))
    lines.append(frame_line(centred("\u00b7 \u2219 \u25a0  e N T R Y   a N i M A T i O N   d O O R  \u25a0 \u2219 \u00b7", 7)))
    lines.append(frame_line(""))
    box = 50
    left = (78 - box - 2) // 2
    lines.append(frame_line(" " * left + fg(3) + "\u250c" + "\u2500" * box + "\u2510"))
    for label, value in [("door", "KLAVO v1.0"), ("coded by", "!QUiLLON!"), ("group", "VORTAXiS"),
                         ("host", "ProBoard 2.10 module")]:
        text = fg(8) + "\u2219 " + fg(3) + label.ljust(10) + fg(8) + ": " + fg(15) + value
        vis = 2 + 10 + 2 + len(value)
        lines.append(frame_line(" " * left + fg(3) + "\u2502 " + text + " " * (box - 1 - vis) + fg(3) + "\u2502"))
    lines.append(frame_line(" " * left + fg(3) + "\u2514" + "\u2500" * box + "\u2518"))
    lines.append(frame_line(""))
    lines.append(frame_line(centred("\u25a0 press any key to enter the board \u25a0", 8)))
    lines.append(frame_line(" " + bar * 3 + " " * 52 + bar_r * 3 + " "))
    lines.append(fg(1) + "\u255a" + "\u2550" * 78 + "\u255d" + sgr(0))
    # row 24 stays free for the animation
    return lines


def strip(s):
    out, i = "", 0
    while i < len(s):
        if s[i] == ESC:
            i = s.index("m", i) + 1
            continue
        out += s[i]
        i += 1
    return out


# ---- The animations -------------------------------------------------------------------------
# Header: frame count, play mode (Y: ping-pong), pause (x 80 ms, 4 and more: 300 ms), column.


def scanner():
    """Ping-pong: a bright block sweeps across a dim track with a fading trail."""
    width, frames = 40, []
    for pos in range(0, width - 3, 3):
        track = [(8, "\u00b7")] * width
        for k, (colour, ch) in enumerate([(15, "\u2588"), (11, "\u2593"), (3, "\u2592"), (1, "\u2591")]):
            for p in (pos - k, pos + 3 + k):
                if 0 <= p < width:
                    track[p] = (colour, ch)
        track[pos] = track[pos + 1] = track[pos + 2] = (15, "\u2588")
        frames.append(cells([(9, "\u00ab")] + track + [(9, "\u00bb")]))
    return ["%d Y 1 20" % len(frames)] + frames


def marquee():
    """Cyclic: a greeting that scrolls through a window."""
    text = " \u25a0 welcome to VORTAXiS \u25a0 entry animation by KLAVO \u25a0 greets to all callers \u25a0 "
    window, frames = 50, []
    for start in range(0, len(text), 2):
        view = (text * 3)[start:start + window]
        out = fg(1) + "\u2590" + bg(1)
        out += cells([(15 if ch.isupper() else 14 if ch == "\u25a0" else 11, ch) for ch in view])
        frames.append(out + bg(0) + fg(1) + "\u258c")
    return ["%d N 1 15" % len(frames)] + frames


def still():
    """Static: a single frame that stays until the key."""
    line = (fg(8) + "\u2591\u2592\u2593" + fg(7) + "\u2588 " + fg(15) + "press any key" + fg(7) + " \u2588"
            + fg(8) + "\u2593\u2592\u2591")
    return ["1 N 0 29", line]


def pulse():
    """Ping-pong: the group's name glows up from dark to white and back."""
    ramp = [8, 1, 9, 3, 11, 7, 15]
    frames = []
    for k, c in enumerate(ramp):
        edge = ramp[max(0, k - 2)]
        frames.append(fg(edge) + "\u2550\u2550\u2561 " + fg(c) + "v o r t a x i s" + fg(edge) + " \u255e\u2550\u2550")
    return ["%d Y 2 28" % len(frames)] + frames


def progress():
    """Cyclic: a spinner and a filling bar."""
    spin = "|/-\\"
    frames = []
    for k in range(12):
        bar = fg(10) + "\u2588" * k + fg(2) + "\u2592" * (11 - k)
        frames.append(fg(15) + spin[k % 4] + fg(8) + " loading " + fg(2) + "[" + bar + fg(2) + "]" +
                      fg(8) + " %3d%%" % (k * 100 // 11))
    return ["%d n 1 30" % len(frames)] + frames


def main():
    write(os.path.join(HOME, "BACKDROP.ANS"), backdrop())
    for n, make in enumerate([scanner, marquee, still, pulse, progress], start=1):
        write(os.path.join(HOME, "ENTERS", "ENTER%d.ANS" % n), make(), eof=False)


if __name__ == "__main__":
    main()
