#!/usr/bin/env python3
"""The table of a frames run: per tree, configuration and font, the bad frames per round (every
change of every sequence run), per change, and the longest bad frame; then the bad frames per
change kind and tree, over every configuration and font.

  table.py RESULTS.jsonl [TREE...]     (trees in the order given, else as met)
"""
import collections
import json
import sys


def main():
    rows = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
    trees = sys.argv[2:] or list(dict.fromkeys(r["tree"] for r in rows))
    configs = list(dict.fromkeys(r["config"] for r in rows))
    fonts = list(dict.fromkeys(r["font"] for r in rows))
    names = {"a": "openbox", "b": "openbox+xcompmgr", "c": "no WM", "d": "WM +37px", "e": "WM ignores",
             "f": "xfwm4", "g": "marco", "h": "mutter", "i": "kwin_x11", "j": "openbox+picom"}

    per_round = collections.defaultdict(lambda: collections.defaultdict(lambda: [0, 0, 0.0]))
    kinds = collections.defaultdict(lambda: [0, 0, 0.0])
    kind_order = []
    for r in rows:
        cell = per_round[(r["tree"], r["config"], r["font"])][r["round"]]
        for c in r["result"]["changes"]:
            cell[0] += c["bad"]
            cell[1] += 1
            cell[2] = max(cell[2], c["longest_ms"])
            kind = "%s:%s" % (r["scenario"], c["change"])
            if kind not in kind_order:
                kind_order.append(kind)
            k = kinds[(kind, r["tree"])]
            k[0] += c["bad"]
            k[1] += 1
            k[2] = max(k[2], c["longest_ms"])

    print("\nbad frames per round (all changes of every sequence), per change, longest bad frame;"
          " mean over rounds [min-max]")
    header = "%-18s %4s" % ("config", "font")
    for t in trees:
        header += " | %-36s" % t
    print(header)
    for config in configs:
        for font in fonts:
            line = "%-18s %3spt" % (names.get(config, config), font)
            for t in trees:
                rounds = per_round.get((t, config, font))
                if not rounds:
                    line += " | %-36s" % "-"
                    continue
                bads = [v[0] for v in rounds.values()]
                changes = sum(v[1] for v in rounds.values())
                longest = max(v[2] for v in rounds.values())
                line += " | %5.1f [%d-%d] %5.2f/chg %6.0f ms n=%d" % (
                    sum(bads) / len(bads), min(bads), max(bads), sum(bads) / max(changes, 1), longest, len(bads))
                line = line.ljust(len(line))
            print(line)

    print("\nbad frames per change kind, mean per change over every configuration, font and round; longest")
    print("%-26s" % "change" + "".join(" | %-20s" % t for t in trees))
    for kind in kind_order:
        line = "%-26s" % kind
        for t in trees:
            k = kinds.get((kind, t))
            line += " | %-20s" % ("%5.2f  %6.0f ms" % (k[0] / k[1], k[2]) if k else "-")
        print(line)


if __name__ == "__main__":
    main()
