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
from classify import Pictures, one_line_apart, read_frames, read_steps  # noqa: E402


def timed(steps_path, frames_prefix, line_px):
    steps, notes = read_steps(steps_path)
    frames = read_frames(frames_prefix)
    pictures = Pictures(frames_prefix, frames)
    cache = {}

    def shown_at(t):
        last = None
        for fr in frames:
            if fr["t"] > t:
                break
            last = fr
        return last["key"] if last else None

    def first_note(prefix, t, end):
        return next((nt for nt, text in notes if text.startswith(prefix) and t <= nt < end), None)

    def first_whole_frame(t, end):
        target = shown_at(end)
        for i, fr in enumerate(frames):
            if fr["t"] >= end:
                break
            # The frame on the screen as the span starts counts from then.
            if i + 1 < len(frames) and frames[i + 1]["t"] <= t:
                continue
            key = fr["key"]
            if key == target or one_line_apart(pictures, key, target, line_px, cache):
                return max(fr["t"], t)
        return None

    def span(t0, end, painted):
        if t0 is None:
            return None
        frame = first_whole_frame(t0, end)
        paint = first_note(painted, t0, end)
        return {
            "frame_ms": round((frame - t0) / 1e6, 1) if frame else None,
            "painted_ms": round((paint - t0) / 1e6, 1) if paint else None,
        }

    bounds = {name: (t, steps[i + 1][0] if i + 1 < len(steps) else None) for i, (t, name) in enumerate(steps)}
    result = {"returns": [], "notes": [n for _, n in notes if n.startswith("timeout")]}
    wait = [nt for nt, text in notes if text in ("watcher-wait", "watcher-ready")]
    result["watcher_wait_ms"] = round((wait[1] - wait[0]) / 1e6, 1) if len(wait) == 2 else None
    if "start" in bounds and "show" in bounds:
        after = bounds["show"][1]
        result["start"] = span(bounds["start"][0], after, "painted start")
    for name, (t, end) in bounds.items():
        if name.startswith("found-") and end:
            answered = first_note("answered", t, end)
            one = span(answered, end, "painted return")
            if one:
                one["answered_after_ms"] = round((answered - t) / 1e6, 1)
                result["returns"].append(one)
    return result


def callgrind(directory):
    """The GUI thread's (thread 1) instructions in each dump, by the dump's name."""
    counts = {}
    for path in glob.glob(os.path.join(directory, "*.[0-9]*-01")):
        text = open(path, errors="replace").read(4096)
        name = re.search(r"^desc: Trigger: Client Request: (.*)$", text, re.M)
        total = re.search(r"^summary: (\d+)", open(path, errors="replace").read(), re.M)
        if name and total:
            counts[name.group(1)] = int(total.group(1))
    return {"start": counts.get("start"),
            "returns": [counts[k] for k in sorted((k for k in counts if k.startswith("return-")),
                                                  key=lambda k: int(k.split("-")[1]))]}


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
            if res.get("start"):
                cell["start_minstr"].append(res["start"] / 1e6)
            cell["return_minstr"] += [n / 1e6 for n in res["returns"]]
            continue
        cell["load"].append(float(r["load"].split()[0]))
        start = res.get("start") or {}
        for key in ("frame_ms", "painted_ms"):
            if start.get(key) is not None:
                cell["start_" + key].append(start[key])
        for one in res["returns"]:
            for key in ("frame_ms", "painted_ms"):
                if one.get(key) is not None:
                    cell["return_" + key].append(one[key])

    def med(values):
        return "%.0f" % statistics.median(values) if values else "–"

    def spread(values):
        return "%.0f–%.0f" % (min(values), max(values)) if values else "–"

    print("| configuration | tree | runs (load) | start → first card frame, ms (painted) | instr. M "
          "| card answers → card frame, ms (painted) | samples | instr. M |")
    print("|---|---|---|---|---|---|---|---|")
    for config in configs:
        for tree in trees:
            c = cells.get((config, tree))
            if not c:
                continue
            print("| %s | %s | %d (%s) | %s (%s) | %s | %s (%s), range %s | %d | %s |" % (
                names.get(config, config), tree, len(c["load"]), spread(c["load"]),
                med(c["start_frame_ms"]), med(c["start_painted_ms"]), med(c["start_minstr"]),
                med(c["return_frame_ms"]), med(c["return_painted_ms"]), spread(c["return_frame_ms"]),
                len(c["return_frame_ms"]), med(c["return_minstr"])))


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
