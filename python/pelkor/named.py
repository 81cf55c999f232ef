"""Named supplies: pelkor.open("bench1") opens the supply the lab's supplies
file names so (man 5 pelkor-supplies), as pelkor -s bench1 does."""

import ctypes

from ._library import ViBoolean, library
from .supply import PelkorError, PowerSupply, _error_text


class _NamedSupply(ctypes.Structure):
    # PelkorNamedSupply of Pelkor.h, field by field
    _fields_ = [
        ("name", ctypes.c_char * 64),
        ("resource", ctypes.c_char * 256),
        ("simulate", ViBoolean),
        ("model", ctypes.c_char * 32),
        ("options", ctypes.c_char * 256),
        ("note", ctypes.c_char * 256),
        ("file", ctypes.c_char * 256),
    ]


def named_supply(name):
    """What the supplies file says of name, as a dict (resource, simulate,
    model, options, note, file); PelkorError naming the file, the line and the
    fault when the name is not there or the file is not valid."""
    if not isinstance(name, str) or not name:
        raise TypeError(f"a supply's name is a non-empty str, not {name!r}")
    lib = library()
    found = _NamedSupply()
    status = lib.Pelkor_GetNamedSupply(name.encode(), ctypes.byref(found))
    if status < 0:
        raise PelkorError(status, _error_text(lib, 0, status))

    def text(field):
        return getattr(found, field).decode(errors="replace")

    return {
        "resource": text("resource") or None,
        "simulate": bool(found.simulate),
        "model": text("model") or None,
        "options": text("options") or None,
        "note": text("note"),
        "file": text("file"),
    }


def open(name, *, model=None, options=None, timeout=None):  # noqa: A001 - pelkor.open, as the README shows it
    """Opens the supply named in the supplies file as a PowerSupply. model
    replaces the file's; options are added after the file's (later wins);
    timeout as for PowerSupply."""
    entry = named_supply(name)
    joined = ",".join(o for o in (entry["options"], options) if o) or None
    psu = PowerSupply(
        entry["resource"], simulate=entry["simulate"], model=model or entry["model"], options=joined, timeout=timeout
    )
    psu.name, psu.note = name, entry["note"]
    return psu
