#!/usr/bin/python3
# A GTK 3 program with one Gtk.TextView, the front application of the paste tests. Its text comes
# with --text T, all of it selected. It reports on standard output, one line each:
#   ready <window id>   shown, focused and selected
#   key <name>          a key press other than a bare modifier ("ctrl+v", "shift+Insert")
#   text <content>      the buffer's new content (backslash and newline written as \\ and \n)
# With --busy-ms MS it is busy for that long whenever the paste key arrives, before it pastes.
# With --watch-clipboard it is a clipboard manager instead, as many desktops run one: no window, and
# the text of the clipboard read each time another program takes it over ("ready 0" first, then
# "clipboard <text>" for each read).
import argparse
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")  # the window id
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402,F401

MODIFIER_NAMES = {"Shift_L", "Shift_R", "Control_L", "Control_R", "Alt_L", "Alt_R", "Super_L", "Super_R",
                  "Meta_L", "Meta_R", "ISO_Level3_Shift"}


def report(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def escaped(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n")


def watch_clipboard():
    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)

    def on_text(_clipboard, text):
        report("clipboard " + escaped(text or ""))

    clipboard.connect("owner-change", lambda changed, _event: changed.request_text(on_text))
    report("ready 0")
    Gtk.main()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--text", default="")
    parser.add_argument("--busy-ms", type=int, default=0)
    parser.add_argument("--watch-clipboard", action="store_true")
    arguments = parser.parse_args()
    if arguments.watch_clipboard:
        watch_clipboard()
        return
    window = Gtk.Window(title="GTK text view")
    window.set_default_size(600, 120)
    window.move(100, 100)
    view = Gtk.TextView()
    buffer = view.get_buffer()
    buffer.set_text(arguments.text)
    window.add(view)
    window.connect("destroy", Gtk.main_quit)

    def on_changed(changed):
        start, end = changed.get_bounds()
        report("text " + escaped(changed.get_text(start, end, True)))

    def on_key(_widget, event):
        name = Gdk.keyval_name(event.keyval) or str(event.keyval)
        if name in MODIFIER_NAMES:
            return False
        parts = []
        if event.state & Gdk.ModifierType.CONTROL_MASK:
            parts.append("ctrl")
        if event.state & Gdk.ModifierType.SHIFT_MASK:
            parts.append("shift")
        if event.state & Gdk.ModifierType.MOD1_MASK:
            parts.append("alt")
        report("key " + "+".join(parts + [name]))
        if arguments.busy_ms and parts == ["ctrl"] and name == "v":
            time.sleep(arguments.busy_ms / 1000)
        return False

    buffer.connect("changed", on_changed)
    view.connect("key-press-event", on_key)
    window.show_all()

    # Ready once the window has the keyboard focus: keys sent before would be lost.
    def when_focused():
        if not window.is_active() or not view.has_focus():
            window.present()
            view.grab_focus()
            return True
        buffer.select_range(buffer.get_start_iter(), buffer.get_end_iter())
        report("ready %d" % window.get_window().get_xid())
        return False

    GLib.timeout_add(20, when_focused)
    Gtk.main()


if __name__ == "__main__":
    main()
