"""The Pelkor DC power supplies from Python, through libpelkor.so.

    import pelkor

    with pelkor.PowerSupply("ASRL3::INSTR") as psu:
        psu.current_limit = 1.0
        psu.voltage = 5.0
        psu.output = True
        print(psu.model, psu.measure_voltage(), psu.measure_current())

Pure Python over the driver's C interface (ctypes); nothing to compile.
"""

from ._constants import __version__
from .named import named_supply, open
from .resources import Resource, list_resources
from .supply import PelkorError, PowerSupply, Reading, Status, status_words

__all__ = [
    "PelkorError",
    "PowerSupply",
    "Reading",
    "Resource",
    "Status",
    "__version__",
    "list_resources",
    "named_supply",
    "open",
    "status_words",
]
