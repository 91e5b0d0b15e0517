"""What the dashboard's test, its benchmark and its screenshot run against: a mosquitto of their
own with a plain and a WebSockets listener serving the page, simulated sensors with a publisher
each, a watcher (mosquitto_sub) of what the publishers sent, and headless Chromium driven by
chromedriver over WebDriver. Standard library only; every port is a free one on the loopback.
Waits are on conditions, with limits that only a hang reaches."""

import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request


class HarnessError(Exception):
    pass


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def wait_for(condition, limit, what):
    """Returns the first true value of condition(), polled until limit seconds have passed."""
    deadline = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise HarnessError("gave up after %g s waiting for %s" % (limit, what))
        time.sleep(0.05)


def spawn(args, log):
    """Starts a program with its output appended to the file `log`."""
    with open(log, "ab") as f:
        return subprocess.Popen(args, stdout=f, stderr=f)


def end(process, first=signal.SIGTERM):
    """Ends a child process: `first`, then SIGKILL if it does not end."""
    if process is None or process.poll() is not None:
        return
    process.send_signal(first)
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(10)


class Folder:
    def __init__(self, keep=False):
        self.path = tempfile.mkdtemp(prefix="orbex-dashboard-")
        self.keep = keep

    def file(self, name):
        return os.path.join(self.path, name)

    def remove(self):
        if not self.keep:
            shutil.rmtree(self.path, ignore_errors=True)


class Broker:
    """mosquitto with a plain listener (the publishers) and a WebSockets listener whose
    http_dir is the page. Debian 12's mosquitto 2.0.11 starts a WebSockets listener only beside
    a plain one. The ports stay the same across a restart."""

    def __init__(self, folder, page_dir, users=None):
        self.folder = folder
        self.page_dir = page_dir
        self.users = users or {}
        self.port = free_port()
        self.ws_port = free_port()
        self.process = None

    def config(self):
        lines = [
            "per_listener_settings false",
            "persistence false",
            "log_dest stderr",
            "log_type error",
            "log_type warning",
            "log_type notice",
            "listener %d 127.0.0.1" % self.port,
            "listener %d 127.0.0.1" % self.ws_port,
            "protocol websockets",
            "http_dir %s" % self.page_dir,
        ]
        if os.geteuid() == 0:
            lines.append("user root")
        if self.users:
            passwords = self.folder.file("passwords")
            open(passwords, "w").close()
            os.chmod(passwords, 0o600)
            for user, password in self.users.items():
                subprocess.run(["mosquitto_passwd", "-b", passwords, user, password], check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            lines += ["allow_anonymous false", "password_file %s" % passwords]
        else:
            lines.append("allow_anonymous true")
        return "\n".join(lines) + "\n"

    def start(self):
        path = self.folder.file("mosquitto.conf")
        with open(path, "w") as f:
            f.write(self.config())
        self.process = spawn(["mosquitto", "-c", path], self.folder.file("mosquitto.log"))
        wait_for(lambda: (self.process.poll() is not None and self.fail())
                 or (listening(self.port) and listening(self.ws_port)),
                 30, "mosquitto to listen on ports %d and %d" % (self.port, self.ws_port))

    def fail(self):
        with open(self.folder.file("mosquitto.log"), errors="replace") as f:
            raise HarnessError("mosquitto ended: " + f.read()[-2000:])

    def stop(self):
        end(self.process)
        self.process = None

    def url(self):
        return "mqtt://127.0.0.1:%d" % self.port

    def page(self, topic):
        return "http://127.0.0.1:%d/?topic=%s" % (self.ws_port, urllib.parse.quote(topic, safe="/"))


class Sensor:
    """orbex-sensor-sim, by default with a still object: each scan is the same, so is each
    measurement."""

    def __init__(self, folder, sim, number, center, identity=None, firmware=None, variant=None,
                 moving=()):
        """`moving`: options of the simulator that let the object drift and the edges jitter
        (e.g. ["--drift", "30"]) instead of a still object."""
        self.device = folder.file("COM%d" % number)
        args = [sim, "--dir", folder.path, "--port", str(number), "--object-center", str(center)]
        args += list(moving) if moving else ["--no-noise", "--drift-period-s", "0"]
        if variant:
            args += ["--variant", variant]
        if firmware:
            args += ["--firmware", str(firmware)]
        if identity:
            args += ["--identity", identity]
        self.process = spawn(args, folder.file("sensor%d.log" % number))
        wait_for(lambda: os.path.exists(self.device) or self.process.poll() is not None,
                 30, "the simulated sensor's link " + self.device)
        if self.process.poll() is not None:
            raise HarnessError("orbex-sensor-sim ended with %s" % self.process.returncode)

    def stop(self):
        end(self.process)


class Publisher:
    def __init__(self, folder, cli, broker, device, topic, name, interval=None, user=None,
                 password_file=None):
        args = [cli, "--device", device, "publish", "--broker", broker.url(), "--topic", topic,
                "--name", name, "--retry", "0.5"]
        if interval:
            args += ["--interval", str(interval)]
        if user:
            args += ["--user", user, "--password-file", password_file]
        self.name = name
        self.err_path = folder.file("publish-%s.log" % name)
        with open(self.err_path, "ab") as log:
            self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=log)

    def err(self):
        with open(self.err_path, errors="replace") as f:
            return f.read()

    def stop(self, how=signal.SIGTERM):
        end(self.process, how)


class Watcher:
    """mosquitto_sub on a topic filter: every message it saw, the newest of each topic first to
    hand. It reconnects by itself when the broker comes back."""

    def __init__(self, broker, topic_filter, user=None, password=None):
        args = ["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.port), "-t", topic_filter,
                "-F", "%t\t%r\t%p", "-q", "1"]
        if user:
            args += ["-u", user, "-P", password]
        self.lock = threading.Lock()
        self.newest = {}
        self.all = []
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True, bufsize=1)
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        for line in self.process.stdout:
            topic, retained, payload = line.rstrip("\n").split("\t", 2)
            try:
                message = json.loads(payload)
            except ValueError:
                continue
            with self.lock:
                self.newest[topic] = message
                if not topic.endswith("/measurement"):
                    self.all.append((topic, retained == "1", message))

    def last(self, topic):
        with self.lock:
            return self.newest.get(topic)

    def stop(self):
        end(self.process)
        self.thread.join(10)
        self.process.stdout.close()


def find_program(setting, *names):
    program = os.environ.get(setting)
    if program:
        return program
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    raise HarnessError("%s not found (set %s)" % (" or ".join(names), setting))


class Browser:
    """Headless Chromium under chromedriver, spoken to over WebDriver's HTTP protocol."""

    def __init__(self, folder, width=1280, height=900):
        chromium = find_program("ORBEX_CHROMIUM", "chromium", "chromium-browser", "google-chrome")
        driver = find_program("ORBEX_CHROMEDRIVER", "chromedriver")
        self.port = free_port()
        self.driver = spawn([driver, "--port=%d" % self.port], folder.file("chromedriver.log"))
        self.base = "http://127.0.0.1:%d" % self.port
        wait_for(lambda: self.ready(), 30, "chromedriver to answer")
        args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + folder.file("chromium-profile"),
                "--window-size=%d,%d" % (width, height)]
        # Chromium refuses to start as root with its sandbox; a user keeps it.
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        # Debian's /usr/bin/chromium is a script; chromedriver wants the browser itself.
        real = "/usr/lib/chromium/chromium"
        binary = real if chromium == "/usr/bin/chromium" and os.path.exists(real) else chromium
        try:
            answer = self.call("POST", "/session", {"capabilities": {"alwaysMatch": {
                "browserName": "chrome",
                "goog:chromeOptions": {"binary": binary, "args": args}}}})
        except BaseException:
            end(self.driver)
            raise
        self.session = answer["sessionId"]

    def ready(self):
        try:
            return self.call("GET", "/status", timeout=2)["ready"]
        except (OSError, HarnessError):
            return False

    def call(self, method, path, body=None, timeout=120):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as answer:
                return json.loads(answer.read())["value"]
        except urllib.error.HTTPError as e:
            raise HarnessError("WebDriver %s %s: %s" % (method, path, e.read()[:2000]))

    def command(self, method, what, body=None):
        return self.call(method, "/session/%s%s" % (self.session, what), body)

    def open(self, url):
        self.command("POST", "/url", {"url": url})

    def run(self, script, *args):
        return self.command("POST", "/execute/sync", {"script": script, "args": list(args)})

    def element(self, css):
        found = self.command("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(found.values()))

    def type(self, css, text):
        self.command("POST", "/element/%s/value" % self.element(css), {"text": text})

    def click(self, css):
        self.command("POST", "/element/%s/click" % self.element(css), {})

    def screenshot(self, path):
        import base64
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.command("GET", "/screenshot")))

    def tiles(self):
        """What each tile shows, by sensor name, as a person reads it."""
        return self.run("""
            const tiles = {};
            for (const t of document.querySelectorAll('.tile')) {
              const text = (css) => t.querySelector(css).textContent;
              tiles[t.dataset.sensor] = {
                name: text('.name'), state: text('.state'), since: text('.since'),
                identity: text('.identity'), firmware: text('.firmware'), port: text('.port'),
                value: text('.value'), valueClass: t.querySelector('.value').className,
                window: text('.window'), spark: text('.spark-span'),
              };
            }
            return tiles;""")

    def link(self):
        return self.run("return document.getElementById('link').textContent;")

    def quit(self):
        try:
            self.call("DELETE", "/session/" + self.session, timeout=30)
        except (OSError, HarnessError, AttributeError):
            pass
        end(self.driver)


def tolerance_class(parameters, pixels, value):
    """The colour the page must give a measured value in pixels: the set point with the set
    tolerances, clamped to the line; the sensor's own window (hardware mode 1 or 3, tolerance
    mode above 0) is not published, so the value is then neither in nor out."""
    p0 = parameters["sets"]["PARA0"]
    p1 = parameters["sets"]["PARA1"]
    if p0["Hardware-Mode"] in (1, 3) or p1["Tolerance-Mode"] > 0:
        return "value-unknown"
    upper = min(p0["Teach-Value"] + p0["Upper-Tolerance"], pixels - 1)
    lower = max(p0["Teach-Value"] - p0["Lower-Tolerance"], 1)
    return "value-out" if value > upper or value < lower else "value-in"
