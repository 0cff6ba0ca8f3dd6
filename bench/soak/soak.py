#!/usr/bin/env python3
"""The soak bench: `ixcam view` on the emulated USB camera for a long run.

  soak.py --ixcam build/bin/ixcam --host build/bin/soak_usb_host [--minutes 10] [--out DIR]

soak_usb_host runs the simulated camera as an emulated USB device and the
viewer beside it (`ixcam --camera usb view`). Against the viewer: 4 stream
clients counting the parts of /stream.mjpg, 2 clients of /events, control
POSTs a few times a second (valid ones and ones the viewer must refuse), an
acquisition every 30 s, and the cable pulled and plugged in again every 20 s
(then POST /api/reconnect until the camera is back, as the page's button
does). Every 10 s it samples the viewer's RSS, open descriptors and threads
(/proc/<pid>/status, /proc/<pid>/fd) and the rate each stream client
received, and at the end prints a table, writes soak.json, soak.md and a plot
(soak.png, with matplotlib) into DIR.

It fails when RSS grows by more than 2 MB after the first minute (the lowest
sample of the last minute against the lowest of the second: an acquisition's
full-resolution pictures come and go, a leak raises the floor), when the
descriptors or threads grow at all, or when the rate stays below 29 fps for
more than 2 s outside a replug (rates over 1 s, every 0.25 s); it reports the
longest stall after a replug
(from plugging in to the first new part on every stream). The samples, the
pulls and the acquisitions are spaced so that a sample never falls into one.
Standard library only, and matplotlib for the plot.
"""
import argparse
import http.client
import json
import os
import random
import re
import subprocess
import sys
import tempfile
import threading
import time

SAMPLE_S = 10
REPLUG_EVERY_S, REPLUG_AT_S, UNPLUGGED_S = 20, 3, 2.0
ACQUIRE_EVERY_S, ACQUIRE_AT_S = 30, 12
SETTLE_S = 2.0          # after the first new part, the rate check starts again
FPS_FLOOR, FPS_LONGEST_LOW_S = 29.0, 2.0


TOKEN = {"value": ""}  # the page's token, which every POST carries


def request(port, method, path, body=None, timeout=5.0):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        headers = {"Host": f"127.0.0.1:{port}"}
        if body is not None:
            headers["Content-Type"] = "application/x-www-form-urlencoded"
            headers["X-Ixcam-Token"] = TOKEN["value"]
        conn.request(method, path, body=body, headers=headers)
        r = conn.getresponse()
        return r.status, r.read().decode("utf-8", "replace")
    except OSError as e:
        return 0, str(e)
    finally:
        conn.close()


def json_field(body, name):
    try:
        return json.loads(body).get(name)
    except (ValueError, AttributeError):
        return None


class StreamClient(threading.Thread):
    """Reads /stream.mjpg and notes the arrival of every complete part."""

    def __init__(self, port, stop):
        super().__init__(daemon=True)
        self.port, self.stop = port, stop
        self.arrivals = []
        self.lock = threading.Lock()

    def run(self):
        while not self.stop.is_set():
            conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
            try:
                conn.request("GET", "/stream.mjpg", headers={"Host": f"127.0.0.1:{self.port}"})
                r = conn.getresponse()
                boundary = re.search(r"boundary=(\S+)", r.getheader("Content-Type", "")).group(1).encode()
                marker = b"\r\n--" + boundary
                tail = b""
                while not self.stop.is_set():
                    chunk = r.read1(65536)
                    if not chunk:
                        break
                    data = tail + chunk
                    n = data.count(marker)
                    if n:
                        now = time.monotonic()
                        with self.lock:
                            self.arrivals.extend([now] * n)
                    tail = data[-(len(marker) - 1):]
            except (OSError, http.client.HTTPException, AttributeError):
                time.sleep(0.2)
            finally:
                conn.close()

    def times(self):
        with self.lock:
            return list(self.arrivals)


class EventClient(threading.Thread):
    def __init__(self, port, stop):
        super().__init__(daemon=True)
        self.port, self.stop, self.messages = port, stop, 0

    def run(self):
        while not self.stop.is_set():
            conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
            try:
                conn.request("GET", "/events", headers={"Host": f"127.0.0.1:{self.port}"})
                r = conn.getresponse()
                while not self.stop.is_set():
                    chunk = r.read1(65536)
                    if not chunk:
                        break
                    self.messages += chunk.count(b"data: ")
            except (OSError, http.client.HTTPException):
                time.sleep(0.2)
            finally:
                conn.close()


# Controls the page offers that leave the capture running, and requests the
# viewer must refuse (unknown name, out of range, malformed, wrong fields).
VALID = [("quality", 0, 100), ("overlay", 0, 1), ("gain", 0, 255), ("shutter", 1, 2000), ("illumination", 0, 31)]
INVALID = ["name=nosuch&value=1", "name=quality&value=101", "name=gain&value=-3", "name=format&value=3",
           "name=quality&value=12x", "value=3", "name=quality", "name=quality&value=1&extra=2", "garbage",
           "name=resolution&value=99", "name=zoom&value=0"]


def rss_fds_threads(pid):
    rss = threads = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
            elif line.startswith("Threads:"):
                threads = int(line.split()[1])
    return rss, len(os.listdir(f"/proc/{pid}/fd")), threads


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--ixcam", required=True)
    ap.add_argument("--host", required=True, help="soak_usb_host")
    ap.add_argument("--minutes", type=float, default=float(os.environ.get("SOAK_MINUTES", 10)))
    ap.add_argument("--out", default="soak-out")
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    rnd = random.Random(a.seed)
    work = tempfile.mkdtemp(prefix="ixcam-soak-")
    host = subprocess.Popen([a.host, a.ixcam, "--camera", "usb", "view", "--port", "0", "--out", work],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
    pid = port = None
    while port is None:
        line = host.stdout.readline()
        if not line:
            sys.exit("soak: the viewer did not start")
        m = re.match(r"pid (\d+)", line)
        if m:
            pid = int(m.group(1))
        m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if m:
            port = int(m.group(1))
    host_lock = threading.Lock()

    def host_command(cmd):
        with host_lock:
            host.stdin.write(cmd + "\n")
            host.stdin.flush()
            return host.stdout.readline().strip()

    m = re.search(r'name="ixcam-token" content="([^"]*)"', request(port, "GET", "/")[1])
    TOKEN["value"] = m.group(1) if m else ""
    for _ in range(200):
        if json_field(request(port, "GET", "/api/state")[1], "capturing"):
            break
        time.sleep(0.05)

    stop = threading.Event()
    streams = [StreamClient(port, stop) for _ in range(4)]
    events = [EventClient(port, stop) for _ in range(2)]
    for c in streams + events:
        c.start()
    quiet = threading.Lock()          # held while sampling: no POST in flight
    counts = {"valid": 0, "invalid": 0, "valid_ok": 0, "refused_400": 0, "other": {}, "acquire": [],
              "reconnect_posts": 0}
    replugs = []                      # unplug, plug, reconnected, first new part on every stream
    t0 = time.monotonic()
    end = t0 + a.minutes * 60

    def controls():
        while not stop.is_set():
            time.sleep(rnd.uniform(0.15, 0.5))
            with quiet:
                if rnd.random() < 0.6:
                    name, lo, hi = rnd.choice(VALID)
                    s, _ = request(port, "POST", "/api/control", f"name={name}&value={rnd.randint(lo, hi)}")
                    counts["valid"] += 1
                    counts["valid_ok"] += s == 200
                    if s != 200:
                        counts["other"][s] = counts["other"].get(s, 0) + 1
                else:
                    s, _ = request(port, "POST", "/api/control", rnd.choice(INVALID))
                    counts["invalid"] += 1
                    counts["refused_400"] += s == 400
                    if s != 400:
                        counts["other"][s] = counts["other"].get(s, 0) + 1

    def at(offset, every, k):
        return t0 + offset + k * every

    def acquisitions():
        k = 0
        while not stop.is_set():
            when = at(ACQUIRE_AT_S, ACQUIRE_EVERY_S, k)
            k += 1
            if when > end - 5:
                return
            stop.wait(max(0.0, when - time.monotonic()))
            if stop.is_set():
                return
            with quiet:
                s, body = request(port, "POST", "/api/acquire", "")
            counts["acquire"].append((round(when - t0), s))

    def replugging():
        k = 0
        while not stop.is_set():
            when = at(REPLUG_AT_S, REPLUG_EVERY_S, k)
            k += 1
            if when > end - 8:
                return
            stop.wait(max(0.0, when - time.monotonic()))
            if stop.is_set():
                return
            r = {"unplug": time.monotonic()}
            host_command("unplug")
            stop.wait(UNPLUGGED_S)
            r["plug"] = time.monotonic()
            host_command("plug")
            give_up = time.monotonic() + 30
            while not stop.is_set() and time.monotonic() < give_up:
                counts["reconnect_posts"] += 1
                s, body = request(port, "POST", "/api/reconnect", "")
                if s == 200 and json_field(body, "connected"):
                    break
                time.sleep(0.25)
            r["reconnected"] = time.monotonic()
            # The first new part on every stream.
            firsts = []
            for c in streams:
                for _ in range(200):
                    later = [t for t in c.times()[-5:] if t > r["plug"]]
                    if later:
                        firsts.append(min(t for t in c.times() if t > r["plug"]))
                        break
                    time.sleep(0.05)
            r["first_part"] = max(firsts) if len(firsts) == len(streams) else None
            replugs.append(r)

    workers = [threading.Thread(target=f, daemon=True) for f in (controls, acquisitions, replugging)]
    for w in workers:
        w.start()

    samples = []
    k = 1
    while time.monotonic() < end and host.poll() is None:
        when = t0 + k * SAMPLE_S
        k += 1
        time.sleep(max(0.0, when - time.monotonic()))
        with quiet:
            try:
                rss, fds, threads = rss_fds_threads(pid)
            except OSError:
                break
        now = time.monotonic()
        rates = [sum(1 for t in c.times() if now - SAMPLE_S <= t < now) / SAMPLE_S for c in streams]
        samples.append({"t": round(now - t0), "rss_kb": rss, "fds": fds, "threads": threads,
                        "fps_min": min(rates), "fps_max": max(rates)})
        print(f"  {samples[-1]['t']:5d} s  RSS {rss / 1024:7.1f} MB  fds {fds:3d}  threads {threads:3d}  "
              f"fps {min(rates):5.1f}..{max(rates):5.1f}", flush=True)
    stop.set()
    for w in workers:
        w.join(timeout=10)
    try:
        host_command("quit")
    except (OSError, ValueError):
        pass
    host.wait(timeout=20)

    # ---- judgement ----
    failures = []
    base = next((s for s in samples if s["t"] >= 60), None)
    if base is None:
        failures.append("the run was shorter than a minute")
    else:
        later = [s for s in samples if s["t"] > base["t"]]
        # An acquisition's full-resolution pictures come and go; a leak
        # raises the floor: the lowest RSS of the last minute against the
        # lowest of the second.
        second = [s["rss_kb"] for s in samples if 60 <= s["t"] <= 120]
        last_minute = [s["rss_kb"] for s in samples if s["t"] >= samples[-1]["t"] - 60]
        rss_growth = min(last_minute) - min(second)
        if rss_growth > 2048:
            failures.append(f"RSS grew by {rss_growth / 1024:.1f} MB after the first minute")
        for key in ("fds", "threads"):
            grown = [s for s in later if s[key] > base[key]]
            if grown:
                failures.append(f"{key} grew from {base[key]} to {max(s[key] for s in grown)}")
    windows = []
    for r in replugs:
        stop_at = (r["first_part"] or r["reconnected"]) + SETTLE_S
        windows.append((r["unplug"], stop_at))
    first = min(min(c.times()) for c in streams if c.times())
    last = t0 + (samples[-1]["t"] if samples else 0)
    # The rate over 1 s, every 0.25 s, outside the replugs: a stretch of
    # windows below the floor longer than FPS_LONGEST_LOW_S fails; a short
    # stall (an acquisition's still) dips a few windows only.
    import bisect
    worst, longest_low = None, (0.0, None, None)
    for c_index, c in enumerate(streams):
        times = sorted(c.times())
        t = first + 5
        low_from = None
        while t + 1 <= last:
            lo, hi = t, t + 1
            if any(lo < w1 and hi > w0 for w0, w1 in windows):
                low_from = None
            else:
                rate = bisect.bisect_left(times, hi) - bisect.bisect_left(times, lo)
                if worst is None or rate < worst[0]:
                    worst = (rate, round(lo - t0, 1), c_index)
                if rate < FPS_FLOOR:
                    low_from = lo if low_from is None else low_from
                    if hi - low_from > longest_low[0]:
                        longest_low = (hi - low_from, round(low_from - t0, 1), c_index)
                else:
                    low_from = None
            t += 0.25
    if longest_low[0] > FPS_LONGEST_LOW_S:
        failures.append(f"stream {longest_low[2]} stayed below {FPS_FLOOR:g} fps for {longest_low[0]:.2f} s from "
                        f"{longest_low[1]} s, outside a replug")
    # Each sample's rate again, counted outside the replugs only.
    def outside(lo, hi):
        pieces = [(lo, hi)]
        for w0, w1 in windows:
            pieces = [p for a_, b_ in pieces for p in ((a_, min(b_, w0)), (max(a_, w1), b_)) if p[1] > p[0]]
        return pieces
    for smp in samples:
        hi = t0 + smp["t"]
        pieces = outside(hi - SAMPLE_S, hi)
        span = sum(b_ - a_ for a_, b_ in pieces)
        rates = [sum(1 for x in c.times() if any(a_ <= x < b_ for a_, b_ in pieces)) / span if span > 1 else None
                 for c in streams]
        smp["fps_outside_replug"] = min(rates) if rates[0] is not None else None
    stalls = [r["first_part"] - r["plug"] for r in replugs if r["first_part"]]
    missing = [r for r in replugs if not r["first_part"]]
    if missing:
        failures.append(f"{len(missing)} replugs without frames afterwards")
    longest = max(stalls) if stalls else None

    total_parts = [len(c.times()) for c in streams]
    summary = {
        "minutes": a.minutes, "samples": samples, "replugs": len(replugs),
        "longest_stall_after_replug_s": longest, "median_stall_after_replug_s":
            sorted(stalls)[len(stalls) // 2] if stalls else None,
        "worst_1s_rate_outside_replug_fps": worst[0] if worst else None,
        "worst_rate_at_s": worst[1] if worst else None,
        "longest_below_floor_s": longest_low[0], "longest_below_floor_at_s": longest_low[1],
        "rss_floor_growth_kb": rss_growth if base else None,
        "rss_range_kb": [min(s["rss_kb"] for s in samples), max(s["rss_kb"] for s in samples)] if samples else None,
        "parts_per_stream": total_parts, "event_messages": [e.messages for e in events],
        "controls": {k: v for k, v in counts.items() if k != "acquire"},
        "acquisitions": counts["acquire"], "failures": failures,
    }
    with open(os.path.join(a.out, "soak.json"), "w") as f:
        json.dump(summary, f, indent=1)

    lines = ["| t (s) | RSS (MB) | descriptors | threads | fps, last 10 s (min..max of 4 streams) | "
             "fps outside a replug (slowest) |",
             "|---:|---:|---:|---:|---:|---:|"]
    for s in samples:
        out = s.get("fps_outside_replug")
        lines.append(f"| {s['t']} | {s['rss_kb'] / 1024:.1f} | {s['fds']} | {s['threads']} | "
                     f"{s['fps_min']:.1f}..{s['fps_max']:.1f} | {out:.1f} |" if out is not None else
                     f"| {s['t']} | {s['rss_kb'] / 1024:.1f} | {s['fds']} | {s['threads']} | "
                     f"{s['fps_min']:.1f}..{s['fps_max']:.1f} | - |")
    lines += ["", f"- replugs: {len(replugs)}; stall after a replug (plug to first new part on every stream): "
              f"longest {longest:.2f} s, median {summary['median_stall_after_replug_s']:.2f} s" if stalls else
              "- replugs: none",
              f"- outside a replug: worst rate over 1 s {worst[0]} fps (from {worst[1]} s); longest stretch below "
              f"{FPS_FLOOR:g} fps {longest_low[0]:.2f} s" + (f" (from {longest_low[1]} s)" if longest_low[1] else "")
              if worst else "",
              f"- RSS {summary['rss_range_kb'][0] / 1024:.1f} to {summary['rss_range_kb'][1] / 1024:.1f} MB; floor of the "
              f"last minute against the second: {rss_growth / 1024:+.2f} MB" if base else "",
              f"- parts received per stream: {', '.join(map(str, total_parts))}; event messages: "
              f"{', '.join(str(e.messages) for e in events)}",
              f"- control POSTs: {counts['valid']} valid ({counts['valid_ok']} answered 200), "
              f"{counts['invalid']} invalid ({counts['refused_400']} refused with 400), other statuses "
              f"{counts['other'] or 'none'}; reconnect POSTs {counts['reconnect_posts']}",
              f"- acquisitions (start s, status): {counts['acquire']}",
              "- verdict: " + ("pass" if not failures else "FAIL: " + "; ".join(failures))]
    table = "\n".join(lines)
    with open(os.path.join(a.out, "soak.md"), "w") as f:
        f.write(table + "\n")
    print(table)

    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        ts = [s["t"] / 60 for s in samples]
        fig, axes = plt.subplots(4, 1, figsize=(9, 9), sharex=True)
        series = [("RSS (MB)", [s["rss_kb"] / 1024 for s in samples]), ("open descriptors", [s["fds"] for s in samples]),
                  ("threads", [s["threads"] for s in samples]), ("fps (slowest stream)", [s["fps_min"] for s in samples])]
        for ax, (label, ys) in zip(axes, series):
            ax.plot(ts, ys, marker=".", label="last 10 s")
            ax.set_ylabel(label)
            ax.grid(True, alpha=0.3)
            for r in replugs:
                ax.axvspan((r["unplug"] - t0) / 60, ((r["first_part"] or r["reconnected"]) - t0) / 60,
                           color="orange", alpha=0.25, lw=0)
        axes[3].plot(ts, [s.get("fps_outside_replug") for s in samples], marker=".", color="green",
                     label="outside a replug")
        axes[3].legend(loc="lower right", fontsize=8)
        axes[3].axhline(FPS_FLOOR, color="red", lw=0.8, ls="--")
        axes[-1].set_xlabel("minutes (orange: cable pulled until frames flow again)")
        fig.suptitle(f"ixcam view on the emulated USB camera, {a.minutes:g} min: 4 streams, 2 event clients")
        fig.tight_layout()
        fig.savefig(os.path.join(a.out, "soak.png"), dpi=90)
    except ImportError:
        print("soak: matplotlib missing (python3-matplotlib): no plot")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
