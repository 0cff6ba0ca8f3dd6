#!/usr/bin/env python3
"""ixcam view under load: the preview's rate and grab-to-client latency with
4 stream clients and 200 state requests a second, beside the same viewer
with one stream client and no requests (the anchor), in one run.

  view_load.py IXCAM_BINARY [--seconds 10] [--rate 200] [--streams 4] [--host soak_usb_host]

The rate is counted from the multipart parts each stream client receives.
The latency is the part's arrival against the grab time in its X-Timestamp
header, on the server's clock (/api/clock, taken with the round trip's
midpoint). With --host the viewer
runs on the emulated USB camera (bench/soak/usb_camera_host.cpp) instead of
the simulated one. Standard library only.
"""
import argparse
import http.client
import json
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def get(conn, port, path):
    conn.request("GET", path, headers={"Host": f"127.0.0.1:{port}"})
    r = conn.getresponse()
    return r.status, r.read()


def grab_time_us(headers):
    """The part's grab time (X-Timestamp, microseconds on /api/clock's clock)."""
    m = re.search(rb"^X-Timestamp:\s*(\d+)", headers, re.M | re.I)
    return int(m.group(1)) if m else None


class Stream(threading.Thread):
    def __init__(self, port, stop, stamps=False, offset_us=0):
        super().__init__(daemon=True)
        self.port, self.stop, self.stamps, self.offset_us = port, stop, stamps, offset_us
        self.arrivals, self.latencies_ms = [], []

    def run(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        conn.request("GET", "/stream.mjpg", headers={"Host": f"127.0.0.1:{self.port}"})
        r = conn.getresponse()
        boundary = re.search(r"boundary=(\S+)", r.getheader("Content-Type")).group(1).encode()
        marker = b"\r\n--" + boundary + b"\r\n"
        buf = b""
        while not self.stop.is_set():
            chunk = r.read1(1 << 16)
            if not chunk:
                break
            buf += chunk
            while True:
                head_end = buf.find(b"\r\n\r\n")
                if head_end < 0:
                    break
                end = buf.find(marker, head_end)
                if end < 0:
                    break
                now = time.monotonic()
                headers = buf[:head_end]
                part = buf[head_end + 4:end]
                buf = buf[end + 2:]
                self.arrivals.append(now)
                if self.stamps and part:
                    grab = grab_time_us(headers)
                    if grab is not None:
                        arrival = int(now * 1e6) + self.offset_us
                        self.latencies_ms.append((arrival - grab) / 1000.0)
        conn.close()


def clock_offset(port):
    """Server steady clock minus ours, in microseconds."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    best = None
    for _ in range(20):
        t0 = time.monotonic()
        _, body = get(conn, port, "/api/clock")
        t1 = time.monotonic()
        us = int(json.loads(body)["us"])
        rtt = t1 - t0
        off = us - int((t0 + t1) / 2 * 1e6)
        if best is None or rtt < best[0]:
            best = (rtt, off)
    conn.close()
    return best[1]


def state_load(port, stop, rate, workers, done):
    def worker():
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
        period = workers / rate
        nxt = time.monotonic()
        while not stop.is_set():
            nxt += period
            try:
                t0 = time.monotonic()
                s, _ = get(conn, port, "/api/state")
                done.append((s, time.monotonic() - t0))
            except (OSError, http.client.HTTPException):
                conn.close()
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
            time.sleep(max(0.0, nxt - time.monotonic()))
        conn.close()
    ts = [threading.Thread(target=worker, daemon=True) for _ in range(workers)]
    for t in ts:
        t.start()
    return ts


def run(ixcam, host, seconds, streams, rate):
    work = tempfile.mkdtemp(prefix="ixcam-load-")
    cmd = [ixcam, "--camera", "usb" if host else "sim", "view", "--port", "0", "--out", work]
    proc = subprocess.Popen(([host] if host else []) + cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = None
    while port is None:
        line = proc.stdout.readline()
        if not line:
            sys.exit("view_load: the viewer did not start")
        m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if m:
            port = int(m.group(1))
    time.sleep(1.0)
    offset = clock_offset(port)
    stop = threading.Event()
    clients = [Stream(port, stop, stamps=(i == 0), offset_us=offset) for i in range(streams)]
    for c in clients:
        c.start()
    done = []
    loaders = state_load(port, stop, rate, 4, done) if rate else []
    time.sleep(2.0)  # warm-up: connections made, pacing settled
    start = time.monotonic()
    n0 = [len(c.arrivals) for c in clients]
    l0 = len(clients[0].latencies_ms)
    d0 = len(done)
    time.sleep(seconds)
    end = time.monotonic()
    fps = [(len(c.arrivals) - n) / (end - start) for c, n in zip(clients, n0)]
    lat = clients[0].latencies_ms[l0:]
    gaps = [b - a for a, b in zip(clients[0].arrivals[n0[0]:], clients[0].arrivals[n0[0] + 1:])]
    served = done[d0:]
    stop.set()
    if host:
        proc.stdin.write("quit\n")
        proc.stdin.flush()
    else:
        proc.terminate()
    proc.wait(timeout=20)
    return {
        "fps_min": min(fps), "fps_max": max(fps),
        "latency_median_ms": statistics.median(lat) if lat else None,
        "latency_p95_ms": sorted(lat)[int(len(lat) * 0.95)] if lat else None,
        "gap_p99_ms": sorted(gaps)[int(len(gaps) * 0.99)] * 1000 if gaps else None,
        "state_per_s": len(served) / (end - start),
        "state_ok": sum(1 for s, _ in served if s == 200),
        "state_median_ms": statistics.median(t for _, t in served) * 1000 if served else None,
    }


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("ixcam")
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--rate", type=int, default=200)
    ap.add_argument("--streams", type=int, default=4)
    ap.add_argument("--host", help="soak_usb_host: the emulated USB camera instead of the simulated one")
    a = ap.parse_args()
    anchor = run(a.ixcam, a.host, a.seconds, 1, 0)
    load = run(a.ixcam, a.host, a.seconds, a.streams, a.rate)
    print(f"ixcam view on the {'emulated USB' if a.host else 'simulated'} camera, {a.seconds:g} s each")
    print(f"{'':34s}{'fps (min..max)':>16s}{'latency median':>16s}{'p95':>8s}{'gap p99':>9s}{'state/s':>9s}"
          f"{'state median':>14s}")
    for name, r in ((f"anchor: 1 stream, no requests", anchor),
                    (f"load: {a.streams} streams, {a.rate} state/s", load)):
        lat = f"{r['latency_median_ms']:.1f} ms" if r["latency_median_ms"] is not None else "-"
        p95 = f"{r['latency_p95_ms']:.1f}" if r["latency_p95_ms"] is not None else "-"
        sm = f"{r['state_median_ms']:.2f} ms" if r["state_median_ms"] is not None else "-"
        print(f"{name:34s}{r['fps_min']:7.1f}..{r['fps_max']:<7.1f}{lat:>16s}{p95:>8s}{r['gap_p99_ms']:8.1f} "
              f"{r['state_per_s']:8.0f}{sm:>14s}")
    ok = load["fps_min"] >= 29 and (load["latency_median_ms"] or 1e9) <= 20
    print("verdict: " + ("pass" if ok else "FAIL") + " (load: >= 29 fps on every stream, median latency <= 20 ms)")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
