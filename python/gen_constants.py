"""Writes pelkor/_constants.py from the driver's public header, Pelkor.h.

The Python package takes the attribute ids, value constants, status codes
and the status register's bit names from the header itself, so they cannot
drift from the C interface. Run by the CMake build and by ``pip install``:

    python3 gen_constants.py Pelkor.h VERSION OUTPUT
"""

import re
import sys

_DEFINE = re.compile(r"^\s*#\s*define\s+(\w+)\s+(.*?)\s*(?:/\*(.*?)(?:\*/|$))?\s*$")
_EXPORTED = re.compile(r"^(PELKOR|IVIDCPWR)_(ATTR|VAL|ERROR|WARN)_\w+$|^VI_ERROR_\w+$")
_STATUS_WORDS = re.compile(r"^\s*#\s*define\s+PELKOR_STATUS_WORDS\(X\)\s+(.*?)\s*$")


def _value(expression, known):
    """The integer value of a #define's expression, or None for anything else."""
    text = re.sub(r"VI_STATUS\((.*)\)", r"\1", expression)
    text = re.sub(r"\b(0x[0-9A-Fa-f]+|\d+)[uUlL]*\b", r"\1", text)
    tokens = re.findall(r"0x[0-9A-Fa-f]+|\d+|\w+|[-+()|]|\S", text)
    parts = []
    for token in tokens:
        if re.fullmatch(r"0x[0-9A-Fa-f]+|\d+", token):
            parts.append(str(int(token, 0)))
        elif token in known:
            parts.append(f"({known[token]})")
        elif token in "+-()|":
            parts.append(token)
        else:
            return None
    if not parts:
        return None
    value = eval(" ".join(parts), {"__builtins__": {}})  # digits and + - | ( ) only
    if "VI_STATUS" in expression and value >= 0x80000000:
        value -= 0x100000000  # a ViStatus is a signed 32-bit number
    return value


def constants(header_text):
    """(name, value) of the exported defines, in the header's order, and the
    status register's (bit, word) pairs in bit order."""
    known, exported, listed = {}, [], []
    for line in header_text.splitlines():
        words = _STATUS_WORDS.match(line)
        if words:
            # X(word) names the bit PELKOR_VAL_STATUS_<word>
            listed = re.findall(r"X\((\w+)\)", words.group(1))
            continue
        match = _DEFINE.match(line)
        if not match:
            continue
        name, expression, _ = match.groups()
        value = _value(expression, known)
        if value is None:
            continue
        known[name] = value
        if _EXPORTED.match(name):
            exported.append((name, value))
    missing = [word for word in listed if f"PELKOR_VAL_STATUS_{word}" not in known]
    if not listed or missing:
        raise ValueError("no status register bits (PELKOR_STATUS_WORDS naming PELKOR_VAL_STATUS_...) in the header"
                         + (f": {', '.join(missing)} undefined" if missing else ""))
    return exported, sorted((known[f"PELKOR_VAL_STATUS_{word}"], word) for word in listed)


def render(header_text, version):
    exported, words = constants(header_text)
    major = version.split(".")[0]
    lines = [
        '"""Constants of the driver\'s C interface, generated from Pelkor.h at build time."""',
        "",
        f'__version__ = "{version}"',
        f'SONAME = "libpelkor.so.{major}"',
        "",
    ]
    lines += [f"{name} = {value}" for name, value in exported]
    lines += ["", "# The status register's bits and the words that name them, in bit order.", "STATUS_WORDS = ("]
    lines += [f'    (0x{bit:04X}, "{word}"),' for bit, word in words]
    lines += [")", ""]
    return "\n".join(lines)


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    header, version, output = argv[1:]
    with open(header, encoding="utf-8") as f:
        text = render(f.read(), version)
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
