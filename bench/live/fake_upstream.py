#!/usr/bin/env python3
"""Local stand-in for the live price sources, for load runs of quayline-service.

Serves the recorded answers under tests/server/fixtures (the batch quote is widened to every symbol
asked for, in the same documented form) and counts the requests it gets: GET /__count answers the
count, GET /__reset sets it to zero. Listens on 127.0.0.1 only; prints its port on start.

    fake_upstream.py [PORT] [--trickle]

--trickle sends each price answer one byte a second, as a failing upstream might.
"""
import json
import pathlib
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FIXTURES = pathlib.Path(__file__).resolve().parents[2] / "tests" / "server" / "fixtures"
TICKER = (FIXTURES / "binance-ticker-24hr.json").read_bytes()
RATES = (FIXTURES / "ecb-eurofxref-hist-90d.xml").read_bytes()

count = 0
lock = threading.Lock()
TRICKLE = "--trickle" in sys.argv


def batch_quote(symbols):
    now = int(time.time())
    quotes = []
    for index, symbol in enumerate(symbols):
        price = 100.0 + 17.5 * index
        quotes.append({"symbol": symbol, "name": symbol, "price": price, "changePercentage": 0.5,
                       "change": price * 0.005, "volume": 1000, "dayLow": price * 0.99,
                       "dayHigh": price * 1.01, "yearHigh": price * 1.2, "yearLow": price * 0.8,
                       "marketCap": None, "priceAvg50": price, "priceAvg200": price,
                       "exchange": "COMMODITY", "open": price * 0.995,
                       "previousClose": price * 0.995, "timestamp": now})
    return json.dumps(quotes).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, body, content_type="application/json", status=200, trickle=False):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if not trickle:
            self.wfile.write(body)
            return
        try:
            for byte in body:
                self.wfile.write(bytes([byte]))
                self.wfile.flush()
                time.sleep(1)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the service gave up on it

    def do_GET(self):
        global count
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/__count":
            with lock:
                return self.answer(str(count).encode(), "text/plain")
        if url.path == "/__reset":
            with lock:
                count = 0
            return self.answer(b"0", "text/plain")
        with lock:
            count += 1
        if url.path == "/api/v3/ticker/24hr":
            return self.answer(TICKER, trickle=TRICKLE)
        if url.path == "/stats/eurofxref/eurofxref-hist-90d.xml":
            return self.answer(RATES, "text/xml", trickle=TRICKLE)
        if url.path == "/stable/batch-quote":
            query = urllib.parse.parse_qs(url.query)
            symbols = query.get("symbols", [""])[0].split(",")
            return self.answer(batch_quote([s for s in symbols if s]), trickle=TRICKLE)
        return self.answer(b"not found", "text/plain", 404)


def main():
    ports = [a for a in sys.argv[1:] if not a.startswith("--")]
    server = ThreadingHTTPServer(("127.0.0.1", int(ports[0]) if ports else 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
