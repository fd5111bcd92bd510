#!/usr/bin/env python3
"""Bad traffic against a running ``casemix serve``, for a bounded time.

Starts the service on an ephemeral loopback port and sends, from a few
threads, a random mix of malformed request lines, headers, chunked encodings,
bodies cut off, connections dropped mid-body, random bytes and good requests.
Fails when the service dies, stops answering, answers a good request wrongly,
or its resident memory keeps growing. Nothing is sent anywhere but 127.0.0.1.

    fuzz/service_traffic.py PROGRAM REFERENCE SAMPLES SECONDS
"""

import json
import os
import random
import signal
import socket
import subprocess
import sys
import threading
import time

PROGRAM, REFERENCE, SAMPLES, SECONDS = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
SEED = int(os.environ.get("CASEMIX_TRAFFIC_SEED", str(int(time.time()))))
THREADS = 12


def start():
    process = subprocess.Popen(
        [PROGRAM, "serve", "--reference", REFERENCE, "--listen", "127.0.0.1:0", "--threads", "4",
         "--request-timeout", "1", "--idle-timeout", "1", "--max-body-bytes", "65536",
         "--max-connections", "64", "--no-access-log"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    for raw in process.stderr:
        line = raw.decode("utf-8", "replace")
        if '"event":"listening"' in line:
            port = int(json.loads(line)["address"].rsplit(":", 1)[1])
            threading.Thread(target=lambda: [None for _ in process.stderr], daemon=True).start()
            return process, port
    raise SystemExit("the service did not start")


def requests():
    found = []
    for name in sorted(os.listdir(SAMPLES)):
        if name.endswith(".json"):
            with open(os.path.join(SAMPLES, name), "rb") as file:
                found.append(json.dumps(json.loads(file.read()), separators=(",", ":")).encode())
    return found


GOOD = requests()


def post(path, body, extra=b""):
    return (b"POST " + path + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra +
            b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)


def chunked(path, pieces, end=b"0\r\n\r\n"):
    body = b"".join(b"%x\r\n%s\r\n" % (len(p), p) for p in pieces)
    return b"POST " + path + b" HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + body + end


def mutate(data, rng):
    data = bytearray(data)
    for _ in range(rng.randint(1, 8)):
        if not data:
            break
        at = rng.randrange(len(data))
        choice = rng.random()
        if choice < 0.4:
            data[at] = rng.randrange(256)
        elif choice < 0.7:
            del data[at:at + rng.randint(1, 16)]
        else:
            data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 16)))
    return bytes(data)


def traffic(rng):
    """One connection's worth of bytes, and whether to drop it half sent."""
    good = rng.choice(GOOD)
    kinds = [
        lambda: bytes(rng.randrange(256) for _ in range(rng.randint(1, 2048))),
        lambda: mutate(post(b"/v1/group", good), rng),
        lambda: mutate(chunked(b"/v1/group/batch", [good + b"\n", good + b"\n"]), rng),
        lambda: chunked(b"/v1/group/batch", [good + b"\n"], end=b"zz\r\n"),
        lambda: chunked(b"/v1/group", [good[: len(good) // 2]], end=b""),
        lambda: post(b"/v1/group", good)[: rng.randint(1, len(good))],
        lambda: b"GET /" + b"a" * rng.randint(1, 40000) + b" HTTP/1.1\r\n\r\n",
        lambda: b"GET /healthz HTTP/1.1\r\n" + b"X: " + b"y" * rng.randint(1, 30000) + b"\r\n\r\n",
        lambda: b"GET /healthz HTTP/1.1\r\nHost: x\r\n" + bytes(rng.randrange(256) for _ in range(64)) + b"\r\n\r\n",
        lambda: post(b"/v1/group", mutate(good, rng)),
        lambda: post(b"/v1/group", b"x" * 70000),
        lambda: b"".join([post(b"/v1/group", rng.choice(GOOD)) for _ in range(rng.randint(1, 5))]),
    ]
    return rng.choice(kinds)(), rng.random() < 0.3


def send_one(port, rng):
    data, drop = traffic(rng)
    try:
        sock = socket.create_connection(("127.0.0.1", port), timeout=3)
    except OSError:
        return
    try:
        if drop:
            sock.sendall(data[: rng.randint(0, len(data))])
        else:
            sock.sendall(data)
            sock.shutdown(socket.SHUT_WR) if rng.random() < 0.5 else None
            while sock.recv(65536):
                pass
    except OSError:
        pass
    finally:
        sock.close()


def check_good(port):
    """A good request is answered as before, on a fresh connection."""
    request = GOOD[0]
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    try:
        sock.sendall(post(b"/v1/group", request, b"Connection: close\r\n"))
        data = b""
        while True:
            piece = sock.recv(65536)
            if not piece:
                break
            data += piece
    finally:
        sock.close()
    head, _, body = data.partition(b"\r\n\r\n")
    return head.split(b" ")[1] if head else b"", body


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    process, port = start()
    failures = []
    try:
        status, expected = check_good(port)
        if status != b"200":
            raise SystemExit(f"a good request was answered {status!r}")
        deadline = time.monotonic() + SECONDS
        sent = [0]

        def worker(index):
            rng = random.Random(SEED * 100 + index)
            while time.monotonic() < deadline and not failures:
                send_one(port, rng)
                sent[0] += 1

        # A first round warms the service up; memory is measured after it.
        warm_until = time.monotonic() + min(2.0, SECONDS / 4)
        while time.monotonic() < warm_until:
            send_one(port, random.Random(SEED))
        time.sleep(1.5)
        baseline = resident_kib(process.pid)
        threads = [threading.Thread(target=worker, args=(i,)) for i in range(THREADS)]
        for thread in threads:
            thread.start()
        while any(t.is_alive() for t in threads):
            time.sleep(0.5)
            if process.poll() is not None:
                failures.append(f"the service ended with {process.returncode}")
                break
            try:
                try:
                    status, body = check_good(port)
                except OSError:
                    # Once more: on a loaded machine a sanitizer build may
                    # miss the short request timeout used here.
                    time.sleep(1)
                    status, body = check_good(port)
                if status == b"200" and body != expected:
                    failures.append("a good request got another answer")
                elif status not in (b"200", b"503", b"408"):
                    failures.append(f"a good request was answered {status!r}")
            except OSError as error:
                failures.append(f"the service stopped answering: {error}")
        for thread in threads:
            thread.join(10)
        time.sleep(1.5)  # idle connections time out
        grown = resident_kib(process.pid) - baseline
        print(f"service traffic: {sent[0]} connections in {SECONDS:.0f}s (seed {SEED}), "
              f"resident memory {baseline} KiB, then {grown:+d} KiB", file=sys.stderr)
        if grown > 64 * 1024:
            failures.append(f"resident memory grew by {grown} KiB")
    finally:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                code = process.wait(30)
            except subprocess.TimeoutExpired:
                process.kill()
                code = process.wait(30)
                failures.append("the service did not stop on SIGTERM")
            if code not in (0, 1):
                failures.append(f"the service ended with {code} after SIGTERM")
    if failures:
        raise SystemExit("service traffic: " + "; ".join(failures))


if __name__ == "__main__":
    main()
