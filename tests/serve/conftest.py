"""Starting ``casemix serve`` for a test: on an ephemeral loopback port, its
standard error collected line by line, stopped at the end of the test (and by
the kernel, should the test runner itself die)."""

import ctypes
import http.client
import json
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import threading
import time

import pytest

PROGRAM = pathlib.Path(os.environ["CASEMIX_TEST_PROGRAM"])
REFERENCE = pathlib.Path(os.environ["CASEMIX_TEST_REFERENCE"])
SOURCE = pathlib.Path(os.environ["CASEMIX_TEST_SOURCE"])
SAMPLES = SOURCE / "data" / "samples"
START_SECONDS = 20
STOP_SECONDS = 20

_libc = ctypes.CDLL(None, use_errno=True)  # the C library, for prctl
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


class Server:
    """One ``casemix serve`` process."""

    def __init__(self, reference=REFERENCE, args=(), env=None):
        command = [str(PROGRAM), "serve", "--reference", str(reference),
                   "--listen", "127.0.0.1:0", "--threads", "4", *args]
        environment = dict(os.environ)
        environment.pop("CASEMIX_TABLE_KEY", None)
        environment.update(env or {})
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, env=environment,
                                        preexec_fn=_die_with_parent)
        self.lines = []
        self._lock = threading.Lock()
        self._listening = threading.Event()
        self.port = None
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        if not self._listening.wait(START_SECONDS):
            self.stop()
            raise AssertionError("the service did not start: " + "".join(self.lines))

    def _read(self):
        for raw in self.process.stderr:
            line = raw.decode("utf-8", "replace")
            with self._lock:
                self.lines.append(line)
            if self.port is None and '"event":"listening"' in line:
                address = json.loads(line)["address"]
                self.port = int(address.rsplit(":", 1)[1])
                self._listening.set()
        self._listening.set()

    def log(self):
        with self._lock:
            return list(self.lines)

    def events(self, name):
        found = []
        for line in self.log():
            try:
                record = json.loads(line)
            except ValueError:
                continue
            if record.get("event") == name:
                found.append(record)
        return found

    def wait_for_event(self, name, count=1, seconds=10):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            found = self.events(name)
            if len(found) >= count:
                return found
            time.sleep(0.02)
        raise AssertionError(f"no {name} event: " + "".join(self.log()))

    def access_records(self):
        records = []
        for line in self.log():
            try:
                record = json.loads(line)
            except ValueError:
                continue
            if "status" in record and "event" not in record:
                records.append(record)
        return records

    def connection(self, timeout=10):
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def request(self, method, path, body=None, headers=None, timeout=10):
        connection = self.connection(timeout)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def raw(self, timeout=10):
        return socket.create_connection(("127.0.0.1", self.port), timeout=timeout)

    def signal(self, number):
        self.process.send_signal(number)

    def wait(self, seconds=STOP_SECONDS):
        code = self.process.wait(seconds)
        self._reader.join(seconds)
        return code

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(STOP_SECONDS)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(STOP_SECONDS)
        self._reader.join(STOP_SECONDS)


@pytest.fixture
def serve():
    """Starts servers with the given arguments; stops them all afterwards."""
    started = []

    def start(*args, reference=REFERENCE, env=None):
        server = Server(reference, args, env)
        started.append(server)
        return server

    yield start
    for server in started:
        server.stop()


class Plugin:
    """The plug-in's answers, through the casemix program: ``casemix group``
    answers each line of JSON Lines exactly as CS_Process answers it. (The
    program rather than the library loaded here, so the tests run the same
    against a build with sanitizers, which a plain interpreter cannot load.)"""

    def __init__(self, reference=REFERENCE):
        self.reference = reference
        self.answers = {}

    def _run(self, *args, stdin=None):
        environment = {k: v for k, v in os.environ.items() if k != "CASEMIX_TABLE_KEY"}
        return subprocess.run([str(PROGRAM), *args], input=stdin, capture_output=True, check=True,
                              env=environment, timeout=120).stdout

    def preload(self, requests):
        lines = [compact(r) for r in requests if compact(r) not in self.answers]
        if not lines:
            return
        answers = self._run("group", "--reference", str(self.reference), "-q", "-",
                            stdin=b"\n".join(lines) + b"\n").split(b"\n")
        for line, answer in zip(lines, answers):
            self.answers[line] = answer

    def process(self, request):
        self.preload([request])
        return self.answers[compact(request)]

    def fingerprint(self):
        return self._run("tables", "fingerprint", "--json", str(self.reference))

    def schema(self):
        return self._run("schema", "--reference", str(self.reference))


@pytest.fixture(scope="session")
def plugin():
    answers = Plugin()
    answers.preload([request for _, request in sample_requests()])
    return answers


def sample_requests():
    """(name, request bytes) of every sample request, every mode."""
    return [(path.name, path.read_bytes()) for path in sorted(SAMPLES.glob("*.json"))]


def compact(request):
    return json.dumps(json.loads(request), separators=(",", ":")).encode()


def build_reference(folder, edit=None, key=None):
    """Enciphers the sample tables into ``folder`` with ``casemix tables
    build-folder``, after ``edit(parts_folder)`` changed the CSV parts."""
    parts = folder.parent / (folder.name + "-parts")
    shutil.copytree(SOURCE / "data" / "reference", parts)
    if edit:
        edit(parts)
    environment = dict(os.environ)
    environment.pop("CASEMIX_TABLE_KEY", None)
    if key:
        environment["CASEMIX_TABLE_KEY"] = key
    subprocess.run([str(PROGRAM), "tables", "build-folder", str(parts), str(folder)], check=True,
                   env=environment, stdout=subprocess.DEVNULL, timeout=60)
    return folder
