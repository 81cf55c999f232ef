# Type hints of supply.py (PEP 561); the module itself stays plain Python.
from types import TracebackType
from typing import Optional, Type

STATUS_WORDS: tuple[tuple[int, str], ...]

def status_words(bits: int) -> list[str]: ...

class PelkorError(Exception):
    status: int
    text: str
    supply_code: Optional[int]
    supply_text: Optional[str]
    def __init__(
        self, status: int, text: str, supply_code: Optional[int] = ..., supply_text: Optional[str] = ...
    ) -> None: ...

class Status:
    register: int
    words: list[str]
    mode: str
    accumulated: Optional[int]
    accumulated_words: Optional[list[str]]
    fault: Optional[int]
    fault_words: Optional[list[str]]
    error_code: Optional[int]
    error_text: Optional[str]
    latched_cleared: bool
    def __init__(
        self,
        register: int,
        words: list[str],
        mode: str,
        accumulated: Optional[int],
        accumulated_words: Optional[list[str]],
        fault: Optional[int],
        fault_words: Optional[list[str]],
        error_code: Optional[int],
        error_text: Optional[str],
        latched_cleared: bool,
    ) -> None: ...

class Reading:
    voltage: float
    current: float
    mode: str
    register: int
    time: float
    def __init__(self, voltage: float, current: float, mode: str, register: int, time: float) -> None: ...

class PowerSupply:
    resource: str
    simulated: bool
    model: str
    firmware: str
    rated_voltage: float
    rated_current: float
    ovp_max: float
    def __init__(
        self,
        resource: Optional[str] = ...,
        *,
        simulate: bool = ...,
        model: Optional[str] = ...,
        options: Optional[str] = ...,
        timeout: Optional[float] = ...,
    ) -> None: ...
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    def __enter__(self) -> PowerSupply: ...
    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> bool: ...
    @property
    def voltage(self) -> float: ...
    @voltage.setter
    def voltage(self, volts: float) -> None: ...
    @property
    def current_limit(self) -> float: ...
    @current_limit.setter
    def current_limit(self, amps: float) -> None: ...
    @property
    def ovp_limit(self) -> float: ...
    @ovp_limit.setter
    def ovp_limit(self, volts: float) -> None: ...
    @property
    def output(self) -> bool: ...
    @output.setter
    def output(self, on: bool) -> None: ...
    @property
    def remote(self) -> bool: ...
    @remote.setter
    def remote(self, on: bool) -> None: ...
    def measure_voltage(self) -> float: ...
    def measure_current(self) -> float: ...
    def read(self) -> Reading: ...
    def status(self, latched: bool = ...) -> Status: ...
    def clear_ovp(self) -> None: ...
    def reset(self) -> None: ...
