#!/usr/bin/python3
"""The settings window driven as a person drives it, through the accessibility tree, on a
private X server and a private session bus: each fixture starts one window.

  settings_window_test.py BUILD_DIR SCREENSHOT_DIR|- [unittest arguments: the fixture's class]

The accessibility library joins one session bus per process, so each fixture runs in a
process of its own.
"""
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "build"
SHOTS = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2] != "-" else None
del sys.argv[1:3]

PROFILE = "[Ambidex]\nTwoEnabled=1\nSource=A\nFunc=S\nPtsOn=0\n"
MOUSE = "Logitech USB Optical Mouse"
MOUSE_ID = "usb-Logitech_USB_Optical_Mouse-event-mouse"


def require(*programs):
    """Skips the fixture where the test packages are not installed."""
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        raise unittest.SkipTest("python3-pyatspi is not installed")
    for program in ("dbus-daemon", *programs):
        if shutil.which(program) is None:
            raise unittest.SkipTest(program + " is not installed")


def wait_for(check, timeout=5.0, what="the condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


def read_fd_line(fd, timeout=10.0):
    """One line from a pipe a child writes its address or display number to."""
    os.set_blocking(fd, False)
    text = b""
    deadline = time.monotonic() + timeout
    while not text.endswith(b"\n"):
        try:
            chunk = os.read(fd, 256)
            if not chunk:
                break
            text += chunk
        except BlockingIOError:
            if time.monotonic() > deadline:
                raise AssertionError("no answer from a child process")
            time.sleep(0.01)
    os.close(fd)
    return text.decode().strip()


class Desktop:
    """A private Xvfb and session bus, and a sandbox: profile, runtime folder and a fake
    machine with a mouse, a pointing stick and a keyboard."""

    x11 = True

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="ambidex-settings-")
        self.children = []
        os.makedirs(self.file("run"), mode=0o700)
        display_env = self.start_display()
        r, w = os.pipe()
        self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=%d" % w],
                   pass_fds=[w])
        os.close(w)
        self.bus = read_fd_line(r)
        with open(self.file("profile.ini"), "w") as f:
            f.write(PROFILE)
        self.make_devices()
        self.env = dict(
            os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus, **display_env,
            HOME=self.dir, XDG_CONFIG_HOME=self.file("config"),
            AMBIDEX_PROFILE=self.file("profile.ini"),
            AMBIDEX_RUNTIME_DIR=self.file("run"), AMBIDEX_HOST="sim",
            AMBIDEX_INPUT_ROOT=self.file("input"), AMBIDEX_SYSFS_ROOT=self.file("sys"),
            # No desktop portal runs on this bus: asking it would only wait for its start.
            ADW_DISABLE_PORTAL="1", GTK_A11Y="atspi",
            AMBIDEX_SETTINGS_FRAME_CLOCK="1")
        if self.x11:
            self.env.pop("WAYLAND_DISPLAY", None)
        else:
            self.env.pop("DISPLAY", None)
        self.env.pop("AMBIDEX_SECOND_DEVICE", None)

    def start_display(self):
        r, w = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", "800x3000x24", "-nolisten",
                    "tcp"], pass_fds=[w])
        os.close(w)
        self.display = ":" + read_fd_line(r)
        return {"DISPLAY": self.display, "GDK_BACKEND": "x11", "XDG_RUNTIME_DIR": self.file("run")}

    def file(self, name):
        return os.path.join(self.dir, name)

    def spawn(self, argv, **kw):
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, **kw)
        self.children.append(child)
        return child

    def add_device(self, number, name, rel, key, props="0", by_id="", by_path=""):
        node = "event%d" % number
        os.mkfifo(self.file("input/" + node), 0o600)
        device = self.file("sys/class/input/%s/device" % node)
        os.makedirs(device + "/capabilities")
        for path, text in (("name", name), ("capabilities/rel", rel),
                           ("capabilities/key", key), ("properties", props)):
            with open(device + "/" + path, "w") as f:
                f.write(text + "\n")
        for folder, link in (("by-id", by_id), ("by-path", by_path)):
            if link:
                os.symlink("../" + node, self.file("input/%s/%s" % (folder, link)))

    def make_devices(self):
        for folder in ("input/by-id", "input/by-path", "sys/class/input"):
            os.makedirs(self.file(folder))
        self.add_device(1, "AT Translated Set 2 keyboard", "0", "fffffffffffffffe", "0", "",
                        "platform-i8042-serio-0-event-kbd")
        self.add_device(3, MOUSE, "1943", "1f0000 0 0 0 0", "0", MOUSE_ID,
                        "pci-0000:00:14.0-usb-0:2:1.0-event-mouse")
        self.add_device(5, "TPPS/2 IBM TrackPoint", "3", "70000 0 0 0 0", "21", "",
                        "platform-i8042-serio-1-event-mouse")

    def profile(self):
        with open(self.file("profile.ini")) as f:
            return f.read()

    def ambidexctl(self, *args):
        return subprocess.run([os.path.join(BUILD, "ambidexctl"), *args], env=self.env,
                              capture_output=True, text=True, timeout=20)

    def start_server(self):
        """A server on the simulated desktop, its events logged to a file read as it runs."""
        scenario = {"clock_scale": 8, "event_log": self.file("events.jsonl"),
                    "windows": [{"name": "Editor", "x": 100, "y": 100, "cx": 400, "cy": 300}]}
        with open(self.file("scenario.json"), "w") as f:
            json.dump(scenario, f)
        env = dict(self.env, AMBIDEX_HOST="sim:" + self.file("scenario.json"))
        self.server = self.spawn([os.path.join(BUILD, "ambidex"), "-h"], env=env,
                                 stdout=subprocess.DEVNULL)
        wait_for(lambda: self.ambidexctl("status").returncode == 0, 10, "the server")

    def events(self, kind):
        found = []
        try:
            with open(self.file("events.jsonl")) as f:
                for line in f:
                    try:
                        event = json.loads(line)
                    except ValueError:
                        continue  # the last line may be half written
                    if event.get("event") == kind:
                        found.append(event)
        except FileNotFoundError:
            pass
        return found

    def close(self):
        for child in reversed(self.children):
            if child.poll() is None:
                child.terminate()
                try:
                    child.wait(5)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class SwayDesktop(Desktop):
    """Headless sway (as an unprivileged user: sway refuses root), its sockets read from its
    runtime folder, never assumed. It has no input devices, so the window is driven through
    its accessibility tree alone."""

    x11 = False

    def start_display(self):
        runtime = self.file("xdg")
        os.makedirs(runtime, mode=0o700)
        with open(self.file("sway.conf"), "w") as f:
            f.write("output * mode 800x1200\ndefault_border none\nxwayland disable\n")
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, WLR_BACKENDS="headless",
                   WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK"):
            env.pop(name, None)
        with open(self.file("sway.log"), "w") as log:
            self.spawn(["sway", "-c", self.file("sway.conf")], env=env, stdout=log,
                       stderr=subprocess.STDOUT)

        def sockets():
            names = os.listdir(runtime)
            ipc = [n for n in names if n.startswith("sway-ipc.") and n.endswith(".sock")]
            wayland = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
            return (ipc[0], wayland[0]) if ipc and wayland else None
        ipc, wayland = wait_for(sockets, 10, "sway's sockets")
        return {"WAYLAND_DISPLAY": wayland, "SWAYSOCK": os.path.join(runtime, ipc),
                "GDK_BACKEND": "wayland", "XDG_RUNTIME_DIR": runtime}


class Window:
    """The settings window on a desktop, found in its accessibility tree."""

    def __init__(self, desktop, extra_env=None):
        self.desktop = desktop
        env = dict(desktop.env, **(extra_env or {}))
        # The accessibility bus and registry up first, as on a desktop session, so the start
        # measured is the window's own.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = desktop.bus
        if desktop.x11:
            os.environ["DISPLAY"] = desktop.display
        import pyatspi
        self.at = pyatspi
        pyatspi.Registry.getDesktop(0).childCount
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop",
                        "--object-path", "/org/freedesktop/portal/desktop", "--method",
                        "org.freedesktop.DBus.Peer.Ping"], env=desktop.env,
                       capture_output=True, timeout=20)
        started = time.monotonic_ns()
        self.process = desktop.spawn([os.path.join(BUILD, "ambidex-settings")], env=env,
                                     stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().split()
        if not line or line[0] != "first-frame":
            raise AssertionError("the window drew no frame")
        self.first_frame_ms = (int(line[1]) - started) / 1e6
        self.app = wait_for(self.find_app, 20, "the window in the accessibility tree")

    def find_app(self):
        for app in self.at.Registry.getDesktop(0):
            if app is not None and app.name == "ambidex-settings":
                return app
        return None

    def find(self, role, name=None, within=None, contains=None):
        """The first object of the role (and name) showing on the screen, depth first."""
        def walk(node):
            try:
                if node.getRoleName() == role and (name is None or node.name == name) and (
                        contains is None or contains in node.name):
                    return node
                for child in node:
                    if child is not None:
                        found = walk(child)
                        if found:
                            return found
            except Exception:
                return None
            return None
        return walk(within or self.app)

    def wait_find(self, role, name=None, contains=None, timeout=5.0):
        return wait_for(lambda: self.find(role, name, contains=contains), timeout,
                        "%s '%s'" % (role, name or contains))

    def wait_for_in(self, within, role, label):
        """A button by its label, whose mnemonic's underline the name may still carry."""
        def found():
            node = self.find(role, within=within, contains=label)
            return node if node and node.name.replace("_", "").split(" ")[0] == label else None
        return wait_for(found, 5, "%s '%s'" % (role, label))

    def row_editor(self, title, role):
        """The editor in the settings row with this title."""
        row = self.wait_find("list item", title)
        return wait_for(lambda: self.find(role, within=row), 5, "the editor of " + title)

    def act(self, node, action):
        actions = node.queryAction()
        for i in range(actions.nActions):
            if actions.getName(i) == action:
                actions.doAction(i)
                return
        raise AssertionError("%s has no action %s" % (node.name, action))

    def page(self, name):
        self.act(self.wait_find("page tab", name), "click")

    def checked(self, node):
        """A switch on, a choice's button pressed."""
        state = node.getState()
        return state.contains(self.at.STATE_CHECKED) or state.contains(self.at.STATE_PRESSED)

    def keys(self, *keys, text=None):
        """Typed on the keyboard, into whatever has the focus: the text, then the keys."""
        env = dict(self.desktop.env)
        if text is not None:
            subprocess.run(["xdotool", "type", "--delay", "5", "--", text], env=env, check=True)
        for key in keys:
            subprocess.run(["xdotool", "key", key], env=env, check=True)

    def window_id(self):
        return subprocess.run(["xdotool", "search", "--sync", "--name", "Ambidex Settings"],
                              env=self.desktop.env, capture_output=True, text=True, check=True,
                              timeout=10).stdout.split()[0]

    def click(self, node, at=0.5):
        """A click of the mouse on the object (`at` across it), which also gives it the
        keyboard's focus."""
        x, y, width, height = node.queryComponent().getExtents(self.at.WINDOW_COORDS)
        subprocess.run(["xdotool", "mousemove", "--window", self.window_id(),
                        str(int(x + width * at)), str(int(y + height / 2)), "click", "1"],
                       env=self.desktop.env, check=True, timeout=10)

    def show_everything(self):
        """The window made as tall as the screen, so no row needs scrolling to."""
        if not self.desktop.x11:
            return
        subprocess.run(["xdotool", "windowsize", "--sync", self.window_id(), "720", "2900"],
                       env=self.desktop.env, check=True, timeout=10)
        time.sleep(0.3)

    def enter(self, node, text):
        """The entry clicked, its text replaced by typing, and Enter pressed."""
        self.click(node)
        self.keys("ctrl+a", "BackSpace")
        self.keys("Return", text=text)

    def invalid(self, node):
        return node.getState().contains(self.at.STATE_INVALID)

    def screenshot(self, name):
        if not SHOTS or not self.desktop.x11:
            return
        os.makedirs(SHOTS, exist_ok=True)
        window = subprocess.run(["xdotool", "search", "--name", "Ambidex Settings"],
                                env=self.desktop.env, capture_output=True, text=True,
                                check=True).stdout.split()[0]
        time.sleep(0.3)  # the last change drawn
        subprocess.run(["import", "-window", window, os.path.join(SHOTS, name)],
                       env=self.desktop.env, check=True, timeout=20)


def input_event(kind, code, value):
    return struct.pack("llHHi", 0, 0, kind, code, value)


EV_SYN, EV_KEY, EV_REL = 0, 1, 2
REL_X, REL_Y, BTN_LEFT = 0, 1, 0x110


class WindowWithServer:
    """One window beside a running server, driven through one user's session: each step
    leaves what the next one starts from. The fixtures below give it a desktop."""

    desktop_class = Desktop
    style = {}

    @classmethod
    def setUpClass(cls):
        require(*(("Xvfb", "xdotool") if cls.desktop_class.x11 else ("sway",)))
        cls.desktop = cls.desktop_class()
        cls.addClassCleanup(cls.desktop.close)
        cls.desktop.start_server()
        # A device this user may not read (root reads every one).
        os.chmod(cls.desktop.file("input/event5"), 0)
        cls.window = Window(cls.desktop, cls.style)
        print("[ figure ] first frame %.0f ms" % cls.window.first_frame_ms)

    def test_1_magnifier_reaches_the_profile_and_the_running_server(self):
        w, d = self.window, self.desktop
        w.wait_find("list item", contains="Running on desktop sim")
        self.assertEqual(d.events("own-window"), [], "the scroll function shows no window")
        radio = w.wait_find("push button", "Magnifier (M)")
        clicked = time.monotonic()
        w.act(radio, "click")
        wait_for(lambda: "Func=M\n" in d.profile(), 2, "Func=M in the profile")
        wait_for(lambda: d.events("own-window"), 1.0, "the lens in the server's next cycle")
        print("[ figure ] click to the server's lens %.0f ms" % ((time.monotonic() - clicked) * 1000))
        self.assertTrue(w.checked(radio))
        self.assertEqual(d.ambidexctl("get", "--value", "Func").stdout, "M\n")
        w.screenshot("settings-window-light.png")
        w.show_everything()

    def test_3_an_edit_made_elsewhere_shows_in_the_window(self):
        w, d = self.window, self.desktop
        toggle = w.row_editor("Show the band above the lens", "check box")
        self.assertFalse(w.checked(toggle))
        self.assertEqual(d.ambidexctl("set", "MagAbove=1", "Func=V").returncode, 0)
        wait_for(lambda: w.checked(toggle), 2, "MagAbove on in the window")
        wait_for(lambda: w.checked(w.wait_find("push button", "Mover (V)")), 2,
                 "the mover chosen in the window")

    def test_4_a_device_chosen_in_the_list_is_stored_and_moves_the_test_area(self):
        w, d = self.window, self.desktop
        w.page("Device")
        check = w.row_editor(MOUSE, "push button")
        self.assertFalse(w.checked(check))
        w.act(check, "click")
        link = d.file("input/by-id/" + MOUSE_ID)
        wait_for(lambda: "[AmbidexHost]\nSecondDevice=%s\n" % link in d.profile(), 2,
                 "the device in the profile")
        self.assertTrue(d.ambidexctl("devices").stdout.startswith("* " + MOUSE))
        # The device moves and presses its left button: the test area tells.
        fd = wait_for(lambda: self.open_writer(d.file("input/event3")), 3, "the device read")
        os.write(fd, input_event(EV_REL, REL_X, 12) + input_event(EV_REL, REL_Y, -3) +
                 input_event(EV_KEY, BTN_LEFT, 1) + input_event(EV_SYN, 0, 0))
        w.wait_find("label", contains="Moved 12 across and -3 down, wheel 0; buttons held: left")
        os.close(fd)
        # A trackball plugged in while the window is open joins the list, with its link.
        d.add_device(7, "Kensington Orbit", "3", "70000 0 0 0 0", "0", "",
                     "pci-0000:00:14.0-usb-0:3:1.0-event-mouse")
        orbit = w.wait_find("list item", "Kensington Orbit")
        wait_for(lambda: w.find("label", within=orbit, contains="usb-0:3:1.0-event-mouse"), 2,
                 "the trackball's path")
        if os.geteuid() != 0:
            stick = w.wait_find("list item", "TPPS/2 IBM TrackPoint")
            wait_for(lambda: w.find("label", within=stick, contains="You may not read this device"),
                     2, "the way to get the stick")

    @staticmethod
    def open_writer(path):
        try:
            return os.open(path, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:
            return None

    def test_5_stop_stops_the_server(self):
        w, d = self.window, self.desktop
        w.page("Server")
        w.act(w.wait_find("push button", "Stop"), "click")
        d.server.wait(10)
        self.assertEqual(d.server.returncode, 0)
        w.wait_find("list item", contains="Not running on desktop sim")
        # The desktop a server works on, as ambidexctl status says it.
        desktop = d.ambidexctl("status").stdout.split("desktop: ")[-1].split("\n")[0]
        w.wait_find("label", desktop)
        self.assertEqual(d.ambidexctl("status").returncode, 3)


class LightWindowWithServer(WindowWithServer, unittest.TestCase):
    """On a private X server, in the light style; values are typed on the keyboard."""

    style = {"ADW_DEBUG_COLOR_SCHEME": "prefer-light"}

    def test_2_a_bad_value_cannot_be_entered(self):
        w, d = self.window, self.desktop
        before = d.profile()
        # A table byte that is no hexadecimal number: refused, the file untouched.
        table = w.row_editor("NS_VALUE6", "text")
        w.enter(table, "19 ZZ 4F")
        wait_for(lambda: w.invalid(table), 2, "the table marked as refused")
        self.assertEqual(d.profile(), before)
        # A pace below its range: the spin button keeps the value it had.
        pace = w.row_editor("Pace", "spin button")
        w.click(pace, at=0.1)
        w.keys("ctrl+a")
        w.keys("Return", text="-5")
        time.sleep(0.3)
        self.assertEqual(d.profile(), before)
        # A pace in range is stored at once.
        w.click(pace, at=0.1)
        w.keys("ctrl+a")
        w.keys("Return", text="3")
        wait_for(lambda: "Pace=3\n" in d.profile(), 5,
                 "Pace=3 in the profile (the spin button shows %s)" % pace.queryValue().currentValue)
        before = d.profile()
        # Mended, the table is stored as the server writes it.
        w.enter(table, "19 2f 4f")
        wait_for(lambda: "NS_VALUE6=19 2F 4F\n" in d.profile(), 2, "the mended table")
        self.assertFalse(w.invalid(table))


    def test_6_the_function_is_reached_and_chosen_from_the_keyboard(self):
        w, d = self.window, self.desktop
        w.page("Settings")
        target = w.wait_find("push button", "Scroll (N)")
        w.click(w.wait_find("page tab", "Settings"))  # the keyboard's focus in the window
        for _ in range(40):
            if target.getState().contains(w.at.STATE_FOCUSED):
                break
            w.keys("Tab")
            time.sleep(0.02)
        self.assertTrue(target.getState().contains(w.at.STATE_FOCUSED),
                        "Tab never reached the function's buttons")
        w.keys("space")
        wait_for(lambda: "Func=N\n" in d.profile(), 2, "Func=N in the profile")
        self.assertTrue(w.checked(target))


class SwayWindowWithServer(WindowWithServer, unittest.TestCase):
    """On headless sway, natively (Wayland). Sway has no keyboard here, so nothing is typed."""

    desktop_class = SwayDesktop


class DarkWindow(unittest.TestCase):
    """The window in the dark style, with no server."""

    def test_dark_style_screenshot_and_reset_asks_first(self):
        require("Xvfb", "xdotool", "import")
        desktop = Desktop()
        try:
            window = Window(desktop, {"ADW_DEBUG_COLOR_SCHEME": "prefer-dark"})
            print("[ figure ] first frame %.0f ms" % window.first_frame_ms)
            window.wait_find("push button", "Magnifier (M)")
            window.screenshot("settings-window-dark.png")
            # Reset asks first: cancelled, nothing changes; confirmed, the defaults.
            before = desktop.profile()
            for answer in ("Cancel", "Reset"):
                window.act(window.wait_find("push button", "Reset to Defaults…"), "click")
                dialog = window.wait_find("dialog")
                window.act(window.wait_for_in(dialog, "push button", answer), "click")
                wait_for(lambda: window.find("dialog") is None, 2, "the question closed")
                if answer == "Cancel":
                    self.assertEqual(desktop.profile(), before)
            wait_for(lambda: "Func=N\n" in desktop.profile() and
                     "NS_JKCUR=" in desktop.profile(), 5, "the defaults")
        finally:
            desktop.close()


def run_as_user():
    """Sway refuses to run as root: as root, the sway fixture runs as an unprivileged user
    (made when missing), in a home of its own."""
    user = os.environ.get("AMBIDEX_TEST_USER", "wltest")
    if subprocess.run(["id", user], capture_output=True).returncode != 0:
        subprocess.run(["useradd", "-M", "-d", "/nonexistent", "-s", "/usr/sbin/nologin", user],
                       check=True)
    # The build and this script must be within the user's reach (every parent folder
    # traversable); where they are not, sway cannot be tested here.
    reach = subprocess.run(["runuser", "-u", user, "--", "test", "-x",
                            os.path.join(BUILD, "ambidex-settings"), "-a", "-r",
                            os.path.abspath(__file__)])
    if reach.returncode != 0:
        print("skipped: %s cannot reach %s and %s" % (user, BUILD, os.path.abspath(__file__)))
        return 0
    home = tempfile.mkdtemp(prefix="ambidex-settings-home-")
    shutil.chown(home, user)
    try:
        return subprocess.run(
            ["runuser", "-u", user, "--", "env", "-i", "PATH=" + os.environ["PATH"],
             "HOME=" + home, sys.executable, os.path.abspath(__file__), BUILD, SHOTS or "-",
             *sys.argv[1:]]).returncode
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    if os.geteuid() == 0 and any(arg.startswith("Sway") for arg in sys.argv[1:]):
        sys.exit(run_as_user())
    unittest.main(verbosity=2)
