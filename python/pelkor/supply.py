"""PowerSupply: one supply through one driver session of libpelkor."""

import ctypes
import dataclasses
import math
import threading
import time

from ._constants import STATUS_WORDS
from ._constants import IVIDCPWR_VAL_CURRENT_REGULATE as _CURRENT_REGULATE
from ._constants import IVIDCPWR_VAL_MEASURE_CURRENT as _MEASURE_CURRENT
from ._constants import IVIDCPWR_VAL_MEASURE_VOLTAGE as _MEASURE_VOLTAGE
from ._constants import PELKOR_ATTR_CURRENT_LIMIT as _ATTR_CURRENT_LIMIT
from ._constants import PELKOR_ATTR_INSTRUMENT_FIRMWARE_REVISION as _ATTR_FIRMWARE_REVISION
from ._constants import PELKOR_ATTR_INSTRUMENT_MODEL as _ATTR_INSTRUMENT_MODEL
from ._constants import PELKOR_ATTR_OUTPUT_ENABLED as _ATTR_OUTPUT_ENABLED
from ._constants import PELKOR_ATTR_OVP_LIMIT as _ATTR_OVP_LIMIT
from ._constants import PELKOR_ATTR_VOLTAGE_LEVEL as _ATTR_VOLTAGE_LEVEL
from ._constants import PELKOR_ERROR_INSTRUMENT_STATUS as _ERROR_INSTRUMENT_STATUS
from ._constants import PELKOR_VAL_LOCAL as _LOCAL
from ._constants import PELKOR_VAL_REMOTE as _REMOTE
from ._library import ViInt32, ViReal64, ViSession, ViStatus, library

_CHANNEL = b"1"

# VISA's status for a session that is not (or no longer) open
_ERROR_CLOSED = -1073807346  # 0xBFFF000E

_LIVE_OPTIONS = "Simulate=0,RangeCheck=1,QueryInstrStatus=1,Cache=1"
_SIMULATED_OPTIONS = "Simulate=1,RangeCheck=1,QueryInstrStatus=1,Cache=1"
_SIMULATED_RESOURCE = "ASRL1::INSTR"


def status_words(bits):
    """The condition words of the set bits, in bit order: ``["CV", "REM"]``."""
    return [word for bit, word in STATUS_WORDS if bits & bit]


def _mode(register):
    for bit, mode in ((0x0008, "OVP"), (0x0040, "FOLD"), (0x0001, "CV"), (0x0002, "CC")):
        if register & bit:
            return mode
    return "OFF"


class PelkorError(Exception):
    """A driver call failed.

    ``status`` is the driver's (negative) status code, ``text`` its
    description of the error; ``str()`` gives both. When the supply refused
    what was sent, ``supply_code`` is the supply's own error code (6: above
    the VMAX/IMAX soft limit, 9: OVP below the output, 4: a word it does not
    know ...) and ``supply_text`` its meaning; both are None for any other
    failure.
    """

    def __init__(self, status, text, supply_code=None, supply_text=None):
        message = f"{text} (status 0x{status & 0xFFFFFFFF:08X})"
        if supply_code is not None:
            message = f"the supply refused it: error {supply_code}, {supply_text}; " + message
        super().__init__(message)
        self.status = status
        self.text = text
        self.supply_code = supply_code
        self.supply_text = supply_text


@dataclasses.dataclass(frozen=True)
class Status:
    """The supply's registers, each also as words (see ``status_words``).

    ``latched_cleared`` says whether this reading cleared the supply's latched
    registers: the accumulated status, the fault register and the error code
    are cleared in the supply by reading them. With ``status(latched=False)``
    they are not read (their fields are None) and nothing is cleared.
    ``error_code`` 0 means no error.
    """

    register: int
    words: list
    mode: str
    accumulated: object  # int, or None when not read
    accumulated_words: object
    fault: object
    fault_words: object
    error_code: object
    error_text: object
    latched_cleared: bool


@dataclasses.dataclass(frozen=True)
class Reading:
    """Voltage (V), current (A) and mode of one moment: the three read one
    after the other under the session's lock, so no other call of this object
    comes between them. ``time`` (seconds since the epoch, as time.time()) is
    when the reading started; ``register`` the status register it read."""

    voltage: float
    current: float
    mode: str
    register: int
    time: float


def _switch(value, what):
    # bool only: a string such as "off" is true, and 0/1 may be a count or a
    # channel as easily as a state; numpy's bool is a bool too
    if isinstance(value, bool) or (type(value).__name__ == "bool_" and type(value).__module__ == "numpy"):
        return bool(value)
    raise TypeError(f"{what} must be True or False, not {type(value).__name__} {value!r}")


def _number(value, what):
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"{what} must be a number, not {type(value).__name__}")
    if not math.isfinite(value):
        raise ValueError(f"{what} must be a finite number, not {value}")
    return float(value)


class PowerSupply:
    """One supply of the Pelkor family.

    ``PowerSupply("ASRL3::INSTR")`` opens a live supply (``GPIB0::5::INSTR``,
    ``ASRL/dev/ttyUSB0::INSTR`` and ``TCPIP::host::port::SOCKET`` work too,
    serial port aliases as in the front panel); ``PowerSupply(simulate=True)``
    a simulated one. ``model`` names the model (checked against a live
    supply); ``options`` adds driver options such as ``"Cache=0"``;
    ``timeout`` (seconds) bounds the open and every exchange (default 5 s).

    Use it in a ``with`` block, or call ``close()``. Every failed driver call
    raises ``PelkorError``; so does any use after ``close()``. Every setter
    and action asks the supply afterwards whether it took it, and raises
    ``PelkorError`` (with ``supply_code``) at that very call when it refused. Values are read
    from the supply (with the default options every call checks the supply's
    status, so a lost link raises rather than returning an old value).
    Several threads may share one object: calls run one at a time.

    After opening, ``model``, ``rated_voltage``, ``rated_current``,
    ``ovp_max`` and ``firmware`` hold the supply's identity and ratings.
    """

    def __init__(self, resource=None, *, simulate=False, model=None, options=None, timeout=None):
        if resource is None and not simulate:
            raise ValueError("give a resource name, or simulate=True")
        self._lib = library()
        self._lock = threading.RLock()
        self._vi = None
        self.resource = resource if resource is not None else _SIMULATED_RESOURCE
        option_string = _SIMULATED_OPTIONS if simulate else _LIVE_OPTIONS
        if options:
            option_string += "," + options
        setup = []
        if model:
            setup.append("Model:" + model)
        if timeout is not None:
            seconds = _number(timeout, "timeout")
            if not 0.001 <= seconds <= 3600:
                raise ValueError(f"timeout takes 0.001 to 3600 seconds, not {timeout}")
            setup.append(f"Timeout:{math.ceil(seconds * 1000)}")
        if setup:
            if "driversetup" in (options or "").lower():
                raise ValueError("model= and timeout= go into the DriverSetup entry that options gives too; give one")
            option_string += ",DriverSetup=" + ";".join(setup)
        vi = ViSession(0)
        status = self._lib.Pelkor_InitWithOptions(
            self.resource.encode(), 1, 0, option_string.encode(), ctypes.byref(vi)
        )
        if status < 0:
            raise PelkorError(status, self._error_text(0, status))
        self._vi = vi.value
        self.simulated = bool(simulate)
        try:
            # a simulated supply identifies as the default model whatever was chosen
            self.model = model if simulate and model else self._string(_ATTR_INSTRUMENT_MODEL)
            self.firmware = self._string(_ATTR_FIRMWARE_REVISION)
            self.rated_voltage = self._real("Pelkor_QueryMaxVoltageLevel", _CHANNEL, 0.0)
            self.rated_current = self._real("Pelkor_QueryMaxCurrentLimit", _CHANNEL, 0.0)
            self.ovp_max = self._real("Pelkor_QueryMaxOVPLimit", _CHANNEL)
        except BaseException:
            self.close()
            raise

    # ---- session -------------------------------------------------------------

    def close(self):
        """Closes the session; further use raises PelkorError. Closing twice is harmless."""
        with self._lock:
            if self._vi is None:
                return
            vi, self._vi = self._vi, None
            status = self._lib.Pelkor_close(vi)
            if status < 0:
                raise PelkorError(status, self._error_text(0, status))

    @property
    def closed(self):
        return self._vi is None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    def __repr__(self):
        state = "closed" if self._vi is None else "open"
        return f"<pelkor.PowerSupply {getattr(self, 'model', '?')} at {self.resource} ({state})>"

    # ---- setpoints -----------------------------------------------------------

    @property
    def voltage(self):
        """The voltage setpoint in volts."""
        return self._real("Pelkor_QuerySetpoint", _CHANNEL, _ATTR_VOLTAGE_LEVEL)

    @voltage.setter
    def voltage(self, volts):
        self._change("Pelkor_ConfigureVoltageLevel", _CHANNEL, _number(volts, "voltage"))

    @property
    def current_limit(self):
        """The current limit in amperes."""
        return self._real("Pelkor_QuerySetpoint", _CHANNEL, _ATTR_CURRENT_LIMIT)

    @current_limit.setter
    def current_limit(self, amps):
        self._change("Pelkor_ConfigureCurrentLimit", _CHANNEL, _CURRENT_REGULATE, _number(amps, "current limit"))

    @property
    def ovp_limit(self):
        """The over-voltage protection limit in volts."""
        return self._real("Pelkor_QuerySetpoint", _CHANNEL, _ATTR_OVP_LIMIT)

    @ovp_limit.setter
    def ovp_limit(self, volts):
        self._change("Pelkor_ConfigureOVP", _CHANNEL, 1, _number(volts, "OVP limit"))

    @property
    def output(self):
        """True while the output is switched on."""
        value = ViInt32(0)
        self._call("Pelkor_QueryMode", _CHANNEL, _ATTR_OUTPUT_ENABLED, ctypes.byref(value))
        return bool(value.value)

    @output.setter
    def output(self, on):
        """Takes True or False only (TypeError for anything else, "off" and 0 included)."""
        self._change("Pelkor_ConfigureOutputEnabled", _CHANNEL, 1 if _switch(on, "output") else 0)

    @property
    def remote(self):
        """True while the supply is under remote control (from its status register)."""
        return bool(self._register("Pelkor_QueryStatusRegister") & 0x0200)

    @remote.setter
    def remote(self, on):
        """Takes True or False only, as ``output`` does."""
        self._change("Pelkor_SetRemoteMode", _REMOTE if _switch(on, "remote") else _LOCAL)

    # ---- measurements and actions --------------------------------------------

    def measure_voltage(self):
        """The output voltage the supply measures, in volts."""
        return self._real("Pelkor_Measure", _CHANNEL, _MEASURE_VOLTAGE)

    def measure_current(self):
        """The output current the supply measures, in amperes."""
        return self._real("Pelkor_Measure", _CHANNEL, _MEASURE_CURRENT)

    def read(self):
        """Voltage, current and mode of one moment, in one call, as a Reading."""
        with self._lock:
            started = time.time()
            voltage = self.measure_voltage()
            current = self.measure_current()
            register = self._register("Pelkor_QueryStatusRegister")
        return Reading(voltage=voltage, current=current, mode=_mode(register), register=register, time=started)

    def status(self, latched=True):
        """The supply's registers as a Status.

        The status register is always read; reading it clears nothing. With
        ``latched=True`` (the default) the accumulated status, the fault
        register and the supply's error code are read too, and the supply
        clears them by being read: a condition latched there is reported once.
        ``latched=False`` reads the status register alone and clears nothing.
        """
        latched = _switch(latched, "latched")
        with self._lock:
            register = self._register("Pelkor_QueryStatusRegister")
            if latched:
                accumulated = self._register("Pelkor_QueryAccumulatedState")
                fault = self._register("Pelkor_QueryFaultState")
                code = ViInt32(0)
                message = ctypes.create_string_buffer(256)
                self._call("Pelkor_error_query", ctypes.byref(code), message)
        if not latched:
            return Status(register, status_words(register), _mode(register), None, None, None, None, None, None, False)
        return Status(
            register=register,
            words=status_words(register),
            mode=_mode(register),
            accumulated=accumulated,
            accumulated_words=status_words(accumulated),
            fault=fault,
            fault_words=status_words(fault),
            error_code=code.value,
            error_text=message.value.decode(errors="replace"),
            latched_cleared=True,
        )

    def clear_ovp(self):
        """Clears an OVP trip (or a foldback shutdown)."""
        self._change("Pelkor_ResetOutputProtection", _CHANNEL)

    def reset(self):
        """Resets the supply to its default state."""
        self._change("Pelkor_reset")

    # ---- calls ---------------------------------------------------------------

    def _call(self, name, *args):
        with self._lock:
            if self._vi is None:
                raise PelkorError(_ERROR_CLOSED, "The session is closed.")
            status = getattr(self._lib, name)(self._vi, *args)
            if status < 0:
                raise PelkorError(status, self._error_text(self._vi, status), *self._supply_error(status))
            return status

    def _change(self, name, *args):
        """Sends, then asks the supply whether it took it (the driver's one-line
        setters check nothing), so a refusal raises here and not at a later call."""
        with self._lock:
            self._call(name, *args)
            self._call("Pelkor_ConfirmSettings")

    def _supply_error(self, status):
        """The supply's code and text when it refused (status check or confirmation), else (None, None)."""
        if status != _ERROR_INSTRUMENT_STATUS:
            return None, None
        code = ViInt32(0)
        text = ctypes.create_string_buffer(256)
        if self._lib.Pelkor_GetSupplyError(self._vi, ctypes.byref(code), text) < 0 or code.value == 0:
            return None, None
        return code.value, text.value.decode(errors="replace")

    def _real(self, name, *args):
        value = ViReal64(0.0)
        self._call(name, *args, ctypes.byref(value))
        return value.value

    def _register(self, name):
        value = ViInt32(0)
        self._call(name, _CHANNEL, ctypes.byref(value))
        return value.value & 0xFFFF

    def _string(self, attribute):
        text = ctypes.create_string_buffer(256)
        self._call("Pelkor_GetAttributeViString", b"", attribute, len(text), text)
        return text.value.decode(errors="replace")

    def _error_text(self, vi, status):
        return _error_text(self._lib, vi, status)


def _error_text(lib, vi, status):
    """The driver's description of the last error of vi (0: of this thread)."""
    code = ViStatus(0)
    text = ctypes.create_string_buffer(2048)
    if lib.Pelkor_GetError(vi, ctypes.byref(code), len(text), text) >= 0 and text.value:
        return text.value.decode(errors="replace")
    return f"error 0x{status & 0xFFFFFFFF:08X}"
