#!/usr/bin/env python3
"""Takes the README's picture of the plant dashboard, docs/dashboard.png: headless Chromium on the
page as built, served by a mosquitto of its own, with six simulated sensors and a publisher
each: in tolerance, drifting across the upper limit, outside, with the window kept by the
sensor, one whose publisher was killed (offline, from its last will) and one whose port went
away (lost). The sparklines fill for --seconds first.

Usage: scripts/dashboard-screenshot.py [--build build] [--out docs/dashboard.png] [--seconds 45]"""

import argparse
import os
import signal
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "dashboard"))
from harness import Broker, Browser, Folder, Publisher, Sensor, wait_for  # noqa: E402
from dashboard_test import set_ram  # noqa: E402
import dashboard_test  # noqa: E402

TOPIC = "plant/hall2"
SENSORS = [
    # name, centre, variant, firmware, identity, hand-set window, simulator options
    ("cutter-1", 470, "MX-D5", 316, "ORBEX-MX-D5 V3.16 cutter 1", True, ["--drift", "12"]),
    ("press-2", 540, "MX-D8", 315, "ORBEX-MX-D8 V3.15 press 2", True, ["--drift", "30"]),
    ("kiln-3", 700, "MX-D5", 316, "ORBEX-MX-D5 V3.16 kiln 3", True, ["--drift", "6"]),
    ("oven-4", 520, "VIS-G1", 316, "ORBEX-VIS-G1 V3.16 oven 4", False, ["--drift", "10"]),
    ("roller-5", 480, "MX-D5", 316, "ORBEX-MX-D5 V3.16 roller 5", True, ["--drift", "10"]),
    ("winder-6", 500, "MX-C7", 314, "ORBEX-MX-C7 V3.14 winder 6", True, ["--drift", "10", "--vanish-after", "400"]),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(here, "..", "build"))
    parser.add_argument("--out", default=os.path.join(here, "..", "docs", "dashboard.png"))
    parser.add_argument("--seconds", type=float, default=45)
    a = parser.parse_args()
    cli = os.path.join(a.build, "orbex-cli")
    sim = os.path.join(a.build, "orbex-sensor-sim")
    dashboard_test.CLI = cli

    folder = Folder()
    broker = Broker(folder, os.path.join(a.build, "dashboard", "www"))
    running = []
    browser = None
    try:
        broker.start()
        publishers = {}
        for number, (name, center, variant, firmware, identity, by_hand, moving) in enumerate(SENSORS, 1):
            sensor = Sensor(folder, sim, number, center, identity, firmware, variant,
                            moving + ["--drift-period-s", "15"])
            running.append(sensor)
            if by_hand:
                set_ram(sensor.device, {"Hardware-Mode": 0}, folder)
            publishers[name] = Publisher(folder, cli, broker, sensor.device, TOPIC, name, interval=0.1)
            running.append(publishers[name])
        browser = Browser(folder, 1280, 660)
        browser.open(broker.page(TOPIC))
        wait_for(lambda: browser.run("return document.querySelectorAll('.tile').length") == len(SENSORS),
                 60, "the tiles")
        time.sleep(a.seconds * 0.7)
        publishers["roller-5"].stop(signal.SIGKILL)
        time.sleep(a.seconds * 0.3)
        browser.screenshot(a.out)
        print(a.out)
    finally:
        if browser:
            browser.quit()
        for p in reversed(running):
            p.stop()
        broker.stop()
        folder.remove()


if __name__ == "__main__":
    main()
