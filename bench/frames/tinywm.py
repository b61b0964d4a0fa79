#!/usr/bin/python3
"""A tiny window manager for the frame runs: takes SubstructureRedirect on the root and maps every
window that asks. With --grow N it answers each configure request with N pixels more width and
height than asked; with --ignore it never applies a configure request (the window keeps the size
it was created with). No frames, no focus handling."""
import argparse
import sys

from Xlib import X, display, error


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--grow", type=int, default=0)
    parser.add_argument("--ignore", action="store_true")
    parser.add_argument("--ready", help="a file made once the redirect is held")
    args = parser.parse_args()

    d = display.Display()
    root = d.screen().root
    caught = error.CatchError(error.BadAccess)
    root.change_attributes(event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask, onerror=caught)
    d.sync()
    if caught.get_error():
        sys.exit("another window manager runs")
    if args.ready:
        open(args.ready, "w").close()
    while True:
        event = d.next_event()
        if event.type == X.MapRequest:
            event.window.map()
        elif event.type == X.ConfigureRequest:
            if args.ignore:
                continue
            changes = {}
            mask = event.value_mask
            if mask & X.CWX:
                changes["x"] = event.x
            if mask & X.CWY:
                changes["y"] = event.y
            if mask & X.CWWidth:
                changes["width"] = event.width + args.grow
            if mask & X.CWHeight:
                changes["height"] = event.height + args.grow
            if mask & X.CWBorderWidth:
                changes["border_width"] = event.border_width
            if mask & X.CWStackMode:
                changes["stack_mode"] = event.stack_mode
            try:
                event.window.configure(**changes)
            except error.XError:
                pass
        d.flush()


if __name__ == "__main__":
    main()
