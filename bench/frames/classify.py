#!/usr/bin/env python3
"""Classifies the frames one driver run showed, change by change.

A grabbed frame is good when it shows one whole page at the window's size: it equals a page the
program settled on, or differs from one only within one band of rows no taller than a text line
(--line-px: a status text changing). Where the watcher took the screen beyond the window (a
compositor draws it, and shows the window at its old size for a frame or two after a resize), the
frame's part at the page's size is compared so, and the rest must show the desktop. A page the
program settled on is the frame shown as one of
the driver's pauses ends (the driver pauses once a step's outcome has come, until the next step),
if it had been shown unchanged for --rest-ms by then. Every other frame is bad, however long it
stays: a step the driver does not pause after (the card lost: the next step comes once the window
has given the card up) settles on nothing of its own, so a stale picture shown across it is bad.

  classify.py --steps LOG --frames PREFIX [--examples DIR --label TEXT] [--rest-ms 400] [--line-px 24]

Prints one JSON object: per change, the frames, the bad ones and the longest bad one (ms); notes
name the driver's notes and any pause that ended on a picture not yet at rest.
"""
import argparse
import json
import operator
import os
import struct
import zlib


def read_steps(path):
    steps, pauses, notes = [], [], []
    with open(path) as f:
        for line in f:
            parts = line.split(" ", 2)
            if len(parts) < 3:
                continue
            t, kind, text = int(parts[0]), parts[1], parts[2].strip()
            {"step": steps, "pause": pauses}.get(kind, notes).append((t, text))
    return steps, [t for t, _ in pauses], notes


def read_frames(prefix):
    frames, end, desktop = [], None, None
    with open(prefix + ".idx") as f:
        for line in f:
            p = line.split()
            if p[0] == "desktop":
                desktop = tuple(map(int, p[1:4]))
            elif p[0] == "f":
                frames.append({
                    "t": int(p[1]), "area": tuple(map(int, p[2:6])), "frame": tuple(map(int, p[6:10])),
                    "hash": p[10], "offset": int(p[11]), "shown": tuple(map(int, p[12:16])),
                })
            elif p[0] == "end":
                end = int(p[1])
    for i, fr in enumerate(frames):
        nxt = frames[i + 1]["t"] if i + 1 < len(frames) else (end or fr["t"])
        fr["ms"] = (nxt - fr["t"]) / 1e6
        # What the picture is: its pixels at its size.
        fr["key"] = (fr["hash"], fr["shown"][2], fr["shown"][3])
        # The window's page in it: all of it, or, where a compositor draws the screen and the
        # watcher took the screen beyond the window, the part at the window's size.
        fr["page"] = (fr["area"][2], fr["area"][3]) if desktop else fr["key"][1:]
        fr["desktop"] = desktop
    return frames


def shown_at(frames, t):
    """The frame on the screen at t, or None before the first."""
    last = None
    for fr in frames:
        if fr["t"] > t:
            break
        last = fr
    return last


class Pictures:
    def __init__(self, prefix, frames):
        self.raw = open(prefix + ".raw", "rb")
        self.offset = {}
        self.recent = {}
        for fr in frames:
            if fr["offset"] >= 0:
                self.offset.setdefault(fr["hash"], fr["offset"])

    def rows(self, key):
        return self._rows(self.offset[key[0]], key[1], key[2])

    def desktop_rows(self, desktop):
        return self._rows(*desktop)

    def _rows(self, offset, w, rows):
        # The settled pages and the desktop are asked for again and again: the last few are kept.
        if offset not in self.recent:
            self.raw.seek(offset)
            data = self.raw.read(w * rows * 4)
            if len(self.recent) >= 8:
                del self.recent[next(iter(self.recent))]
            self.recent[offset] = [data[r * w * 4:(r + 1) * w * 4] for r in range(rows)]
        return self.recent[offset]

    def png(self, key, path):
        _, w, h = key
        lines = b"".join(b"\0" + bytes(_rgb(row)) for row in self.rows(key))

        def chunk(kind, data):
            c = kind + data
            return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                    chunk(b"IDAT", zlib.compress(lines, 6)) + chunk(b"IEND", b""))


def _rgb(row):
    out = bytearray(len(row) // 4 * 3)
    out[0::3] = row[2::4]
    out[1::3] = row[1::4]
    out[2::3] = row[0::4]
    return out


def one_line_apart(pictures, a, b, line_px, cache):
    """Same size, and every differing row within one band of at most line_px rows."""
    if a[1:] != b[1:]:
        return False
    pair = (a, b)
    if pair not in cache:
        ra, rb = pictures.rows(a), pictures.rows(b)
        differing = [i for i in range(len(ra)) if ra[i] != rb[i]]
        cache[pair] = bool(differing) and differing[-1] - differing[0] < line_px
    return cache[pair]


def shows_page(pictures, frame, page, line_px, cache, margin=48):
    """Whether the grabbed `frame` shows the settled `page` (a frame too) whole.

    A picture of the window's area: it equals the page's, or is one line's band apart from it. A
    picture of the screen from the window's corner (where a compositor draws the screen, which
    shows a window at its old size for a frame or two after the server applied a new one): its
    part at the page's size is so, and beyond that part and `margin` pixels more (the window
    manager's borders and shadows, which change with the focus) it shows the desktop.
    """
    if not frame["desktop"]:
        key = frame["key"]
        return key == page["key"] or one_line_apart(pictures, key, page["key"], line_px, cache)
    asked = (frame["key"], frame["shown"], page["key"], page["page"])
    if asked not in cache:
        cache[asked] = _shows_page_on_screen(pictures, frame, page, line_px, margin)
    return cache[asked]


def _colours(row):
    # The pad byte is the server's to leave as it likes: a compositor's drawing and the root differ.
    return row[0::4], row[1::4], row[2::4]


def _alike(a, b, tolerance):
    if a == b:
        return True
    pairs = list(zip(_colours(a), _colours(b)))
    if all(x == y for x, y in pairs):
        return True
    return tolerance > 0 and max(max(map(abs, map(operator.sub, x, y))) for x, y in pairs) <= tolerance


def _shows_page_on_screen(pictures, frame, page, line_px, margin):
    w, h = page["page"]
    x, y, taken_w, taken_h = frame["shown"]
    if taken_w < w or taken_h < h:
        return False
    rows, settled = pictures.rows(frame["key"]), pictures.rows(page["key"])
    differing = [i for i in range(h) if not _alike(rows[i][:w * 4], settled[i][:w * 4], 0)]
    if differing and differing[-1] - differing[0] >= line_px:
        return False
    desktop = pictures.desktop_rows(frame["desktop"])
    for i in range(taken_h):
        start = w + margin if i < h + margin else 0
        if start >= taken_w:
            continue
        # A compositor may dither the desktop afresh: a step of one or two in a colour is the same.
        if not _alike(rows[i][start * 4:], desktop[y + i][(x + start) * 4:(x + taken_w) * 4], 2):
            return False
    return True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--steps", required=True)
    ap.add_argument("--frames", required=True)
    ap.add_argument("--examples")
    ap.add_argument("--label", default="run")
    ap.add_argument("--max-examples", type=int, default=4)
    ap.add_argument("--rest-ms", type=float, default=400)
    ap.add_argument("--line-px", type=int, default=24)
    args = ap.parse_args()

    steps, pauses, notes = read_steps(args.steps)
    frames = read_frames(args.frames)
    pictures = Pictures(args.frames, frames)
    result = {"changes": [], "notes": [n for _, n in notes if not n.startswith("font")]}

    # The pages the program settled on: what each pause ended on, once at rest.
    bounds = [t for t, _ in steps]
    good = {}
    for i, (t, name) in enumerate(steps[:-1]):
        if not any(t <= p < bounds[i + 1] for p in pauses):
            continue
        fr = shown_at(frames, bounds[i + 1])
        if fr and (bounds[i + 1] - fr["t"]) / 1e6 >= args.rest_ms:
            good.setdefault((fr["key"], fr["page"]), fr)
        else:
            result["notes"].append("not at rest after " + name)
    good = list(good.values())

    examples = []
    cache = {}
    for i, (t, name) in enumerate(steps[:-1]):
        end = bounds[i + 1]
        bad, longest = 0, 0.0
        count = 0
        for fr in frames:
            if fr["t"] < t or fr["t"] >= end:
                continue
            count += 1
            if any(shows_page(pictures, fr, g, args.line_px, cache) for g in good):
                continue
            bad += 1
            longest = max(longest, fr["ms"])
            examples.append((fr["ms"], name, fr))
        result["changes"].append({"change": name, "frames": count, "bad": bad, "longest_ms": round(longest, 1)})

    if args.examples and examples:
        os.makedirs(args.examples, exist_ok=True)
        examples.sort(key=lambda e: -e[0])
        seen = set()
        for ms, name, fr in examples:
            if len(seen) >= args.max_examples:
                break
            if fr["key"] in seen:
                continue
            seen.add(fr["key"])
            path = os.path.join(args.examples, "%s-%s-%dms-%dx%d.png" % (args.label, name, ms, fr["shown"][2],
                                                                          fr["shown"][3]))
            pictures.png(fr["key"], path)
    print(json.dumps(result))


if __name__ == "__main__":
    main()
