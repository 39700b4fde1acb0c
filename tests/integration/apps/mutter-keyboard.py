#!/usr/bin/env python3
"""A person's keyboard (and pointer) on GNOME's compositor: mutter's own remote-desktop session (not the
desktop portal's, not Wendlo's), sending key presses and releases by keysym name.

  mutter-keyboard.py KEYS...    each KEY is NAME (press and release), +NAME (press), -NAME
                                (release), @MS (a pause) or click:X,Y (the pointer clicks X, Y
                                left of and above the bottom right corner; the top left
                                one is the shell's hot corner); e.g. +Alt_L s -Alt_L
"""
import sys
import time

import dbus
import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402 (keysym names only; no display is opened)


def keysym(name):
    value = Gdk.keyval_from_name(name)
    if value in (0, 0xFFFFFF):
        sys.exit("mutter-keyboard: unknown key name %r" % name)
    return value


def main(keys):
    bus = dbus.SessionBus()
    remote = bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop")
    path = remote.CreateSession(dbus_interface="org.gnome.Mutter.RemoteDesktop")
    session = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", path),
                             "org.gnome.Mutter.RemoteDesktop.Session")
    session.Start()
    try:
        for key in keys:
            if key.startswith("click:"):
                x, y = (float(v) for v in key[len("click:"):].split(","))
                session.NotifyPointerMotionRelative(10000.0, 10000.0)
                session.NotifyPointerMotionRelative(-x, -y)
                session.NotifyPointerButton(0x110, True)  # BTN_LEFT
                session.NotifyPointerButton(0x110, False)
            elif key.startswith("@"):
                time.sleep(int(key[1:]) / 1000)
            elif key.startswith("+"):
                session.NotifyKeyboardKeysym(dbus.UInt32(keysym(key[1:])), True)
            elif key.startswith("-"):
                session.NotifyKeyboardKeysym(dbus.UInt32(keysym(key[1:])), False)
            else:
                session.NotifyKeyboardKeysym(dbus.UInt32(keysym(key)), True)
                session.NotifyKeyboardKeysym(dbus.UInt32(keysym(key)), False)
            time.sleep(0.02)
    finally:
        session.Stop()


if __name__ == "__main__":
    main(sys.argv[1:])
