"""Finding and loading libpelkor, and the C functions the package calls.

The library is looked for, in this order:

1. the file named by the environment variable ``PELKOR_LIBRARY``;
2. the library directory recorded when the package was built: the build's
   ``lib`` for the build tree's copy (``build/python``), the install's library
   directory for a CMake install outside the system's folders;
3. ``libpelkor.so.N`` (the major version of this package) through the
   dynamic loader's own search: a system-wide install, or ``LD_LIBRARY_PATH``;
4. ``ctypes.util.find_library("pelkor")``.

It is loaded with ``RTLD_LOCAL``, so its symbols never stand in for those of
another VISA library loaded in the same process, and with ``RTLD_DEEPBIND``,
so the driver's calls reach its own I/O layer even when another VISA library
with the same bare ``vi*`` names was loaded globally before it.
"""

import ctypes
import ctypes.util
import os
import threading

from ._constants import SONAME

ViSession = ctypes.c_uint32
ViStatus = ctypes.c_int32
ViBoolean = ctypes.c_uint16
ViInt32 = ctypes.c_int32
ViReal64 = ctypes.c_double
ViAttr = ctypes.c_uint32
ViString = ctypes.c_char_p

_P = ctypes.POINTER

# name: (argument types); every function returns a ViStatus
_FUNCTIONS = {
    "Pelkor_InitWithOptions": (ViString, ViBoolean, ViBoolean, ViString, _P(ViSession)),
    "Pelkor_close": (ViSession,),
    "Pelkor_GetError": (ViSession, _P(ViStatus), ViInt32, ctypes.c_char_p),
    "Pelkor_reset": (ViSession,),
    "Pelkor_SetRemoteMode": (ViSession, ViInt32),
    "Pelkor_ConfigureVoltageLevel": (ViSession, ViString, ViReal64),
    "Pelkor_ConfigureCurrentLimit": (ViSession, ViString, ViInt32, ViReal64),
    "Pelkor_ConfigureOVP": (ViSession, ViString, ViBoolean, ViReal64),
    "Pelkor_ConfigureOutputEnabled": (ViSession, ViString, ViBoolean),
    "Pelkor_ResetOutputProtection": (ViSession, ViString),
    "Pelkor_Measure": (ViSession, ViString, ViInt32, _P(ViReal64)),
    "Pelkor_QuerySetpoint": (ViSession, ViString, ViAttr, _P(ViReal64)),
    "Pelkor_QueryMode": (ViSession, ViString, ViAttr, _P(ViInt32)),
    "Pelkor_QueryStatusRegister": (ViSession, ViString, _P(ViInt32)),
    "Pelkor_QueryAccumulatedState": (ViSession, ViString, _P(ViInt32)),
    "Pelkor_QueryFaultState": (ViSession, ViString, _P(ViInt32)),
    "Pelkor_error_query": (ViSession, _P(ViInt32), ctypes.c_char_p),
    "Pelkor_ConfirmSettings": (ViSession,),
    "Pelkor_GetSupplyError": (ViSession, _P(ViInt32), ctypes.c_char_p),
    "Pelkor_QueryMaxVoltageLevel": (ViSession, ViString, ViReal64, _P(ViReal64)),
    "Pelkor_QueryMaxCurrentLimit": (ViSession, ViString, ViReal64, _P(ViReal64)),
    "Pelkor_QueryMaxOVPLimit": (ViSession, ViString, _P(ViReal64)),
    "Pelkor_GetAttributeViString": (ViSession, ViString, ViAttr, ViInt32, ctypes.c_char_p),
    # the list's entries are an array of a ctypes.Structure: passed as they are
    "Pelkor_ListResources": (ViBoolean, ViInt32, ViInt32, ctypes.c_void_p, _P(ViInt32)),
    "Pelkor_GetNamedSupply": (ViString, ctypes.c_void_p),
}

_MODE = os.RTLD_LOCAL | os.RTLD_NOW | getattr(os, "RTLD_DEEPBIND", 0)

_lock = threading.Lock()
_library = None


def _candidates():
    named = os.environ.get("PELKOR_LIBRARY")
    if named:
        yield named
        return
    try:
        from . import _install_paths  # written by the build or the install step

        if _install_paths.LIBDIR:
            yield os.path.join(_install_paths.LIBDIR, SONAME)
    except ImportError:
        pass
    yield SONAME
    found = ctypes.util.find_library("pelkor")
    if found:
        yield found


def library():
    """The loaded libpelkor.so with its functions declared; loaded once."""
    global _library
    with _lock:
        if _library is None:
            tried = []
            for candidate in _candidates():
                if os.sep in candidate and not os.path.exists(candidate):
                    tried.append(candidate + " (no such file)")
                    continue
                try:
                    lib = ctypes.CDLL(candidate, mode=_MODE)
                except OSError as error:
                    tried.append(str(error))
                    continue
                for name, argtypes in _FUNCTIONS.items():
                    function = getattr(lib, name)
                    function.argtypes = argtypes
                    function.restype = ViStatus
                _library = lib
                break
            if _library is None:
                raise OSError(
                    SONAME + " not found; set PELKOR_LIBRARY to its path. Tried: " + "; ".join(tried)
                )
        return _library
