#!/usr/bin/env python3
# A GTK 3 window with one text field whose text is selected, the "front application" of the Wayland
# session tests. It prints "ready" once the field has the keyboard focus (and so, on Wayland, has
# set the primary selection to the selected text).
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    text = sys.argv[1] if len(sys.argv) > 1 else "selected text"
    window = Gtk.Window(title="GTK editor")
    entry = Gtk.Entry()
    entry.set_text(text)
    window.add(entry)
    window.set_default_size(500, 80)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    state = {"told": False}

    def check():
        if not entry.has_focus() or not window.is_active():
            window.present()
            entry.grab_focus()
            return True
        entry.select_region(0, -1)
        if not state["told"]:
            state["told"] = True
            print("ready", flush=True)
        return False

    GLib.timeout_add(50, check)
    Gtk.main()


if __name__ == "__main__":
    main()
