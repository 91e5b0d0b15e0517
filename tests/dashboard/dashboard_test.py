"""The plant dashboard in headless Chromium, served by a mosquitto of the test's own from the page
as built, with three simulated sensors and an `orbex-cli publish` for each: the tiles show what
the publishers sent, a killed publisher turns offline from its last will, the page rides out a
broker restart by itself, and a broker that wants a password is reached through the login form.

Usage: dashboard_test.py [unittest arguments]; the environment gives ORBEX_CLI, ORBEX_SIM and
ORBEX_DASHBOARD_DIR (the page as installed)."""

import os
import re
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Broker, Browser, Folder, Publisher, Sensor, Watcher,  # noqa: E402
                     tolerance_class, wait_for)

CLI = os.environ.get("ORBEX_CLI", "orbex-cli")
SIM = os.environ.get("ORBEX_SIM", "orbex-sensor-sim")
PAGE = os.environ.get("ORBEX_DASHBOARD_DIR", "/usr/share/orbex-mx-tracer/dashboard")
TOPIC = "plant/hall2"
LIMIT = 60  # seconds: for what only a hang takes longer

# Three sensors: one measuring inside its tolerance window, one outside it, and one whose
# window the sensor keeps itself (its hardware mode), each with an identity of its own.
SENSORS = [
    dict(name="line1", center=500, variant="MX-D5", firmware=316,
         identity="ORBEX-MX-D5 V3.16 line 1 cutter", parameters={"Hardware-Mode": 0}),
    dict(name="line2", center=900, variant="MX-D8", firmware=315,
         identity="ORBEX-MX-D8 V3.15 line 2 press", parameters={"Hardware-Mode": 0}),
    dict(name="line3", center=300, variant="VIS-G1", firmware=316,
         identity="ORBEX-VIS-G1 V3.16 line 3 oven", parameters={}),
]


def set_ram(device, changes, folder):
    """Puts PARA0 items into the sensor's RAM, as an operator does with get, an editor and send."""
    if not changes:
        return
    path = folder.file(os.path.basename(device) + ".ini")
    subprocess.run([CLI, "--device", device, "get", "--from", "ram", "--out", path], check=True,
                   stdout=subprocess.DEVNULL, timeout=LIMIT)
    with open(path) as f:
        text = f.read()
    for key, value in changes.items():
        text, count = re.subn(r"(?m)^%s *=.*$" % re.escape(key), "%s = %d" % (key, value), text)
        assert count == 1, key
    with open(path, "w") as f:
        f.write(text)
    subprocess.run([CLI, "--device", device, "send", path, "--to", "ram"], check=True,
                   stdout=subprocess.DEVNULL, timeout=LIMIT)


class Dashboard(unittest.TestCase):
    users = None

    def setUp(self):
        self.folder = Folder(keep=bool(os.environ.get("ORBEX_KEEP")))
        self.addCleanup(self.folder.remove)
        self.broker = Broker(self.folder, PAGE, self.users)
        self.broker.start()
        self.addCleanup(self.broker.stop)
        login = {}
        secret = None
        if self.users:
            user, password = next(iter(self.users.items()))
            secret = self.folder.file("broker-password")
            with open(secret, "w") as f:
                f.write(password + "\n")
            login = dict(user=user, password=password)
        self.publishers = {}
        for number, s in enumerate(SENSORS, 1):
            sensor = Sensor(self.folder, SIM, number, s["center"], s["identity"], s["firmware"],
                            s["variant"])
            self.addCleanup(sensor.stop)
            set_ram(sensor.device, s["parameters"], self.folder)
            publisher = Publisher(self.folder, CLI, self.broker, sensor.device, TOPIC, s["name"],
                                  interval=0.05, user=login.get("user"), password_file=secret)
            self.addCleanup(publisher.stop)
            self.publishers[s["name"]] = publisher
        self.watcher = Watcher(self.broker, TOPIC + "/#", **login)
        self.addCleanup(self.watcher.stop)
        self.browser = Browser(self.folder)
        self.addCleanup(self.browser.quit)

    def published(self, name, kind):
        return self.watcher.last("%s/%s/%s" % (TOPIC, name, kind))

    def tiles_agree(self):
        """True once every tile shows what its publisher sent last: identity, firmware, state,
        the newest value in its unit and coloured by its window."""
        tiles = self.browser.tiles()
        if sorted(tiles) != [s["name"] for s in SENSORS]:
            return False
        for s in SENSORS:
            tile = tiles[s["name"]]
            state = self.published(s["name"], "state")
            measurement = self.published(s["name"], "measurement")
            parameters = self.published(s["name"], "parameters")
            if not (state and measurement and parameters):
                return False
            shown = re.fullmatch(r"(-?[0-9.]+) µm", tile["value"])
            expected = {
                "identity": state["identity"],
                "firmware": "firmware %.2f" % (state["firmware"] / 100),
                "state": "online",
            }
            if any(tile[k] != v for k, v in expected.items()) or not shown:
                return False
            if float(shown.group(1)) != measurement["length"]:
                return False
            colour = tolerance_class(parameters, state["pixels"], measurement["value"])
            if colour not in tile["valueClass"].split():
                return False
        return True

    def open_page(self):
        self.browser.open(self.broker.page(TOPIC))

    def wait_agree(self):
        try:
            wait_for(self.tiles_agree, LIMIT, "the tiles to show what was published")
        except Exception:
            print("tiles:", self.browser.tiles(), "\nlink:", self.browser.link())
            for p in self.publishers.values():
                print(p.name, p.err())
            raise

    def state_of(self, name):
        return self.browser.tiles().get(name, {}).get("state")


class AnonymousBroker(Dashboard):
    def test_tiles_show_the_published_sensors(self):
        self.open_page()
        self.wait_agree()
        tiles = self.browser.tiles()
        # The three windows: inside, outside, and kept by the sensor.
        self.assertIn("value-in", tiles["line1"]["valueClass"])
        self.assertIn("value-out", tiles["line2"]["valueClass"])
        self.assertIn("value-unknown", tiles["line3"]["valueClass"])
        self.assertEqual("tolerance set by the sensor", tiles["line3"]["window"])
        for s in SENSORS[:2]:
            m = self.published(s["name"], "measurement")
            self.assertTrue(tiles[s["name"]]["window"].startswith("at %d px, tolerance " % m["value"]),
                            tiles[s["name"]]["window"])
            self.assertRegex(tiles[s["name"]]["since"], r"^since [0-9]{2}:[0-9]{2}:[0-9]{2}$")
        wait_for(lambda: all(t["spark"] == "last 5 min" for t in self.browser.tiles().values()),
                 LIMIT, "the sparklines to hold values")
        self.assertEqual("3 sensors: 3 online",
                         self.browser.run("return document.getElementById('summary').textContent"))
        # Everything the page loaded came from the broker that served it.
        origin = "http://127.0.0.1:%d/" % self.broker.ws_port
        loaded = self.browser.run(
            "return performance.getEntriesByType('resource').map(e => e.name)"
            ".concat([location.href]);")
        self.assertTrue(loaded and all(u.startswith(origin) for u in loaded), loaded)
        # One page for every hall: a '+' in the topic, and the hall before each name.
        self.browser.open(self.broker.page("plant/+"))
        wait_for(lambda: {n: t["identity"] for n, t in self.browser.tiles().items()} ==
                 {"hall2/" + s["name"]: s["identity"] for s in SENSORS}, LIMIT,
                 "the tiles of plant/+")

    def test_killed_publisher_shows_offline_within_10_s(self):
        self.open_page()
        self.wait_agree()
        self.publishers["line2"].stop(signal.SIGKILL)
        # The broker's last will: the page says offline within 10 s of the kill.
        wait_for(lambda: self.state_of("line2") == "offline", 10, "line2 to show offline")
        tiles = self.browser.tiles()
        self.assertEqual("online", tiles["line1"]["state"])
        self.assertEqual("online", tiles["line3"]["state"])
        self.assertEqual(self.published("line2", "state"), {"state": "offline", "name": "line2"})
        # The will has no identity: the tile keeps the one it knew, and the time it came.
        self.assertEqual("ORBEX-MX-D8 V3.15 line 2 press", tiles["line2"]["identity"])
        self.assertRegex(tiles["line2"]["since"], r"^since [0-9]{2}:[0-9]{2}:[0-9]{2}$")
        self.assertIn("value-stale", tiles["line2"]["valueClass"])
        self.assertEqual("3 sensors: 2 online, 1 offline",
                         self.browser.run("return document.getElementById('summary').textContent"))
        # A page opened now learns it from the retained will.
        self.open_page()
        wait_for(lambda: self.state_of("line2") == "offline", LIMIT, "the retained offline")
        self.assertRegex(self.browser.tiles()["line2"]["since"], r"^before ")

    def test_restarted_broker_recovers_by_itself(self):
        self.open_page()
        self.wait_agree()
        heard = "return window.dashboardStats.messages"
        self.broker.stop()
        wait_for(lambda: "gone since" in self.browser.link(), LIMIT, "the page to say the broker is gone")
        self.assertIn("reconnecting", self.browser.link())
        self.assertTrue(self.browser.run("return document.body.classList.contains('broker-down')"))
        before = self.browser.run(heard)
        self.broker.start()
        wait_for(lambda: self.browser.link().startswith("connected to"), LIMIT,
                 "the page to connect again")
        # The broker forgot the retained state; the publishers bring it back, and the tiles
        # follow without anyone touching the page.
        wait_for(lambda: all("tile-unheard" not in c for c in self.browser.run(
            "return [...document.querySelectorAll('.tile')].map(t => t.className)")),
            LIMIT, "every tile to be heard from again")
        self.wait_agree()
        self.assertGreater(self.browser.run(heard), before)


class BrokerWithPassword(Dashboard):
    users = {"plant": "Kx7-hall2-secret"}

    def login(self, user, password):
        self.browser.type("#login-user", user)
        self.browser.type("#login-password", password)
        self.browser.click("#login-connect")

    def form_shown(self):
        return self.browser.run("return !document.getElementById('login').hidden && "
                                "document.getElementById('login-reason').textContent")

    def test_login_form_reaches_a_broker_that_wants_a_password(self):
        self.open_page()
        reason = wait_for(self.form_shown, LIMIT, "the login form")
        self.assertEqual("The broker wants a user and a password.", reason)
        self.login("plant", "wrong")
        reason = wait_for(lambda: self.form_shown() and "refused user plant" in self.form_shown()
                          and self.form_shown(), LIMIT, "the refusal")
        self.browser.run("document.getElementById('login-user').value = ''")
        self.login("plant", self.users["plant"])
        self.wait_agree()
        # The login is in no field, no storage, no cookie and not in the address.
        password = self.users["plant"]
        kept = self.browser.run("""
            return [document.documentElement.outerHTML, location.href, document.cookie,
                    JSON.stringify(Object.entries(localStorage)),
                    JSON.stringify(Object.entries(sessionStorage)),
                    document.getElementById('login-password').value];""")
        for text in kept:
            self.assertNotIn(password, text)
        # It is kept in memory for the page's reconnections.
        self.broker.stop()
        wait_for(lambda: "gone since" in self.browser.link(), LIMIT, "the broker to be gone")
        self.broker.start()
        wait_for(lambda: self.browser.link().startswith("connected to"), LIMIT,
                 "the page to log in again by itself")
        self.assertFalse(self.form_shown())


if __name__ == "__main__":
    unittest.main(verbosity=2)
