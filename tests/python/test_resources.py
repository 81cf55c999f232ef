"""pelkor.list_resources(): the aliases of this machine, and who answers on them."""

import fcntl

import pelkor


def test_lists_aliases_and_identifies_only_what_is_free(emulator, tmp_path, monkeypatch):
    emu = emulator(model="ZMB20-30")
    (tmp_path / "pelkor").mkdir()
    device = emu.pty[len("ASRL"):-len("::INSTR")]
    (tmp_path / "pelkor" / "ports").write_text(f"5 = {device}\n")
    monkeypatch.setenv("XDG_CONFIG_HOME", str(tmp_path))
    monkeypatch.setenv("IB_CONFIG", str(tmp_path / "no-gpib.conf"))

    listed = {r.resource: r for r in pelkor.list_resources()}
    assert listed["ASRL5::INSTR"].kind == "alias"
    assert listed["ASRL5::INSTR"].device == device
    assert listed["ASRL5::INSTR"].answer == "not asked"
    assert emu.sent() == []

    found = {r.resource: r for r in pelkor.list_resources(identify=True, timeout=0.3)}
    assert (found["ASRL5::INSTR"].answer, found["ASRL5::INSTR"].supply_model) == ("supply", "ZMB20-30")
    assert emu.sent() == ["ID?"]
    with pelkor.PowerSupply(found["ASRL5::INSTR"].resource) as psu:
        assert psu.model == "ZMB20-30"
    emu.sent()

    # a port that another holder has locked is reported and left alone
    with open(device, "rb", buffering=0) as held:
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        busy = {r.resource: r for r in pelkor.list_resources(identify=True, timeout=0.3)}
    assert busy["ASRL5::INSTR"].answer == "busy"
    assert emu.sent() == []
