#!/usr/bin/env python3
"""The plant dashboard with 200 sensors: its CPU in headless Chromium while 200 publishers' worth
of measurements arrive at a sensor's rate, beside the same page, with the same 200 tiles, while
no measurement comes. One process here plays the 200 publishers: a connection each to a
mosquitto of its own, its state and parameter sets retained, its last will, then one
measurement after another at --rate a second per sensor (27 a second is a sensor on its line at
19200 baud, 158 at 115200, as orbex-cli measure makes them against the simulated sensor).

Usage: bench/dashboard_bench.py [--build build] [--sensors 200] [--rate 27] [--seconds 20]
Standard library only; chromium, chromedriver and mosquitto from Debian."""

import argparse
import json
import math
import os
import socket
import struct
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "dashboard"))
from harness import Broker, Browser, Folder, wait_for  # noqa: E402

TOPIC = "bench/plant"


def remaining(n):
    out = bytearray()
    while True:
        byte = n % 128
        n //= 128
        out.append(byte | (0x80 if n else 0))
        if not n:
            return bytes(out)


def text(s):
    b = s.encode()
    return struct.pack("!H", len(b)) + b


def connect_packet(client, will_topic, will):
    flags = 0x02 | 0x04 | 0x08 | 0x20  # clean session, a retained last will at QoS 1
    body = text("MQTT") + bytes([4, flags]) + struct.pack("!H", 0) + text(client) + text(will_topic) + text(will)
    return b"\x10" + remaining(len(body)) + body


def publish_packet(topic, payload, retain=False):
    body = text(topic) + payload.encode()
    return bytes([0x30 | (1 if retain else 0)]) + remaining(len(body)) + body


class Plant:
    """The sensors' publishers: connections, retained state, and measurements at a rate."""

    def __init__(self, port, sensors):
        self.sockets = []
        self.names = ["line%03d" % i for i in range(1, sensors + 1)]
        now = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime())
        for i, name in enumerate(self.names):
            s = socket.create_connection(("127.0.0.1", port))
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            base = "%s/%s/" % (TOPIC, name)
            s.sendall(connect_packet("bench-" + name, base + "state",
                                     json.dumps({"state": "offline", "name": name})))
            ack = s.recv(4)
            if len(ack) != 4 or ack[0] != 0x20 or ack[3] != 0:
                raise RuntimeError("the broker refused publisher %s: %r" % (name, ack))
            state = {"state": "online", "time": now, "name": name,
                     "identity": "ORBEX-MX-D5 V3.16 bench sensor %d" % (i + 1), "firmware": 316,
                     "variant": "ORBEX-MX-D5", "ccdtype": 4, "hwtype": 20200, "pixels": 2048,
                     "port": "/dev/ttyUSB0"}
            sets = {"PARA0": {"Teach-Value": 512, "Upper-Tolerance": 100, "Lower-Tolerance": 100,
                              "Hardware-Mode": 0, "Eval-Mode": 1},
                    "PARA1": {"Tolerance-Mode": 0, "um-Slope": 1024}}
            s.sendall(publish_packet(base + "state", json.dumps(state), True) +
                      publish_packet(base + "parameters",
                                     json.dumps({"time": now, "memory": "ram", "sets": sets}), True))
            self.sockets.append(s)
        self.sent = 0
        self.running = False

    def measurement(self, i, seq):
        # An object drifting across the window, a little noise, and now and then out of it.
        t = time.time()
        value = int(512 + 130 * math.sin(t / 7 + i) + 8 * math.sin(seq * 1.7))
        return ('{"seq":%d,"time":"%s","value":%d,"left_edge":%d,"right_edge":%d,"edges":2,'
                '"length":%d,"unit":"um"}' % (seq, time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime(t)),
                                              value, value - 128, value, value))

    def run(self, rate, seconds):
        """Publishes at `rate` a second per sensor for `seconds`; returns the rate reached."""
        start = time.monotonic()
        due = 0.0
        seq = [0] * len(self.sockets)
        topics = ["%s/%s/measurement" % (TOPIC, n) for n in self.names]
        sent = 0
        while True:
            now = time.monotonic() - start
            if now >= seconds:
                break
            target = int(now * rate)
            while due < target:
                due += 1
                for i, s in enumerate(self.sockets):
                    seq[i] += 1
                    s.sendall(publish_packet(topics[i], self.measurement(i, seq[i])))
                    sent += 1
            time.sleep(max(0.0, (due + 1) / rate - (time.monotonic() - start)))
        return sent / (time.monotonic() - start) / len(self.sockets)

    def close(self):
        for s in self.sockets:
            s.sendall(b"\xe0\x00")  # a clean disconnection: no last will
            s.close()


def descendants(root):
    children = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(pid))
        except OSError:
            continue
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo += children.get(pid, [])
    return found


def is_renderer(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return b"--type=renderer" in f.read()
    except OSError:
        return False


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except OSError:
            continue
    return total / os.sysconf("SC_CLK_TCK")


def measure(browser, seconds, load=None):
    """CPU of every Chromium process, frames and messages of the page, over `seconds`."""
    pids = [p for p in descendants(browser.driver.pid) if p != browser.driver.pid]
    stats = "return [window.dashboardStats.frames, window.dashboardStats.messages, " \
            "performance.memory ? performance.memory.usedJSHeapSize : 0]"
    frames0, messages0, _ = browser.run(stats)
    renderers = [p for p in pids if is_renderer(p)]
    cpu0, t0 = cpu_seconds(pids), time.monotonic()
    page0 = cpu_seconds(renderers)
    reached = None
    if load:
        reached = load(seconds)
    else:
        time.sleep(seconds)
    cpu1, t1 = cpu_seconds(pids), time.monotonic()
    page1 = cpu_seconds(renderers)
    frames1, messages1, heap = browser.run(stats)
    span = t1 - t0
    return {"cpu": 100 * (cpu1 - cpu0) / span, "page": 100 * (page1 - page0) / span, "frames": (frames1 - frames0) / span,
            "messages": (messages1 - messages0) / span, "heap": heap / 1e6, "reached": reached}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--sensors", type=int, default=200)
    parser.add_argument("--rate", type=float, default=27, help="measurements a second per sensor")
    parser.add_argument("--seconds", type=float, default=20)
    a = parser.parse_args()

    folder = Folder()
    broker = Broker(folder, os.path.join(a.build, "dashboard", "www"))
    plant = browser = None
    try:
        broker.start()
        plant = Plant(broker.port, a.sensors)
        browser = Browser(folder, 1600, 1000)
        browser.open(broker.page(TOPIC))
        wait_for(lambda: browser.run("return document.querySelectorAll('.tile').length") == a.sensors,
                 120, "the %d tiles" % a.sensors)
        # The same page while the measurements come, after a warm-up that fills the history.
        plant.run(a.rate, 5)
        busy = measure(browser, a.seconds, lambda s: plant.run(a.rate, s))
        wait_for(lambda: measure(browser, 1)["messages"] == 0, 60, "the last messages to arrive")
        idle = measure(browser, a.seconds)
        print("dashboard, %d sensors, %g s each: with measurements at %.1f/s per sensor (%.0f/s in all) "
              "beside the same page with none" % (a.sensors, a.seconds, busy["reached"],
                                                 busy["reached"] * a.sensors))
        print("%-34s %14s %14s" % ("", "measurements", "none"))
        print("%-34s %14.1f %14.1f" % ("Chromium CPU, % of a core", busy["cpu"], idle["cpu"]))
        print("%-34s %14.1f %14.1f" % ("  of it the page's renderer", busy["page"], idle["page"]))
        print("%-34s %14.1f %14.1f" % ("frames drawn a second", busy["frames"], idle["frames"]))
        print("%-34s %14.0f %14.0f" % ("messages taken a second", busy["messages"], idle["messages"]))
        print("%-34s %14.1f %14.1f" % ("JavaScript heap at the end, MB", busy["heap"], idle["heap"]))
    finally:
        if browser:
            browser.quit()
        if plant:
            plant.close()
        broker.stop()
        folder.remove()


if __name__ == "__main__":
    main()
