"""The pelkor package against the supply emulator, over a pseudo-terminal and TCP."""

import math
import os
import subprocess
import sys
import threading

import pytest

import pelkor


def signed(code):
    return code - (1 << 32) if code & 0x80000000 else code


def test_with_block_sets_measures_and_reads_back(emulator, link):
    emu = emulator(model="ZMB20-50", load=8.0)
    with pelkor.PowerSupply(emu.resource(link)) as psu:
        assert (psu.model, psu.rated_voltage, psu.rated_current, psu.ovp_max) == ("ZMB20-50", 20.0, 50.0, 22.0)
        assert "1.14TR" in psu.firmware
        emu.sent()
        psu.current_limit = 1
        psu.voltage = 6.0
        psu.ovp_limit = 15.5
        psu.remote = True
        psu.output = False
        psu.output = True
        sent = emu.sent()
        for message in ["ISET 1.000000", "VSET 6.000000", "OVSET 15.500000", "REM ON", "OUT 0", "OUT 1"]:
            assert message in sent
        assert sent.index("ISET 1.000000") < sent.index("VSET 6.000000") < sent.index("OUT 1")

        # 6 V on 8 ohm is 0.75 A, inside the 1 A limit: constant voltage
        assert psu.measure_voltage() == 6.0
        assert psu.measure_current() == 0.75
        assert emu.sent()[0] == "VOUT?"
        assert (psu.voltage, psu.current_limit, psu.ovp_limit) == (6.0, 1.0, 15.5)
        assert psu.output is True and psu.remote is True
        status = psu.status()
        assert (status.mode, status.words, status.fault_words) == ("CV", ["CV", "REM"], [])
        assert status.register == 0x0201
        assert (status.error_code, status.error_text) == (0, "No Errors")
        assert status.latched_cleared

        # one moment in one call: the three queries one after the other
        emu.sent()
        reading = psu.read()
        assert (reading.voltage, reading.current, reading.mode, reading.register) == (6.0, 0.75, "CV", 0x0201)
        sent = emu.sent()
        assert sent.index("VOUT?") < sent.index("IOUT?") and sent[-1] == "STS?"

        psu.remote = False
        assert psu.remote is False
    assert psu.closed


def test_ovp_trip_shows_in_status_and_clear_ovp_ends_it(emulator):
    emu = emulator()
    with pelkor.PowerSupply(emu.tcp) as psu:
        psu.current_limit = 2
        psu.ovp_limit = 6
        psu.voltage = 7  # above the limit: the supply trips
        emu.sent()
        # the status register alone: nothing latched is read, so nothing is cleared
        quiet = psu.status(latched=False)
        assert quiet.mode == "OVP" and not quiet.latched_cleared
        assert (quiet.accumulated, quiet.fault, quiet.error_code) == (None, None, None)
        assert not {"ASTS?", "FAULT?", "ERR?"} & set(emu.sent())
        status = psu.status()
        assert {"ASTS?", "FAULT?", "ERR?"} <= set(emu.sent())
        assert status.mode == "OVP" and "OV" in status.words
        assert "OV" in status.accumulated_words
        assert psu.measure_voltage() == 0.0
        psu.ovp_limit = 10
        psu.clear_ovp()
        assert "RST" in emu.sent()
        assert psu.status().mode == "CV"
        assert psu.measure_voltage() == 7.0
        psu.reset()
        assert "CLR" in emu.sent()


def test_driver_errors_raise_with_the_status_and_the_drivers_text(emulator):
    emu = emulator()  # ZMA12-100
    with pelkor.PowerSupply(emu.tcp) as psu:
        with pytest.raises(pelkor.PelkorError) as caught:
            psu.voltage = 20
        assert caught.value.status == signed(0xBFFA0010)
        assert "Value 20 is not valid for attribute PELKOR_ATTR_VOLTAGE_LEVEL" in caught.value.text
        assert "0xBFFA0010" in str(caught.value)
        assert psu.voltage == 0.0  # nothing changed, and the session goes on
        assert not [m for m in emu.sent() if m.startswith("VSET 20")]

    with pytest.raises(pelkor.PelkorError) as caught:
        pelkor.PowerSupply("ASRL/dev/pelkor-no-such-port::INSTR")
    assert caught.value.status == signed(0xBFFF0011)
    with pytest.raises(pelkor.PelkorError) as caught:
        pelkor.PowerSupply(emu.tcp, model="ZK60-1")  # not the model that answers
    assert caught.value.status == signed(0xBFFC0011)
    with pytest.raises(pelkor.PelkorError) as caught:
        pelkor.PowerSupply(simulate=True, options="Cache=maybe")
    assert caught.value.status == signed(0xBFFA004C)


def test_bad_python_values_are_refused_before_the_driver(emulator):
    emu = emulator()
    with pelkor.PowerSupply(emu.tcp) as psu:
        emu.sent()
        for bad, error in [("5", TypeError), (None, TypeError), (True, TypeError), (math.nan, ValueError),
                           (math.inf, ValueError)]:
            with pytest.raises(error):
                psu.voltage = bad
        assert emu.sent() == []
    with pytest.raises(ValueError):
        pelkor.PowerSupply()
    with pytest.raises(ValueError):
        pelkor.PowerSupply(simulate=True, model="ZK7-6", options="DriverSetup=Model:ZK7-6")


def test_a_refused_setting_raises_at_that_call_with_the_supplys_code(emulator, link):
    emu = emulator()  # ZMA12-100 on 10 ohm
    with pelkor.PowerSupply(emu.resource(link)) as psu:
        psu.current_limit = 2
        psu.voltage = 3
        psu.output = True
        emu.command("VMAX 8", "IMAX 2")
        for what, change, code, text in [
            ("voltage above VMAX", lambda: setattr(psu, "voltage", 10), 6, "Attempt to exceed Soft Limits"),
            ("current above IMAX", lambda: setattr(psu, "current_limit", 3), 6, "Attempt to exceed Soft Limits"),
            ("OVP below the output", lambda: setattr(psu, "ovp_limit", 2), 9, "OVP Set Below Output"),
        ]:
            with pytest.raises(pelkor.PelkorError) as caught:
                change()
            assert (caught.value.supply_code, caught.value.supply_text) == (code, text), what
            assert caught.value.status == signed(0xBFFA0001), what
            assert f"the supply refused it: error {code}, {text}" in str(caught.value), what
            # what was refused is not shown as the supply's, and the session goes on
            assert (psu.voltage, psu.current_limit, psu.ovp_limit) == (3.0, 2.0, 13.2), what
            assert psu.status().error_code == 0, what

        psu.voltage = 5  # accepted: confirmed with one status query
        assert emu.sent()[-2:] == ["VSET 5.000000", "STS?"]

        # a failure that is no refusal by the supply has no supply code
        with pytest.raises(pelkor.PelkorError) as caught:
            psu.voltage = 20
        assert caught.value.supply_code is None and caught.value.supply_text is None


def test_switches_take_booleans_only(emulator):
    emu = emulator()
    with pelkor.PowerSupply(emu.tcp) as psu:
        psu.output = False
        emu.sent()
        for bad in ["off", "on", "", 0, 1, None, 1.0]:
            for name in ["output", "remote"]:
                with pytest.raises(TypeError):
                    setattr(psu, name, bad)
        assert emu.sent() == []
        assert psu.output is False
        psu.output = True
        psu.remote = False
        assert (psu.output, psu.remote) == (True, False)


def test_closed_or_lost_link_raises_never_an_old_value(emulator, link):
    emu = emulator()
    psu = pelkor.PowerSupply(emu.resource(link))
    psu.voltage = 5
    psu.close()
    psu.close()  # twice is harmless
    for use in [lambda: psu.voltage, lambda: psu.measure_voltage(), lambda: psu.status(), psu.reset,
                lambda: setattr(psu, "output", True)]:
        with pytest.raises(pelkor.PelkorError) as caught:
            use()
        assert caught.value.text == "The session is closed."

    psu = pelkor.PowerSupply(emu.resource(link))
    psu.voltage = 5
    emu.stop()
    for read in [lambda: psu.voltage, lambda: psu.output, psu.measure_voltage]:
        with pytest.raises(pelkor.PelkorError) as caught:
            read()
        assert (caught.value.status & 0xFFFF0000) == (signed(0xBFFF0000) & 0xFFFF0000)
    psu.close()


def test_simulated_supply_of_a_chosen_model():
    with pelkor.PowerSupply(simulate=True, model="ZK250-0.25") as psu:
        assert (psu.model, psu.rated_voltage, psu.rated_current, psu.ovp_max) == ("ZK250-0.25", 250.0, 0.25, 275.0)
        psu.voltage = 100
        assert psu.voltage == 100.0
        assert psu.measure_voltage() == pytest.approx(95.0)  # a simulated reading is 95 % of the setpoint
        assert psu.simulated


def test_threads_share_one_supply(emulator):
    emu = emulator(load=10.0)
    with pelkor.PowerSupply(emu.tcp) as psu:
        psu.current_limit = 1
        psu.voltage = 5
        readings, errors = [], []

        def work():
            try:
                for _ in range(10):
                    readings.append((psu.measure_voltage(), psu.measure_current()))
            except Exception as error:  # reported below, not lost in the thread
                errors.append(error)

        threads = [threading.Thread(target=work) for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert errors == []
        assert readings == [(5.0, 0.5)] * 40


def test_works_beside_another_visa_library_loaded_first(emulator):
    """A program that loaded another VISA library globally (as pyvisa does)
    still reaches the supply: the package calls its own I/O layer."""
    emu = emulator(model="ZMA60-20")
    script = (
        "import ctypes, os, sys\n"
        "ctypes.CDLL(os.environ['PELKOR_FOREIGN_VISA'], mode=os.RTLD_GLOBAL)\n"
        "import pelkor\n"
        "with pelkor.PowerSupply(sys.argv[1]) as psu:\n"
        "    print(psu.model)\n"
    )
    result = subprocess.run([sys.executable, "-c", script, emu.tcp], capture_output=True, text=True,
                            env=os.environ.copy(), timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout == "ZMA60-20\n"


def test_a_library_that_is_not_there_is_named_in_the_error():
    env = dict(os.environ, PELKOR_LIBRARY="/nonexistent/libpelkor.so")
    result = subprocess.run([sys.executable, "-c", "import pelkor; pelkor.PowerSupply(simulate=True)"],
                            env=env, capture_output=True, text=True, timeout=60)
    assert result.returncode != 0
    assert "libpelkor.so.4 not found; set PELKOR_LIBRARY to its path." in result.stderr
    assert "/nonexistent/libpelkor.so (no such file)" in result.stderr


def test_timeout_bounds_the_open(emulator):
    emu = emulator()
    with pelkor.PowerSupply(emu.tcp, timeout=0.5) as psu:
        assert psu.measure_voltage() == 0.0
    for bad, error in ((0, ValueError), ("1s", TypeError), (float("nan"), ValueError)):
        try:
            pelkor.PowerSupply(emu.tcp, timeout=bad)
        except error:
            pass
        else:
            raise AssertionError(f"timeout={bad!r} was taken")

