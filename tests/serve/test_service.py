"""casemix serve, as a client sees it: every route, answers equal to the
plug-in's, the problem documents, each limit with its status, the API key,
reloads while requests run, and SIGTERM during a batch."""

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

from conftest import PROGRAM, REFERENCE, SOURCE, build_reference, compact, sample_requests

GOLDEN = SOURCE / "tests" / "explain" / "golden"

EM_REQUEST = (SOURCE / "data" / "samples" / "em-chest-pain.json").read_bytes()


def read_until(sock, marker, data=b"", limit=64 << 20):
    """What ``sock`` sends after ``data`` until ``marker`` shows, with ``data``
    in front."""
    while marker not in data:
        piece = sock.recv(65536)
        if not piece:
            break
        data += piece
        assert len(data) < limit
    return data


def chunk(data):
    return b"%x\r\n%s\r\n" % (len(data), data)


def batch_head(path="/v1/group/batch", extra=b""):
    return (b"POST " + path.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            b"Transfer-Encoding: chunked\r\nContent-Type: application/jsonl\r\n" + extra + b"\r\n")


def dechunk(data):
    """The body of a chunked answer, and whether its last chunk came."""
    body = b""
    while True:
        line, _, rest = data.partition(b"\r\n")
        if not _:
            return body, False
        size = int(line.split(b";")[0], 16)
        if size == 0:
            return body, True
        body += rest[:size]
        data = rest[size + 2:]


def split_response(data):
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return status, headers, body


# ------------------------------------------------------------------ answers

def test_every_sample_request_is_answered_as_the_plugin_answers_it(serve, plugin):
    server = serve()
    connection = server.connection()
    modes = set()
    for name, request in sample_requests():
        connection.request("POST", "/v1/group", body=request,
                           headers={"Content-Type": "application/json"})
        response = connection.getresponse()
        body = response.read()
        assert response.status == 200, (name, body)
        assert response.getheader("Content-Type") == "application/json"
        assert body == plugin.process(request), name
        modes.add(name.split("-")[0])
    connection.close()
    assert modes == {"acc", "apc", "em", "nac", "ncc", "nrd", "pcc"}
    # One access line per request, with the mode it named.
    # (The log is read on another thread: wait for the last line.)
    deadline = time.monotonic() + 10
    while True:
        records = [r for r in server.access_records() if r["target"] == "/v1/group"]
        if len(records) >= len(sample_requests()) or time.monotonic() > deadline:
            break
        time.sleep(0.02)
    assert len(records) == len(sample_requests())
    assert {r["mode"] for r in records} == {m.upper() for m in modes}


@pytest.mark.parametrize("body, detail", [
    (b"not json", "the body is not JSON"),
    (b"", "the body is not JSON"),
    (b'{"Group":"EM","Spell":{}} trailing', "the body is not JSON"),
    (b"[1,2]", "the body is an array, not a JSON object"),
    (b'{"Spell":{}}', 'member "Group" is missing'),
    (b'{"Group":7,"Spell":{}}', 'member "Group" is a number, not a string'),
    (b'{"Group":"EM"}', 'member "Spell" is missing'),
    (b'{"Group":"EM","Spell":[]}', 'member "Spell" is an array, not an object'),
    (b'{"Group":"EM","Spell":{"Episodes":{}}}', 'member "Spell.Episodes" is an object, not an array'),
    (b'{"Group":"EM","Spell":{"Episodes":[{},"x"]}}',
     'element 1 of "Spell.Episodes" is a string, not an object'),
    (b'{"Group":"EM","Spell":{"Id":"\xff"}}', "the body is not UTF-8"),
    (b'{"Group":"EM","Spell":{"Id":"\xed\xa0\x80"}}', "the body is not UTF-8"),
    (b'{"Group":"EM","Spell":{}}\x00', "the body holds a zero byte"),
])
def test_unusable_requests_get_a_problem_document(serve, body, detail):
    server = serve()
    status, headers, answer = server.request("POST", "/v1/group", body=body)
    assert status == 400
    assert headers["Content-Type"] == "application/problem+json"
    problem = json.loads(answer)
    assert problem["status"] == 400 and problem["title"] == "Bad Request"
    assert problem["instance"] == "/v1/group"
    assert problem["detail"].startswith(detail), problem["detail"]


def test_a_request_the_plugin_answers_is_never_a_problem(serve, plugin):
    server = serve()
    # An unknown mode is a well-formed answer of the plug-in, not "{}".
    request = b'{"Group":"RENAL","Spell":{"Id":"1","Episodes":[{"Id":"2"}]}}'
    status, _, answer = server.request("POST", "/v1/group", body=request)
    assert status == 200
    assert answer == plugin.process(request)


def test_explain_answers_the_response_of_group_and_the_trace(serve, plugin):
    server = serve()
    connection = server.connection()
    for name, request in sample_requests():
        connection.request("POST", "/v1/explain", body=request,
                           headers={"Content-Type": "application/json"})
        response = connection.getresponse()
        body = response.read()
        assert response.status == 200, (name, body)
        assert response.getheader("Content-Type") == "application/json"
        # The response of /v1/group, byte for byte, inside the document
        # CS_Explain writes (the golden traces are those documents).
        assert b'"Response":' + plugin.process(request) + b',"Trace":' in body, name
        assert json.loads(body) == json.loads((GOLDEN / name).read_bytes()), name
    connection.close()

    # Every condition evaluated: more events, the same response.
    decisions = json.loads(server.request("POST", "/v1/explain", body=EM_REQUEST)[2])
    for query in ["?level=all", "?x=1&level=all"]:
        status, _, body = server.request("POST", "/v1/explain" + query, body=EM_REQUEST)
        everything = json.loads(body)
        assert status == 200 and everything["Explain"]["Level"] == "all"
        assert everything["Response"] == decisions["Response"]
        assert len(json.dumps(everything["Trace"])) > len(json.dumps(decisions["Trace"]))
    status, _, body = server.request("POST", "/v1/explain?level=decisions", body=EM_REQUEST)
    assert status == 200 and json.loads(body) == decisions


@pytest.mark.parametrize("target, body, detail", [
    ("/v1/explain", b"not json", "the body is not JSON"),
    ("/v1/explain", b'{"Group":"EM"}', 'member "Spell" is missing'),
    ("/v1/explain", b'{"Group":"EM","Spell":{"Id":"\xff"}}', "the body is not UTF-8"),
    ("/v1/explain", b'{"Group":"EM","Spell":{}}\x00', "the body holds a zero byte"),
    ("/v1/explain?level=some", EM_REQUEST, 'the level "some" is not one of decisions and all'),
    ("/v1/explain?level=", EM_REQUEST, 'the level "" is not one of decisions and all'),
])
def test_explain_refuses_what_group_refuses(serve, target, body, detail):
    server = serve()
    status, headers, answer = server.request("POST", target, body=body)
    assert status == 400 and headers["Content-Type"] == "application/problem+json"
    problem = json.loads(answer)
    assert problem["instance"] == target
    assert problem["detail"].startswith(detail), problem["detail"]


# -------------------------------------------------------------------- batch

def stream_batch(server, body, piece=1 << 16):
    """Posts ``body`` to /v1/group/batch in chunks while reading the answer,
    as a streaming client must (a client that sends its whole body before it
    reads would wait on the service, which answers as it reads)."""
    sock = server.raw(timeout=60)
    sock.sendall(batch_head())

    def send():
        for at in range(0, len(body), piece):
            sock.sendall(chunk(body[at:at + piece]))
        sock.sendall(b"0\r\n\r\n")

    sender = threading.Thread(target=send)
    sender.start()
    received = read_until(sock, b"\r\n0\r\n\r\n")
    sender.join(60)
    sock.close()
    status, headers, answer = split_response(received)
    answers, complete = dechunk(answer)
    assert complete
    return status, headers, answers


def group_command(lines_file, output, reference=REFERENCE):
    subprocess.run([str(PROGRAM), "group", "--reference", str(reference), "-q", str(lines_file),
                    "-o", str(output)], check=True, timeout=120)
    return output.read_bytes()


def test_batch_answers_exactly_as_casemix_group(serve, tmp_path):
    requests = [compact(request) for _, request in sample_requests()]
    # Carriage returns, blank lines, a byte order mark, bad lines, a last
    # line without its line feed, and enough lines for many blocks.
    lines = [b"not json", b"", b'{"Group":"EM"}'] + requests * 1500
    body = b"\xef\xbb\xbf" + b"\r\n".join(lines) + b"\n" + requests[0]
    source = tmp_path / "requests.jsonl"
    source.write_bytes(body)
    expected = group_command(source, tmp_path / "expected.jsonl")

    server = serve()
    status, headers, answers = stream_batch(server, body)
    assert status == 200
    assert headers["transfer-encoding"] == "chunked"
    assert headers["content-type"] == "application/jsonl"
    assert answers == expected
    # A small batch through an ordinary client, and the connection stays
    # usable after it.
    connection = server.connection()
    connection.request("POST", "/v1/group/batch", body=b"\n".join(lines[:20]))
    response = connection.getresponse()
    assert response.status == 200
    assert response.read() == b"\n".join(expected.split(b"\n")[:20]) + b"\n"
    connection.request("POST", "/v1/group", body=EM_REQUEST)
    assert connection.getresponse().read().startswith(b'{"Success":true')
    connection.close()
    deadline = time.monotonic() + 10
    while not [r for r in server.access_records() if r["target"] == "/v1/group/batch"]:
        assert time.monotonic() < deadline
        time.sleep(0.02)
    record = [r for r in server.access_records() if r["target"] == "/v1/group/batch"][0]
    assert record["bytes_in"] == len(body)
    assert record["lines"] == len(lines) + 1


def test_batch_streams_each_line_as_it_comes(serve, plugin):
    """A client that waits for each answer before it sends the next line is
    answered line by line: the body is never gathered whole first."""
    server = serve()
    sock = server.raw()
    sock.sendall(batch_head())
    received = b""
    for name, request in sample_requests()[:5]:
        sock.sendall(chunk(compact(request) + b"\n"))
        expected = plugin.process(request) + b"\n"
        deadline = time.monotonic() + 10
        while expected not in received and time.monotonic() < deadline:
            received += sock.recv(65536)
        assert expected in received, name
    sock.sendall(b"0\r\n\r\n")
    received = read_until(sock, b"\r\n0\r\n\r\n", received)
    status, _, body = split_response(received)
    assert status == 200
    answers, complete = dechunk(body)
    assert complete
    assert answers == b"".join(plugin.process(r) + b"\n" for _, r in sample_requests()[:5])
    sock.close()


def test_a_line_longer_than_the_grouper_reads_gets_its_too_long_answer(serve, plugin, tmp_path):
    long_line = b'{"Group":"EM","Spell":{"Id":"' + b"x" * (16 << 20) + b'"}}'
    body = EM_REQUEST.replace(b"\n", b" ") + b"\n" + long_line + b"\n" + compact(EM_REQUEST) + b"\n"
    source = tmp_path / "long.jsonl"
    source.write_bytes(body)
    expected = group_command(source, tmp_path / "expected.jsonl")
    server = serve()
    status, _, answer = stream_batch(server, body)
    assert status == 200
    assert answer == expected
    assert b"Request too long" in answer.split(b"\n")[1]


# ------------------------------------------------------------------- routes

def test_routes(serve, plugin):
    server = serve()
    status, headers, body = server.request("GET", "/healthz")
    assert (status, json.loads(body)) == (200, {"status": "ok"})
    status, _, body = server.request("GET", "/readyz")
    assert (status, json.loads(body)) == (200, {"status": "ready"})

    status, headers, body = server.request("GET", "/v1/schema")
    assert status == 200 and headers["Content-Type"] == "application/json"
    # CS_GetSchema's compact document (the program prints it indented).
    assert json.loads(body) == json.loads(plugin.schema())
    assert body == json.dumps(json.loads(body), separators=(",", ":"), ensure_ascii=False).encode()

    status, _, body = server.request("GET", "/v1/reference")
    reference = json.loads(body)
    assert status == 200
    assert len(reference["set_id"]) == 64 and reference["generation"] == 1
    assert reference["folder"] == str(REFERENCE) + "/"
    assert reference["prepared_at"].endswith("Z")
    # The loader's fingerprint, as the plug-in gives it.
    assert reference["fingerprint"] == json.loads(plugin.fingerprint())
    assert reference["fingerprint"]["SetId"] == reference["set_id"]
    assert [t["File"] for t in reference["fingerprint"]["Tables"]] == [
        "ValidationLists.csv.enc", "Lists.csv.enc", "RuleDefs.csv.enc",
        "TriggerAndRulesToHrg.csv.enc", "Combination.csv.enc", "Code.csv.enc"]
    assert reference["last_preparation"]["accepted"] is True

    status, _, body = server.request("GET", "/v1/openapi.json")
    assert status == 200
    assert body == (SOURCE / "docs" / "openapi.json").read_bytes()
    document = json.loads(body)
    assert document["openapi"].startswith("3.1")
    for path in ["/v1/group", "/v1/group/batch", "/v1/explain", "/v1/schema", "/v1/reference",
                 "/v1/openapi.json", "/healthz", "/readyz", "/metrics", "/v1/admin/reload"]:
        assert path in document["paths"], path

    status, _, body = server.request("GET", "/v1/nothing")
    assert status == 404 and json.loads(body)["instance"] == "/v1/nothing"
    status, headers, _ = server.request("GET", "/v1/group")
    assert status == 405 and headers["Allow"] == "POST"
    # Without a key configured the admin routes are refused.
    status, _, body = server.request("POST", "/v1/admin/reload")
    assert status == 403


def test_the_page_and_its_files(serve):
    server = serve()
    status, headers, body = server.request("GET", "/")
    assert status == 200 and headers["Content-Type"] == "text/html; charset=utf-8"
    assert body == (SOURCE / "web" / "page" / "index.html").read_bytes()
    # Held to its own origin; checked again by its tag rather than stored.
    policy = headers["Content-Security-Policy"]
    assert "default-src 'self'" in policy and "frame-ancestors 'none'" in policy
    assert "unsafe-inline" not in policy
    assert headers["X-Content-Type-Options"] == "nosniff"
    assert headers["Cache-Control"] == "no-cache"
    tag = headers["ETag"]
    assert tag.startswith('"') and tag.endswith('"')
    status, headers, body = server.request("GET", "/?record=abc", headers={"If-None-Match": tag})
    assert status == 304 and body == b"" and headers["ETag"] == tag
    assert server.request("GET", "/", headers={"If-None-Match": '"other"'})[0] == 200

    # Every file the page names is served, each with its own type.
    for path, kind, source in [("/page/page.js", "text/javascript; charset=utf-8", "web/page/page.js"),
                               ("/page/page.css", "text/css; charset=utf-8", "web/page/page.css"),
                               ("/shared/charts.js", "text/javascript; charset=utf-8", "web/shared/charts.js"),
                               ("/page/icon.svg", "image/svg+xml", "web/page/icon.svg")]:
        status, headers, body = server.request("GET", path)
        assert (status, headers["Content-Type"]) == (200, kind), path
        assert body == (SOURCE / source).read_bytes(), path
    types = json.loads(server.request("GET", "/page/item-types.json")[2])
    assert types["Diagnosis"] == "stringarray" and types["Age"] == "string"
    # Nothing else: not the reports' files, not a path outside, not another verb.
    for path in ["/page/", "/page/nothing.js", "/report/report.js", "/page/../CMakeLists.txt", "/index.html"]:
        assert server.request("GET", path)[0] == 404, path
    status, headers, _ = server.request("POST", "/", body=b"")
    assert status == 405 and headers["Allow"] == "GET"
    # The service's own answers keep no-store.
    assert server.request("GET", "/v1/schema")[1]["Cache-Control"] == "no-store"
    counted = 'casemix_http_requests_total{route="page",mode="",status="304"} 1'
    assert counted in metrics_once_counted(server, counted)[2].decode()


def metrics_once_counted(server, *lines, timeout=5.0):
    """The metrics answer once its text holds every one of `lines`. A request is counted when its
    answer has been written, so the client may read the answer a moment before the service counts it."""
    deadline = time.monotonic() + timeout
    while True:
        answer = server.request("GET", "/metrics")
        text = answer[2].decode()
        if all(line in text for line in lines) or time.monotonic() > deadline:
            return answer
        time.sleep(0.01)


def test_metrics(serve):
    server = serve()
    server.request("POST", "/v1/group", body=EM_REQUEST)
    server.request("POST", "/v1/group", body=b"nope")
    server.request("POST", "/v1/group", body=b'{"Group":"XYZ","Spell":{}}')
    server.request("POST", "/v1/explain", body=EM_REQUEST)
    status, headers, body = metrics_once_counted(
        server, 'casemix_http_requests_total{route="/v1/explain",mode="EM",status="200"} 1',
        "casemix_http_requests_in_flight 1")
    assert status == 200 and headers["Content-Type"].startswith("text/plain; version=0.0.4")
    text = body.decode()
    assert 'casemix_http_requests_total{route="/v1/group",mode="EM",status="200"} 1' in text
    assert 'casemix_http_requests_total{route="/v1/group",mode="",status="400"} 1' in text
    assert 'casemix_http_requests_total{route="/v1/group",mode="other",status="200"} 1' in text
    assert 'casemix_http_request_duration_seconds_bucket{route="/v1/group",le="+Inf"} 3' in text
    assert 'casemix_http_request_duration_seconds_count{route="/v1/group"} 3' in text
    assert 'casemix_http_requests_total{route="/v1/explain",mode="EM",status="200"} 1' in text
    assert "casemix_http_requests_in_flight 1" in text  # this request
    assert 'casemix_preparations_total{outcome="accepted"} 0' in text
    set_id = json.loads(server.request("GET", "/v1/reference")[2])["set_id"]
    assert f'casemix_reference_info{{set_id="{set_id}",generation="1"}} 1' in text
    for line in text.splitlines():
        assert line.startswith("#") or line.startswith("casemix_"), line


# ------------------------------------------------------------------- limits

def test_body_and_header_limits(serve):
    server = serve("--max-body-bytes", "1000", "--max-header-bytes", "2048")
    status, headers, body = server.request("POST", "/v1/group", body=b"x" * 1001)
    assert status == 413 and headers["Content-Type"] == "application/problem+json"
    assert server.request("POST", "/v1/group", body=EM_REQUEST)[0] == 200
    assert server.request("POST", "/v1/explain", body=b"x" * 1001)[0] == 413
    # A chunked body with no length announced is cut at the limit too.
    sock = server.raw()
    sock.sendall(b"POST /v1/group HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
                 chunk(b" " * 800) + chunk(b" " * 800) + b"0\r\n\r\n")
    assert split_response(read_until(sock, b"}"))[0] == 413
    sock.close()
    status, _, _ = server.request("GET", "/healthz", headers={"X-Padding": "y" * 3000})
    assert status == 431
    # A batch body is not limited as a whole.
    body = b"\n".join([compact(EM_REQUEST)] * 100)
    status, _, answer = server.request("POST", "/v1/group/batch", body=body)
    assert status == 200 and answer.count(b"\n") == 100


def test_slow_and_idle_clients(serve):
    server = serve("--request-timeout", "0.5", "--idle-timeout", "0.5")
    sock = server.raw()
    sock.sendall(b"POST /v1/group HTTP/1.1\r\nHost: x\r\n")
    started = time.monotonic()
    status, headers, _ = split_response(read_until(sock, b"}"))
    assert status == 408 and headers["connection"] == "close"
    assert time.monotonic() - started < 5
    sock.close()
    # A body that stops arriving.
    sock = server.raw()
    sock.sendall(b"POST /v1/group HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{")
    assert split_response(read_until(sock, b"}"))[0] == 408
    sock.close()
    # An idle keep-alive connection is closed without an answer.
    sock = server.raw()
    sock.sendall(b"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")
    read_until(sock, b'"ok"}')
    sock.settimeout(5)
    assert sock.recv(100) == b""
    sock.close()


def test_connections_beyond_the_limit(serve):
    server = serve("--max-connections", "2")
    held = [server.connection() for _ in range(2)]
    for connection in held:
        connection.request("GET", "/healthz")
        assert connection.getresponse().read()
    status, headers, body = server.request("GET", "/healthz")
    assert status == 503 and headers["Retry-After"] == "1"
    assert json.loads(body)["status"] == 503
    for connection in held:
        connection.close()
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and server.request("GET", "/healthz")[0] != 200:
        time.sleep(0.05)
    assert server.request("GET", "/healthz")[0] == 200


def test_a_full_queue_is_answered_503(serve):
    server = serve("--max-in-flight", "1")
    sock = server.raw()
    sock.sendall(batch_head() + chunk(compact(EM_REQUEST) + b"\n"))
    received = read_until(sock, b"VB03Z")  # the batch is in flight
    status, headers, body = server.request("POST", "/v1/group", body=EM_REQUEST)
    assert status == 503 and headers["Retry-After"] == "1"
    assert headers["Content-Type"] == "application/problem+json"
    sock.sendall(b"0\r\n\r\n")
    read_until(sock, b"\r\n0\r\n\r\n", received)
    sock.close()
    assert server.request("POST", "/v1/group", body=EM_REQUEST)[0] == 200


def test_broken_traffic_gets_400_and_the_service_goes_on(serve):
    server = serve()
    for garbage in [b"GARBAGE\r\n\r\n", b"GET / HTTP/9.9\r\n\r\n", b"\x00\x01\x02\r\n\r\n",
                    b"POST /v1/group HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
                    b"POST /v1/group HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"]:
        sock = server.raw()
        sock.sendall(garbage)
        status, headers, _ = split_response(read_until(sock, b"}"))
        assert status == 400, garbage
        assert headers["connection"] == "close"
        sock.close()
    # A connection dropped in the middle of a body.
    sock = server.raw()
    sock.sendall(b"POST /v1/group HTTP/1.1\r\nHost: x\r\nContent-Length: 500\r\n\r\n{\"Gro")
    sock.close()
    assert server.request("POST", "/v1/group", body=EM_REQUEST)[0] == 200


# ---------------------------------------------------------------- the key

def test_api_key(serve, tmp_path):
    key_file = tmp_path / "api-key"
    key_file.write_text("s3cret-api-key-for-tests\n")
    server = serve("--api-key-file", str(key_file))
    good = {"Authorization": "Bearer s3cret-api-key-for-tests"}
    # The page is open (it holds nothing but itself, and a link cannot carry
    # a key); the routes it calls are not.
    for path in ["/healthz", "/readyz", "/", "/page/page.js"]:
        assert server.request("GET", path)[0] == 200
    for method, path in [("POST", "/v1/group"), ("POST", "/v1/group/batch"),
                         ("POST", "/v1/explain"), ("GET", "/v1/schema"),
                         ("GET", "/v1/reference"), ("GET", "/metrics"), ("GET", "/v1/openapi.json"),
                         ("POST", "/v1/admin/reload")]:
        for headers in [{}, {"Authorization": "Bearer wrong"},
                        {"Authorization": "Bearer s3cret-api-key-for-test"},
                        {"Authorization": "Bearer s3cret-api-key-for-testsX"},
                        {"Authorization": "Basic s3cret-api-key-for-tests"}]:
            status, answer_headers, _ = server.request(method, path, body=b"", headers=headers)
            assert status == 401, (path, headers)
            assert answer_headers["WWW-Authenticate"] == "Bearer"
    assert server.request("POST", "/v1/group", body=EM_REQUEST, headers=good)[0] == 200
    assert server.request("POST", "/v1/explain", body=EM_REQUEST, headers=good)[0] == 200
    assert server.request("GET", "/metrics", headers=good)[0] == 200
    status, _, body = server.request("POST", "/v1/admin/reload", headers=good)
    assert status == 200 and json.loads(body)["generation"] == 2
    assert not any("s3cret" in line for line in server.log())


def test_the_table_key_is_never_logged(serve, tmp_path):
    key = "table-key-for-the-log-test"
    folder = build_reference(tmp_path / "reference", key=key)
    key_file = tmp_path / "table-key"
    key_file.write_text(key + "\n")
    server = serve("--table-key-file", str(key_file), reference=folder)
    assert server.request("POST", "/v1/group", body=EM_REQUEST)[0] == 200
    server.request("GET", "/v1/reference")
    server.signal(signal.SIGHUP)
    server.wait_for_event("reload")
    server.stop()
    assert server.log() and not any(key in line for line in server.log())
    # Without the key the folder is refused at the start.
    failed = subprocess.run([str(PROGRAM), "serve", "--reference", str(folder), "--listen",
                             "127.0.0.1:0"], capture_output=True, timeout=60,
                            env={k: v for k, v in os.environ.items() if k != "CASEMIX_TABLE_KEY"})
    assert failed.returncode != 0
    assert failed.stderr.decode().startswith("casemix serve: the reference folder")


# ---------------------------------------------------------------- reloads

def copy_tables(source, target):
    for path in pathlib.Path(source).glob("*.csv.enc"):
        shutil.copy(path, pathlib.Path(target) / path.name)


def rename_chest_pain_hrg(parts):
    table = parts / "TriggerAndRulesToHrg" / "em.csv"
    table.write_text(table.read_text().replace("VB03Z", "VB98Z"))


def test_reloads_while_requests_run(serve, tmp_path):
    renamed = build_reference(tmp_path / "renamed", rename_chest_pain_hrg)
    served = tmp_path / "served"
    served.mkdir()
    copy_tables(REFERENCE, served)
    key_file = tmp_path / "api-key"
    key_file.write_text("reload-key\n")
    server = serve("--api-key-file", str(key_file), reference=served)
    auth = {"Authorization": "Bearer reload-key"}
    old = server.request("POST", "/v1/group", body=EM_REQUEST, headers=auth)[2]
    (tmp_path / "em.jsonl").write_bytes(compact(EM_REQUEST) + b"\n")
    new = group_command(tmp_path / "em.jsonl", tmp_path / "em-answer.jsonl", renamed).rstrip(b"\n")
    assert old != new

    failures = []
    answers = []
    stop = threading.Event()

    def client():
        connection = server.connection()
        while not stop.is_set():
            try:
                connection.request("POST", "/v1/group", body=EM_REQUEST, headers=auth)
                response = connection.getresponse()
                body = response.read()
                if response.status != 200 or body not in (old, new):
                    failures.append((response.status, body))
                answers.append(body)
            except (OSError, http.client.HTTPException) as error:
                failures.append(repr(error))
                connection.close()
                connection = server.connection()
        connection.close()

    threads = [threading.Thread(target=client) for _ in range(4)]
    for thread in threads:
        thread.start()
    try:
        # A broken folder: a table missing. The old set keeps answering.
        (served / "Lists.csv.enc").unlink()
        status, _, body = server.request("POST", "/v1/admin/reload", headers=auth)
        assert status == 409
        assert "Lists.csv.enc: file not opened" in json.loads(body)["detail"]
        # A table cut in the middle, through SIGHUP.
        copy_tables(REFERENCE, served)
        lists = (REFERENCE / "Lists.csv.enc").read_bytes()
        (served / "Lists.csv.enc").write_bytes(lists[: len(lists) // 2 // 8 * 8])
        server.signal(signal.SIGHUP)
        assert server.wait_for_event("reload", 2)[-1]["accepted"] is False
        time.sleep(0.2)
        assert server.request("POST", "/v1/group", body=EM_REQUEST, headers=auth)[2] == old
        reference = json.loads(server.request("GET", "/v1/reference", headers=auth)[2])
        assert reference["generation"] == 1 and reference["last_preparation"]["accepted"] is False
        # A mix of two sets: a table of the other set beside this set's
        # fingerprint.json.
        copy_tables(REFERENCE, served)
        shutil.copy(REFERENCE / "fingerprint.json", served / "fingerprint.json")
        shutil.copy(renamed / "TriggerAndRulesToHrg.csv.enc", served)
        status, _, body = server.request("POST", "/v1/admin/reload", headers=auth)
        assert status == 409
        assert "of another set than its fingerprint.json" in json.loads(body)["detail"]
        # A good folder with other answers, and its own fingerprint.json.
        copy_tables(renamed, served)
        shutil.copy(renamed / "fingerprint.json", served / "fingerprint.json")
        status, _, body = server.request("POST", "/v1/admin/reload", headers=auth)
        assert status == 200 and json.loads(body)["generation"] == 2
        assert server.request("POST", "/v1/group", body=EM_REQUEST, headers=auth)[2] == new
        time.sleep(0.2)
    finally:
        stop.set()
        for thread in threads:
            thread.join(30)
    assert failures == []
    assert old in answers and new in answers
    # Answers switched once, at the accepted reload, never back.
    switched = answers.index(new)
    metrics = server.request("GET", "/metrics", headers=auth)[2].decode()
    assert 'casemix_preparations_total{outcome="refused"} 3' in metrics
    assert 'casemix_preparations_total{outcome="accepted"} 1' in metrics
    assert switched > 0
    events = server.wait_for_event("reload", 4)
    assert [e["accepted"] for e in events] == [False, False, False, True]
    assert events[0]["reason"].startswith("Lists.csv.enc: file not opened")
    assert "Lists.csv.enc" in events[1]["reason"] or "RuleDefs.csv.enc" in events[1]["reason"]


# ------------------------------------------------------------- shutdown

def test_sigterm_during_a_batch_finishes_it_and_exits_0(serve, plugin):
    server = serve()
    idle = server.connection()
    idle.request("GET", "/healthz")
    idle.getresponse().read()
    sock = server.raw()
    sock.sendall(batch_head())
    requests = [compact(r) for _, r in sample_requests()]
    sock.sendall(chunk(b"\n".join(requests[:10]) + b"\n"))
    received = read_until(sock, plugin.process(requests[9]))
    server.signal(signal.SIGTERM)
    server.wait_for_event("shutdown")
    # New connections are refused; the batch goes on to its end.
    time.sleep(0.2)
    with pytest.raises(OSError):
        socket.create_connection(("127.0.0.1", server.port), timeout=2).recv(1)
    sock.sendall(chunk(b"\n".join(requests[10:]) + b"\n") + b"0\r\n\r\n")
    received = read_until(sock, b"\r\n0\r\n\r\n", received)
    status, headers, body = split_response(received)
    assert status == 200
    answers, complete = dechunk(body)
    assert complete
    assert answers == b"".join(plugin.process(r) + b"\n" for r in requests)
    assert server.wait() == 0
    assert server.events("stopped")[0]["cut"] is False
    sock.close()
    idle.close()


def test_the_drain_deadline_closes_what_is_left_and_exits_1(serve):
    server = serve("--drain-timeout", "0.5")
    sock = server.raw()
    sock.sendall(batch_head() + chunk(compact(EM_REQUEST) + b"\n"))
    read_until(sock, b"VB03Z")
    server.signal(signal.SIGTERM)
    assert server.wait() == 1
    assert server.events("drain-deadline")[0]["closed"] == 1
    sock.close()
