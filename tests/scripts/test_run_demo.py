"""scripts/run as a user runs it: a demo run ends with the program's status and none of its servers
left, however the program is quit (Ctrl+Q, its window closed, SIGTERM to the script, Ctrl+C in
the terminal); and a start with nothing changed builds nothing.

CTest gives the build folder (SKYLARK_BUILD_DIR), the demo's port base and folder
(SKYLARK_DEMO_PORT_BASE, SKYLARK_DEMO_DIR) and the small mailbox's sizes. The program runs on an
X server of the test's own (Xvfb), where xdotool types and a client message closes the window.
Every wait is on a state (a window shown, a process ended), bounded far beyond its usual time."""
import ctypes
import os
import re
import signal
import subprocess
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("SKYLARK_BUILD_DIR", os.path.join(ROOT, "build"))
BASE = int(os.environ.get("SKYLARK_DEMO_PORT_BASE", "31600"))
DEMO = os.environ.get("SKYLARK_DEMO_DIR", os.path.join(BUILD, "run-demo"))
SERVERS = f"/tmp/skylark-test-servers-demo-{BASE}"
# Where each run's terminal output goes (two runs of this file side by side each need their own).
OUTPUT = os.environ.get("SKYLARK_RUN_DEMO_OUTPUT", os.path.join(BUILD, "test-output"))
PROGRAM = os.path.realpath(os.path.join(BUILD, "src", "skylark"))
# The servers' ports lie within the base and the next 45 (tests/servers/start).
PORTS = range(BASE, BASE + 46)


def wait_until(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.2)  # a poll's pace; the wait itself is on the condition
    raise AssertionError(f"{what} (after {seconds} s)")


def listening_ports():
    ports = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if fields[3] == "0A":  # LISTEN
                        ports.add(int(fields[1].rsplit(":", 1)[1], 16))
        except OSError:
            pass
    return ports


def processes_mentioning(*texts):
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) == os.getpid():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                line = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        # The servers' start clears the folder of an earlier run in the background: no server.
        if line.startswith("rm -rf ") and "/.old-" in line:
            continue
        if any(t in line for t in texts):
            found.append(f"{pid}: {line.strip()}")
    return found


def children_running(pid, exe):
    """The process below `pid` running `exe`, or None."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            if ppid == pid and os.path.realpath(f"/proc/{entry}/exe") == exe:
                return int(entry)
        except (OSError, ValueError, IndexError):
            continue
    return None


class Xvfb:
    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                        pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ":" + f.readline().strip()

    def stop(self):
        self.process.terminate()
        self.process.wait(30)


# Xlib's own handler ends the process on any protocol error; a window that closed between two
# asks (BadWindow) is what the asking waits for, not a failure of the test.
_X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)


def close_window(display, window):
    """Asks the window to close as a window manager does: WM_PROTOCOLS / WM_DELETE_WINDOW."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
    x.XSetErrorHandler(ctypes.cast(_X_ERROR_HANDLER, ctypes.c_void_p))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    d = x.XOpenDisplay(display.encode())
    if not d:
        raise AssertionError(f"cannot open {display}")
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x.XSendEvent(d, window, 0, 0, ctypes.byref(event))
    x.XFlush(d)
    x.XCloseDisplay(d)


def what_the_program_shows(env, program, log):
    """The titles of the program's visible windows, a picture of the screen and every thread's
    stack beside the log: what a quit that never came was waiting on."""
    found = []
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(program), "--name", "."],
                       env=env, capture_output=True, text=True, timeout=60)
    for window in r.stdout.split():
        name = subprocess.run(["xdotool", "getwindowname", window], env=env, capture_output=True, text=True, timeout=60)
        found.append(name.stdout.strip() or "(untitled)")
    base = os.path.splitext(log)[0]
    subprocess.run(["import", "-window", "root", base + ".png"], env=env, capture_output=True, timeout=120)
    if os.path.exists("/usr/bin/gdb"):
        with open(base + ".stacks", "w") as out:
            subprocess.run(["gdb", "-p", str(program), "-batch", "-ex", "thread apply all bt 30"], stdout=out,
                           stderr=subprocess.STDOUT, timeout=300)
    return "the program's windows: " + (", ".join(found) or "none") + f"\n(the screen and the stacks beside {log})"


def run_script(args, log, env=None, **kw):
    """scripts/run started with its terminal's output going to the file `log` (a pipe nobody
    reads meanwhile could fill and stop the program)."""
    with open(log, "w") as out:
        return subprocess.Popen(["bash", os.path.join(ROOT, "scripts", "run"), *args], cwd=ROOT, env=env or os.environ.copy(),
                                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, **kw)


def read(log):
    with open(log, errors="replace") as f:
        return f.read()


class RunDemo(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = Xvfb()

    @classmethod
    def tearDownClass(cls):
        cls.x.stop()

    def env(self):
        env = os.environ.copy()
        env.update(DISPLAY=self.x.display, SKYLARK_BUILD_DIR=BUILD, SKYLARK_DEMO_PORT_BASE=str(BASE), SKYLARK_DEMO_DIR=DEMO)
        for name in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "SKYLARK_THREAD_FAULTS"):
            env.pop(name, None)
        return env

    def main_window(self, program):
        """The program's main window once shown."""
        return wait_until(lambda: self.find_main_window(program), 300, "the main window never showed")

    def find_main_window(self, program):
        """The program's main window if it shows now: the largest of its windows titled with the
        program's name (Qt gives that title to every untitled window too: a popup or a tooltip
        shown at that moment is one of them). Asked again before each key or close: the window
        is made anew when the reading pane's first web view joins it, and a key sent to the
        window it was before reaches nobody."""
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(program), "--name", "^Skylark$"],
                           env=self.env(), capture_output=True, text=True)
        best, area = None, 0
        for window in r.stdout.split():
            g = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=self.env(),
                               capture_output=True, text=True)
            size = dict(line.split("=", 1) for line in g.stdout.split() if "=" in line)
            a = int(size.get("WIDTH", 0)) * int(size.get("HEIGHT", 0))
            if a > area:
                best, area = int(window), a
        return best

    def demo(self, quit_how):
        # One log per way of quitting, so a failed one is still there after the others ran.
        log = os.path.join(OUTPUT, f"run-demo-{self._testMethodName}.log")
        os.makedirs(os.path.dirname(log), exist_ok=True)
        # A new session, as a terminal's foreground job has its own process group.
        script = run_script(["--demo"], log, env=self.env(), start_new_session=True)
        try:
            def started():
                if script.poll() is not None:
                    return -1
                return children_running(script.pid, PROGRAM)
            program = wait_until(started, 900, "the program never started")
            self.assertNotEqual(program, -1, "scripts/run ended before the program started:\n" + read(log)[-3000:])
            window = self.main_window(program)
            # As a user meets it: the demo's newsletters delivered, their deliverer ended (a stop
            # that depended on it still running would leave the servers up).
            wait_until(lambda: not [p for p in processes_mentioning(DEMO) if "demo-deliver.py" in p], 600,
                       "the newsletters were never delivered")
            try:
                quit_how(script, program, window)
            except AssertionError as e:
                raise AssertionError(f"{e}\n{what_the_program_shows(self.env(), program, log)}") from None
            script.wait(300)
            self.assertFalse(os.path.exists(f"/proc/{program}"), "the program outlived the script")
        finally:
            if script.poll() is None:
                os.killpg(script.pid, signal.SIGKILL)
                script.wait()
                # The servers run in sessions of their own, past the script's end: stopped here, or
                # their ports stay taken for whatever runs next on them.
                subprocess.run(["bash", os.path.join(ROOT, "scripts", "demo-servers"), "stop"], cwd=ROOT, env=self.env(),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        output = read(log)
        self.assertEqual(script.returncode, 0, output[-4000:])
        left = sorted(p for p in listening_ports() if p in PORTS)
        self.assertEqual(left, [], "ports of the demo's base still listened to:\n" + output[-2000:])
        self.assertEqual(processes_mentioning(SERVERS, DEMO), [], "processes of the demo left")
        self.assertTrue(os.path.isfile(os.path.join(DEMO, "Maildir", ".demo")), "the mailbox was not given back")
        self.assertFalse(os.path.exists(os.path.join(DEMO, "lent-to")), "the mailbox is still lent")
        return output

    def test_ctrl_q(self):
        def quit_how(script, program, window):
            # Typed until the program takes it: the menu's shortcut exists once the window is built.
            def ended():
                window = self.find_main_window(program)
                if window:
                    subprocess.run(["xdotool", "windowfocus", "--sync", str(window), "key", "--clearmodifiers", "ctrl+q"],
                                   env=self.env(), capture_output=True, timeout=60)
                try:
                    script.wait(2)
                    return True
                except subprocess.TimeoutExpired:
                    return children_running(script.pid, PROGRAM) is None
            wait_until(ended, 300, "Ctrl+Q never quit the program")
        self.demo(quit_how)

    def test_window_close(self):
        def quit_how(script, program, window):
            def ended():
                window = self.find_main_window(program)
                if window:
                    close_window(self.x.display, window)
                try:
                    script.wait(2)
                    return True
                except subprocess.TimeoutExpired:
                    return children_running(script.pid, PROGRAM) is None
            wait_until(ended, 300, "closing the window never quit the program")
        self.demo(quit_how)

    def test_sigterm_to_the_script(self):
        self.demo(lambda script, program, window: os.kill(script.pid, signal.SIGTERM))

    def test_ctrl_c_in_the_terminal(self):
        # The terminal sends SIGINT to its foreground job's whole group: the script and the program.
        self.demo(lambda script, program, window: os.killpg(script.pid, signal.SIGINT))


class RunBuildsNothingTwice(unittest.TestCase):
    def test_a_second_start_links_nothing(self):
        env = os.environ.copy()
        env["SKYLARK_BUILD_DIR"] = BUILD
        log = os.path.join(OUTPUT, "run-help.log")
        os.makedirs(os.path.dirname(log), exist_ok=True)
        first = run_script(["--help"], log, env=env)
        self.assertEqual(first.wait(1800), 0, read(log)[-3000:])
        before = os.stat(PROGRAM).st_mtime_ns
        second = run_script(["--help"], log, env=env)
        self.assertEqual(second.wait(1800), 0, read(log)[-3000:])
        out = read(log)
        self.assertIn("ninja: no work to do.", out, "the second start built something:\n" + out[-3000:])
        self.assertFalse(re.search(r"Linking|Automatic RCC|qrc_", out), out[-3000:])
        self.assertEqual(os.stat(PROGRAM).st_mtime_ns, before, "the second start replaced the program")


if __name__ == "__main__":
    unittest.main()
