#!/usr/bin/env python3
"""What showing a card window costs, from a driver run with --measure: the time from the
program's start to the first card window's first whole frame on the X server, and from the card
answering again after a loss to the card window's first whole frame; beside each, the time the
program had painted it (its first paint into the window's backing store, flushed).

A card window's first whole frame is the first frame, from the span's start, that equals the frame
the change settled on (shown when the next step began), or differs from it only within one band
of rows no taller than a text line.

  cost.py --steps LOG --frames PREFIX [--line-px 24]    one timed run: a JSON object
  cost.py --callgrind DIR                               one run under callgrind: the GUI thread's
                                                        instructions of each span, a JSON object
  cost.py --table COST.jsonl [TREE...]                  the medians of a run of bench/frames/run
"""
import argparse
import collections
import glob
import json
import os
import re
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from classify import Pictures, read_frames, read_steps, shown_at, shows_page  # noqa: E402


def timed(steps_path, frames_prefix, line_px):
    steps, _, notes = read_steps(steps_path)
    frames = read_frames(frames_prefix)
    pictures = Pictures(frames_prefix, frames)
    cache = {}

    def first_note(prefix, t, end):
        return next((nt for nt, text in notes if text.startswith(prefix) and t <= nt < end), None)

    def first_whole_frame(t, end):
        target = shown_at(frames, end)
        if not target:
            return None
        for i, fr in enumerate(frames):
            if fr["t"] >= end:
                break
            # The frame on the screen as the span starts counts from then.
            if i + 1 < len(frames) and frames[i + 1]["t"] <= t:
                continue
            if shows_page(pictures, fr, target, line_px, cache):
                return max(fr["t"], t)
        return None

    def ms(t, t0):
        return round((t - t0) / 1e6, 1) if t else None

    def span(t0, end, name):
        if t0 is None:
            return None
        frame = first_whole_frame(t0, end)
        paints = [nt for nt, text in notes if t0 <= nt < end and
                  (text == "painted " + name or text.startswith("repainted %s " % name))]
        # The repaint that showed the whole page: the last one noted by the time the frame was
        # grabbed (a note comes just after its flush, a grab within a few ms of it), or the first
        # where a picture of the page came before the program's paint.
        whole = max(0, sum(1 for nt in paints if frame and nt <= frame + 3e6) - 1)
        return {"frame_ms": ms(frame, t0), "painted_ms": ms(paints[0] if paints else None, t0),
                "whole_painted_ms": ms(paints[whole] if paints else None, t0), "paints_to_whole": whole + 1}

    bounds = {name: (t, steps[i + 1][0] if i + 1 < len(steps) else None) for i, (t, name) in enumerate(steps)}
    result = {"returns": [], "notes": [n for _, n in notes if n.startswith("timeout")]}
    wait = [nt for nt, text in notes if text in ("watcher-wait", "watcher-ready")]
    result["watcher_wait_ms"] = round((wait[1] - wait[0]) / 1e6, 1) if len(wait) == 2 else None
    if "start" in bounds and "show" in bounds:
        after = bounds["show"][1]
        result["start"] = span(bounds["start"][0], after, "start")
    for name, (t, end) in bounds.items():
        if name.startswith("found-") and end:
            answered = first_note("answered", t, end)
            one = span(answered, end, "return-" + name.rsplit("-", 1)[1])
            if one:
                one["answered_after_ms"] = round((answered - t) / 1e6, 1)
                result["returns"].append(one)
    return result


def callgrind(directory):
    """The GUI thread's (thread 1) instructions up to each of a span's paints, in turn."""
    counts = {}
    for path in glob.glob(os.path.join(directory, "*.[0-9]*-01")):
        text = open(path, errors="replace").read(4096)
        name = re.search(r"^desc: Trigger: Client Request: (.*)$", text, re.M)
        total = re.search(r"^summary: (\d+)", open(path, errors="replace").read(), re.M)
        if name and total:
            counts[name.group(1)] = int(total.group(1))
    def paints(name):
        out = []
        while (name if not out else "%s#%d" % (name, len(out) + 1)) in counts:
            out.append(counts[name if not out else "%s#%d" % (name, len(out) + 1)])
        return [sum(out[:i + 1]) for i in range(len(out))]

    returns = sorted((k for k in counts if re.fullmatch(r"return-\d+", k)), key=lambda k: int(k.split("-")[1]))
    return {"start": paints("start"), "returns": [paints(k) for k in returns]}


def table(path, trees):
    rows = [json.loads(line) for line in open(path) if line.strip()]
    trees = trees or list(dict.fromkeys(r["tree"] for r in rows))
    configs = list(dict.fromkeys(r["config"] for r in rows))
    names = {"a": "openbox", "b": "openbox + xcompmgr", "f": "xfwm4 compositor"}
    cells = collections.defaultdict(lambda: collections.defaultdict(list))
    for r in rows:
        cell = cells[(r["config"], r["tree"])]
        res = r["result"]
        if r["kind"] == "callgrind":
            for kind, counts in [("start", res["start"])] + [("return", c) for c in res["returns"]]:
                if counts:
                    cell[kind + "_counts"].append(counts)
            continue
        cell["load"].append(float(r["load"].split()[0]))
        for kind, spans in [("start", [res.get("start")]), ("return", res["returns"])]:
            for one in spans:
                for key in ("frame_ms", "painted_ms", "paints_to_whole"):
                    if one and one.get(key) is not None:
                        cell[kind + "_" + key].append(one[key])

    def med(values):
        return "%.0f" % statistics.median(values) if values else "–"

    def spread(values):
        return "%.0f–%.0f" % (min(values), max(values)) if values else "–"

    def instructions(c, kind):
        """Millions to the first paint, and to the repaint that showed the whole page (timed)."""
        counts = c[kind + "_counts"]
        if not counts:
            return "–"
        first = med([n[0] / 1e6 for n in counts])
        whole = round(statistics.median(c[kind + "_paints_to_whole"] or [1]))
        if whole <= 1:
            return first
        return "%s, whole %s" % (first, med([n[min(whole, len(n)) - 1] / 1e6 for n in counts]))

    print("| configuration | tree | timed runs (load) | start → first whole card frame, ms (range) | painted, ms "
          "| instr. M | card answers → whole card frame, ms (range) | painted, ms | returns | instr. M |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for config in configs:
        for tree in trees:
            c = cells.get((config, tree))
            if not c:
                continue
            print("| %s | %s | %d (%s) | %s (%s) | %s | %s | %s (%s) | %s | %d | %s |" % (
                names.get(config, config), tree, len(c["load"]), spread(c["load"]),
                med(c["start_frame_ms"]), spread(c["start_frame_ms"]), med(c["start_painted_ms"]),
                instructions(c, "start"), med(c["return_frame_ms"]), spread(c["return_frame_ms"]),
                med(c["return_painted_ms"]), len(c["return_frame_ms"]), instructions(c, "return")))
    print("times: medians (range); painted: the program's first paint of the card page into the window; "
          "instr.: the GUI thread's, callgrind, to that paint (and to the repaint that showed the whole page)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--steps")
    ap.add_argument("--frames")
    ap.add_argument("--line-px", type=int, default=24)
    ap.add_argument("--callgrind")
    ap.add_argument("--table")
    ap.add_argument("trees", nargs="*")
    args = ap.parse_args()
    if args.table:
        table(args.table, args.trees)
    elif args.callgrind:
        print(json.dumps(callgrind(args.callgrind)))
    else:
        print(json.dumps(timed(args.steps, args.frames, args.line_px)))


if __name__ == "__main__":
    main()
