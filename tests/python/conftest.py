"""The supply emulator program as a fixture: started for a test, serving a
pseudo-terminal and a TCP port, recording every message it receives."""

import os
import pathlib
import re
import socket
import subprocess

import pytest


class Emulator:
    def __init__(self, tmp_path, model="ZMA12-100", load=10.0):
        self.transcript_file = pathlib.Path(tmp_path) / "transcript.txt"
        self.process = subprocess.Popen(
            [
                os.environ["PELKOR_EMULATOR"],
                "--model", model,
                "--load", str(load),
                "--pty",
                "--tcp", "0",
                "--transcript", str(self.transcript_file),
            ],
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT,
            text=True,
        )
        self.pty = self.tcp = None
        while self.pty is None or self.tcp is None:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("the emulator ended before serving")
            if m := re.match(r"serving pty (\S+)", line):
                self.pty = f"ASRL{m.group(1)}::INSTR"
            if m := re.match(r"serving tcp 127\.0\.0\.1:(\d+)", line):
                self.tcp = f"TCPIP::127.0.0.1::{m.group(1)}::SOCKET"
        self._seen = 0

    def command(self, *messages):
        """Sends messages to the supply as another client on its TCP port would (its front panel, say)."""
        port = int(re.search(r"::(\d+)::SOCKET", self.tcp).group(1))
        with socket.create_connection(("127.0.0.1", port)) as client:
            for message in messages:
                client.sendall(message.encode() + b"\r")
            # a query last waits until everything before it was obeyed
            client.sendall(b"ID?\r")
            answer = b""
            while not answer.endswith(b"\r"):
                answer += client.recv(100)

    def resource(self, link):
        return self.pty if link == "pty" else self.tcp

    def sent(self):
        """The messages received since the last call, in order."""
        lines = self.transcript_file.read_text().splitlines() if self.transcript_file.exists() else []
        new, self._seen = lines[self._seen:], len(lines)
        return [line.split(" ", 1)[1] for line in new]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()


@pytest.fixture
def emulator(tmp_path):
    started = []

    def start(**kwargs):
        emu = Emulator(_folder(tmp_path, started), **kwargs)
        started.append(emu)
        return emu

    yield start
    for emu in started:
        emu.stop()


def _folder(tmp_path, started):
    folder = pathlib.Path(tmp_path) / f"emulator{len(started)}"
    folder.mkdir()
    return folder


@pytest.fixture(params=["pty", "tcp"])
def link(request):
    return request.param
