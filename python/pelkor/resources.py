"""Finding supplies: the resources this machine offers, as pelkor list shows them."""

import ctypes
import dataclasses

from ._library import ViBoolean, ViInt32, ViStatus, library
from .supply import PelkorError, _error_text


class _ResourceInfo(ctypes.Structure):
    # PelkorResourceInfo of Pelkor.h, field by field
    _fields_ = [
        ("resource", ctypes.c_char * 256),
        ("kind", ctypes.c_char * 16),
        ("device", ctypes.c_char * 256),
        ("by_id", ctypes.c_char * 256),
        ("vendor", ctypes.c_char * 128),
        ("model", ctypes.c_char * 128),
        ("serial", ctypes.c_char * 128),
        ("usb_id", ctypes.c_char * 16),
        ("note", ctypes.c_char * 256),
        ("locked_by", ViInt32),
        ("answer", ctypes.c_char * 16),
        ("status", ViStatus),
        ("identity", ctypes.c_char * 256),
        ("supply_model", ctypes.c_char * 32),
    ]


@dataclasses.dataclass(frozen=True)
class Resource:
    """One resource: ``resource`` is the name to open (``PowerSupply(r.resource)``).

    ``kind`` is ``"serial"``, ``"alias"``, ``"gpib-board"`` or ``"gpib-device"``;
    ``device``, ``by_id``, ``vendor``, ``model``, ``serial``, ``usb_id`` and
    ``note`` say what it is (empty when unknown); ``locked_by`` is the process
    holding a lock file on the port, or 0. With ``identify=True``, ``answer``
    is ``"supply"`` (``supply_model`` names it), ``"other"``, ``"silent"``,
    ``"busy"`` or ``"failed"`` (``status`` is the driver's code), and
    ``identity`` the reply to ``ID?``; otherwise ``answer`` is ``"not asked"``.
    """

    resource: str
    kind: str
    device: str
    by_id: str
    vendor: str
    model: str
    serial: str
    usb_id: str
    note: str
    locked_by: int
    answer: str
    status: int
    identity: str
    supply_model: str


def list_resources(identify=False, timeout=0.5):
    """The serial ports and USB adapters, port aliases and GPIB boards and
    devices of this machine, as a list of Resource.

    Nothing is opened unless ``identify`` is true; then each one is asked
    ``ID?`` (and nothing else) with ``timeout`` seconds to answer, and a port
    that another program holds is reported busy and left to it.
    """
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)) or not 0 < timeout <= 3600:
        raise ValueError(f"timeout must be seconds, more than 0 and at most 3600, not {timeout!r}")
    lib = library()
    room = 16
    while True:
        entries = (_ResourceInfo * room)()
        count = ViInt32(0)
        status = lib.Pelkor_ListResources(
            ViBoolean(1 if identify else 0), ViInt32(int(timeout * 1000)), room, entries, ctypes.byref(count)
        )
        if status < 0:
            raise PelkorError(status, _error_text(lib, 0, status))
        if count.value <= room:
            break
        room = count.value
    out = []
    for entry in entries[: count.value]:
        values = {}
        for name, _ in _ResourceInfo._fields_:
            value = getattr(entry, name)
            values[name] = value.decode(errors="replace") if isinstance(value, bytes) else value
        out.append(Resource(**values))
    return out
