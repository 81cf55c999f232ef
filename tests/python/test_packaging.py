"""The package as it is built and shipped: constants generated from Pelkor.h,
its version, and pip's install of the source folder into a virtual
environment that then finds the library named by PELKOR_LIBRARY."""

import os
import pathlib
import subprocess
import sys

import pytest

import pelkor

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))
import gen_constants  # noqa: E402

# Each row: a header line, and the constant it gives (None: none at all).
HEADER_CASES = [
    ("#define PELKOR_CLASS_ATTR_BASE 1250000", None),  # a base is no constant of its own
    ("#define PELKOR_ATTR_X (PELKOR_CLASS_ATTR_BASE + 5L) /* ViReal64 */", ("PELKOR_ATTR_X", 1250005)),
    ("#define IVIDCPWR_ATTR_Y PELKOR_ATTR_X", ("IVIDCPWR_ATTR_Y", 1250005)),
    ("#define PELKOR_ERROR_Z VI_STATUS(0xBFFA000F)", ("PELKOR_ERROR_Z", -1074135025)),
    ("#define PELKOR_WARN_W VI_STATUS(0x3FFA4001)", ("PELKOR_WARN_W", 0x3FFA4001)),
    ("#define VI_ERROR_TMO VI_STATUS(0xBFFF0015)   /* the supply did not answer */", ("VI_ERROR_TMO", -1073807339)),
    ("#define PELKOR_VAL_MASK 0x1490", ("PELKOR_VAL_MASK", 0x1490)),
    ("#define PELKOR_SIMULATED_MEASURE_FACTOR 0.95", None),
    ("#define PELKOR_API __attribute__((visibility(\"default\")))", None),
    ("#define PELKOR_VAL_STATUS_CV 0x0001   /* constant voltage */", ("PELKOR_VAL_STATUS_CV", 1)),
    ("#define PELKOR_STATUS_WORDS(X) X(CV)", None),
]


def test_constants_are_read_from_the_header_as_the_compiler_would():
    header = "\n".join(line for line, _ in HEADER_CASES)
    exported, words = gen_constants.constants(header)
    assert exported == [constant for _, constant in HEADER_CASES if constant]
    assert words == [(1, "CV")]


@pytest.mark.parametrize("header", ["#define PELKOR_ATTR_X 1", "#define PELKOR_STATUS_WORDS(X) X(CV)"])
def test_a_header_without_status_bits_is_refused(header):
    with pytest.raises(ValueError):
        gen_constants.constants(header)


def test_the_package_states_the_project_version_and_its_words():
    assert pelkor.__version__ == os.environ["PELKOR_VERSION"]
    # every bit of the register named once, in bit order
    bits = [bit for bit, _ in pelkor.supply.STATUS_WORDS]
    assert bits == sorted(set(bits)) and len(bits) == 12
    assert pelkor.status_words(0x0201) == ["CV", "REM"]


def test_pip_installs_the_source_folder_into_a_virtual_environment(tmp_path):
    venv = tmp_path / "venv"
    # the system's setuptools and wheel: no package index is needed
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    pip = subprocess.run(
        [str(venv / "bin" / "pip"), "install", "-q", "--no-build-isolation", "--no-index", str(ROOT / "python")],
        capture_output=True, text=True, cwd=tmp_path)
    assert pip.returncode == 0, pip.stdout + pip.stderr
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    program = ("import pelkor, pathlib\n"
               "with pelkor.PowerSupply(simulate=True) as psu:\n"
               "    print(pelkor.__version__, psu.model, pathlib.Path(pelkor.__file__).parent.name)\n"
               "print(sorted(p.name for p in pathlib.Path(pelkor.__file__).parent.glob('*.py*')))\n")
    run = subprocess.run([str(venv / "bin" / "python"), "-c", program], capture_output=True, text=True,
                         env=env, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    first, files = run.stdout.splitlines()
    assert first.split()[0] == os.environ["PELKOR_VERSION"]
    assert "_constants.py" in files and "supply.pyi" in files


def _public(names):
    return {name for name in names if not name.startswith("_") or name in ("__init__", "__enter__", "__exit__")}


def test_the_type_hints_name_every_public_function_class_and_member():
    import ast
    import inspect

    from pelkor import supply

    stub = ast.parse((pathlib.Path(supply.__file__).with_suffix(".pyi")).read_text())
    hinted = {node.name: node for node in stub.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    module = {name for name, value in vars(supply).items()
              if (inspect.isclass(value) or inspect.isfunction(value)) and value.__module__ == supply.__name__}
    assert _public(module) == _public(hinted)
    for name in _public(module):
        value = getattr(supply, name)
        if not inspect.isclass(value):
            continue
        members = {n.name if isinstance(n, ast.FunctionDef) else n.target.id for n in hinted[name].body
                   if isinstance(n, (ast.FunctionDef, ast.AnnAssign))}
        own = set(vars(value)) | set(getattr(value, "__annotations__", {}))
        assert _public(own) - {"__init__"} <= members, name
