#!/usr/bin/env python3
"""Prints the accessibility tree a program exposes on the AT-SPI bus, as a screen reader reads it.

Usage: atspitree.py PID
One JSON object per line, depth first: {"depth", "role", "name", "states", "labels", "value"}
(labels: the names of what the object is labelled by; value: the current value of a slider or
other value, else null). Only objects that are
showing are walked (what a person could reach on screen). Exits 2 when the program is not on the
bus within a few seconds.
"""
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find_application(pid):
    desktop = Atspi.get_desktop(0)
    for _ in range(50):
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        time.sleep(0.1)
    return None


def walk(node, depth, out):
    try:
        states = node.get_state_set()
        role = node.get_role_name()
        name = node.get_name() or ""
    except Exception as error:
        sys.stderr.write("unreadable node at depth %d: %s\n" % (depth, error))
        return
    if depth > 0 and not states.contains(Atspi.StateType.SHOWING):
        return
    names = [s.value_nick for s in states.get_states()]
    labels = []
    try:
        for relation in node.get_relation_set():
            if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
                for t in range(relation.get_n_targets()):
                    labels.append(relation.get_target(t).get_name() or "")
    except Exception:
        pass
    value = None
    try:
        reading = node.get_value_iface()
        if reading is not None:
            value = reading.get_current_value()
    except Exception:
        pass
    out.write(json.dumps({"depth": depth, "role": role, "name": name, "states": names, "labels": labels,
                          "value": value}) + "\n")
    try:
        count = node.get_child_count()
    except Exception as error:
        sys.stderr.write("children unreadable at depth %d: %s\n" % (depth, error))
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception as error:
            sys.stderr.write("child %d unreadable at depth %d: %s\n" % (i, depth, error))
            continue
        if child is not None:
            walk(child, depth + 1, out)


def main():
    Atspi.set_timeout(2000, 5000)
    app = find_application(int(sys.argv[1]))
    if app is None:
        sys.stderr.write("the program is not on the accessibility bus\n")
        return 2
    walk(app, 0, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
