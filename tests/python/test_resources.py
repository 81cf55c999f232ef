"""Finding supplies: pelkor.list_resources() (the aliases of this machine, and
who answers on them) and pelkor.open() (a supply by its name)."""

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


def test_open_by_name_from_the_supplies_file(emulator, tmp_path, monkeypatch):
    emu = emulator(model="ZMA60-20")
    supplies = tmp_path / "supplies.toml"
    supplies.write_text(
        f'[bench1]\nresource = "{emu.tcp}"\nnote = "rack 1"\noptions = "Cache=0"\n\n[typo]\nsimulte = true\n'
    )
    monkeypatch.setenv("PELKOR_SUPPLIES", str(supplies))
    with pelkor.open("bench1") as psu:
        assert (psu.model, psu.name, psu.note, psu.resource) == ("ZMA60-20", "bench1", "rack 1", emu.tcp)
    for name, fault in (("typo", ":7: [typo] simulte is no key"), ("bench2", "no supply named 'bench2'")):
        try:
            pelkor.open(name)
        except pelkor.PelkorError as error:
            assert fault in error.text
        else:
            raise AssertionError(f"{name} opened")
