#!/usr/bin/env python3
"""Prints what a program announces on the AT-SPI bus, as a screen reader hears it.

Usage: atspievents.py PID COUNT [EVENT ROLE...]
Prints "ready" once it listens, then one JSON object per line, {"role", "name"}, for each object of
the program that starts showing with a notification or alert role (screen readers speak those as
they show); or, given EVENT and ROLEs, for each object of those roles that EVENT turns on
("object:state-changed:focused" and "list item": the item a reader moves to). Exits 0 after COUNT
of them, 1 when a minute passes first.
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

SPOKEN = {"notification", "alert"}


def main():
    pid = int(sys.argv[1])
    wanted = int(sys.argv[2])
    event_type = sys.argv[3] if len(sys.argv) > 3 else "object:state-changed:showing"
    roles = set(sys.argv[4:]) or SPOKEN
    heard = []

    def on_event(event):
        try:
            if not event.detail1 or event.source.get_process_id() != pid:
                return
            # The name as it is now, not as the client's cache last heard it.
            event.source.clear_cache()
            role = event.source.get_role_name()
            if role not in roles:
                return
            print(json.dumps({"role": role, "name": event.source.get_name() or ""}), flush=True)
        except Exception as error:
            sys.stderr.write("unreadable event: %s\n" % error)
            return
        heard.append(1)
        if len(heard) >= wanted:
            Atspi.event_quit()

    listener = Atspi.EventListener.new(on_event)
    listener.register(event_type)
    GLib.timeout_add_seconds(60, lambda: Atspi.event_quit() or False)
    print("ready", flush=True)
    Atspi.event_main()
    return 0 if len(heard) >= wanted else 1


if __name__ == "__main__":
    sys.exit(main())
