#!/usr/bin/env python3
"""Hostile upstream answers, releases and request heads against one or more quayline-service builds.

For each build: a 4 MB answer of nested arrays from the exchange ticker (peak memory), implausible prices
and rates (what is served, what is logged), a hard link in the releases folder, and four lenient-parsing
requests (the answers each gets). Every server listens on 127.0.0.1; the fake upstream too.

    bench/hostile_inputs.py SERVICE_BINARY...
"""
import json, os, re, socket, subprocess, sys, tempfile, threading, time, urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

TOKEN = "bench-token"
answers = {}

class Fake(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def do_GET(self):
        path = self.path.split("?")[0]
        body, ctype = answers.get(path, (b"not found", "text/plain"))
        self.send_response(200 if path in answers else 404)
        self.send_header("Content-Type", ctype); self.send_header("Content-Length", str(len(body))); self.end_headers()
        self.wfile.write(body)

fake = ThreadingHTTPServer(("127.0.0.1", 0), Fake); fake.daemon_threads = True
threading.Thread(target=fake.serve_forever, daemon=True).start()
FAKE = f"http://127.0.0.1:{fake.server_address[1]}"

def start(binary, work, extra=()):
    log = open(os.path.join(work, "log"), "w+")
    p = subprocess.Popen([binary, "--host", "127.0.0.1", "--port", "0", "--db", os.path.join(work, "db.sqlite3"),
                          "--token", TOKEN, "--rate-limit", "off", "--install-limit", "off", *extra],
                         stdout=subprocess.PIPE, stderr=log, env=dict(os.environ, QUAYLINE_FMP_API_KEY="k"))
    line = p.stdout.readline().decode()
    port = int(re.search(r":(\d+)", line.split("on ")[1]).group(1))
    return p, port, log

def raw(port, data, wait=2.0):
    s = socket.create_connection(("127.0.0.1", port)); s.sendall(data); s.settimeout(wait)
    out = b""
    try:
        while True:
            d = s.recv(65536)
            if not d: break
            out += d
    except Exception: pass
    s.close()
    return out

def get(port, path, headers):
    req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", headers=headers)
    try:
        with urllib.request.urlopen(req, timeout=30) as r: return r.status, r.read()
    except urllib.error.HTTPError as e: return e.code, e.read()

def rss(p):
    for line in open(f"/proc/{p.pid}/status"):
        if line.startswith("VmHWM"): return int(line.split()[1])

def stop(p):
    p.terminate(); return p.wait(timeout=90)

live = ["--feed", "live", "--source-url", f"binance={FAKE}", "--source-url", f"ecb={FAKE}", "--source-url", f"fmp={FAKE}"]
auth = {"Authorization": f"Bearer {TOKEN}"}

for binary in sys.argv[1:]:
    print(binary)
    # a 4 MB answer of nested arrays from the exchange ticker.
    with tempfile.TemporaryDirectory() as work:
        answers.clear(); answers["/api/v3/ticker/24hr"] = (b"[" * (2 << 20) + b"]" * (2 << 20), "application/json")
        p, port, log = start(binary, work, live)
        time.sleep(0.5); before = rss(p)
        st, body = get(port, "/api/v1/app/bootstrap", {**auth, "X-Peltra-Install-Id": "nested", "X-Peltra-Selected-Instruments": "btc"})
        time.sleep(1.5)
        st, body = get(port, "/api/v1/app/bootstrap", {**auth, "X-Peltra-Install-Id": "nested", "X-Peltra-Selected-Instruments": "btc"})
        peak = rss(p); code = stop(p); log.seek(0)
        msg = [l.strip() for l in log if "binance" in l][:1]
        print(f"  nested 4 MB answer: bootstrap {st}, peak memory {before} KiB -> {peak} KiB, exit {code}; log: {msg}")
    # implausible upstream values.
    with tempfile.TemporaryDirectory() as work:
        answers.clear()
        answers["/stable/batch-quote"] = (json.dumps([
            {"symbol": "GCUSD", "price": 1e308, "previousClose": 2330.1, "timestamp": int(time.time())},
            {"symbol": "HGUSD", "price": 1e306, "previousClose": 4.5, "timestamp": int(time.time())}]).encode(), "application/json")
        answers["/stats/eurofxref/eurofxref-hist-90d.xml"] = (
            b"<Cube><Cube time='2024-06-11'><Cube currency='USD' rate='1e-320'/><Cube currency='JPY' rate='168.75'/></Cube></Cube>", "text/xml")
        p, port, log = start(binary, work, live)
        hdr = {**auth, "X-Peltra-Install-Id": "implausible", "X-Peltra-Selected-Instruments": "gold,copper,eurusd,usdjpy"}
        get(port, "/api/v1/app/bootstrap", hdr); time.sleep(1.5)
        st, body = get(port, "/api/v1/app/bootstrap", hdr)
        quotes = {q["id"]: q.get("price") for q in json.loads(body)["quotes"]}
        code = stop(p); log.seek(0)
        refused = [l.strip() for l in log if "plausible" in l]
        print(f"  implausible values: served prices {quotes}; refusals logged: {len(refused)}; exit {code}")
    # a hard link in the releases folder.
    with tempfile.TemporaryDirectory() as work:
        rel = os.path.join(work, "releases"); os.mkdir(rel)
        secret = os.path.join(work, "secret.txt"); open(secret, "w").write("TOP-SECRET")
        os.link(secret, os.path.join(rel, "linked.txt"))
        p, port, log = start(binary, work, ["--releases", rel])
        st, body = get(port, "/api/v1/app/releases/linked.txt", {})
        code = stop(p)
        print(f"  hard link in the releases folder: {st}, secret served: {b'TOP-SECRET' in body}; exit {code}")
    # lenient parsing.
    with tempfile.TemporaryDirectory() as work:
        p, port, log = start(binary, work)
        t = TOKEN.encode()
        head = b"GET /api/v1/app/bootstrap HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + t + b"\r\n"
        smuggled = b"GET /api/v1/app/update?platform=linux HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
        cases = {
            "Content-Length 0 and 60, then a request": head + b"X-Peltra-Install-Id: SMUG\r\nContent-Length: 0\r\nContent-Length: " + str(len(smuggled)).encode() + b"\r\n\r\n" + smuggled,
            "NUL in the install id": head + b"X-Peltra-Install-Id: ABC\x00DEF\r\n\r\n",
            "folded install id": head + b"X-Peltra-Install-Id: ABC\r\n DEF\r\n\r\n",
            "Bearer and two spaces": b"GET /api/v1/app/symbol-search?q=gold HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer  " + t + b"\r\n\r\n",
        }
        for name, data in cases.items():
            out = raw(port, data)
            statuses = re.findall(rb"HTTP/1\.1 (\d{3})", out)
            ids = re.findall(rb'"installId":"([^"]*)"', out)
            print(f"  {name}: answers {[s.decode() for s in statuses]} installId {[i.decode() for i in ids]}")
        code = stop(p)
        print(f"  exit {code}")
