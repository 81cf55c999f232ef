"""Builds the package for pip: writes pelkor/_constants.py from Pelkor.h.

The header and the version are taken from the source tree this folder sits
in, or from an installed libpelkor-dev (/usr/include/pelkor); PELKOR_HEADER
names another header.
"""

import os
import pathlib
import re
import sys

from setuptools import setup
from setuptools.command.build_py import build_py

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import gen_constants  # noqa: E402


def _header():
    candidates = [os.environ.get("PELKOR_HEADER"), HERE.parent / "driver" / "Pelkor.h", "/usr/include/pelkor/Pelkor.h"]
    for candidate in candidates:
        if candidate and pathlib.Path(candidate).is_file():
            return pathlib.Path(candidate)
    raise SystemExit("Pelkor.h not found: build from the source tree, install libpelkor-dev, or set PELKOR_HEADER")


def _version(header):
    project = HERE.parent / "CMakeLists.txt"
    if project.is_file():
        match = re.search(r"project\(\s*Pelkor\s+VERSION\s+([0-9.]+)", project.read_text())
        if match:
            return match.group(1)
    version_header = header.parent / "pelkor_version.h"
    if version_header.is_file():
        match = re.search(r'#define\s+PELKOR_VERSION_STRING\s+"([0-9.]+)"', version_header.read_text())
        if match:
            return match.group(1)
    raise SystemExit("the project's version was not found beside " + str(header))


HEADER = _header()
VERSION = _version(HEADER)


class BuildWithConstants(build_py):
    def run(self):
        super().run()
        target = pathlib.Path(self.build_lib) / "pelkor" / "_constants.py"
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(gen_constants.render(HEADER.read_text(encoding="utf-8"), VERSION), encoding="utf-8")


setup(version=VERSION, cmdclass={"build_py": BuildWithConstants})
