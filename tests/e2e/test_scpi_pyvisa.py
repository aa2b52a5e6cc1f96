#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""quorax-server and the window's Remote server driven as a bench script drives an
instrument: Debian's PyVISA with its pure-Python back-end opens the TCPIP SOCKET resource, and
the bytes that reach the capture port are read back as the chip would see them.
    test_scpi_pyvisa.py QUORAX-SERVER QUORAX"""

import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import pyvisa

SERVER = sys.argv.pop(1) if len(sys.argv) > 1 else "quorax-server"
WINDOW = sys.argv.pop(1) if len(sys.argv) > 1 else "quorax"
if "/" in WINDOW:  # the window starts in a folder of its own
    WINDOW = os.path.abspath(WINDOW)

SETTINGS = """[QUORAX]
Status=0x379d
NCounter=1000
ACounter=45
RCounter=2500
[Prescaler]
Type=QD5501
Ratio=64
[Interface]
Port=0x378
D0=Data
D1=Clock
D2=Enable
D3=Low
D4=Low
D5=Low
D6=Low
D7=Low
[Plan]
Reference=10M
Spacing=25k
"""

# A simulated chip wired as the Interface, with its lock-detect output on Ack and a lock
# time long enough that a second client is seen served while the first waits.
LOCK_TIME_MS = 3000
SIMULATED_CHIP = """[Adapter]
Kind=Simulator
[Simulator]
Data=D0
Clock=D1
Enable=D2
Ratio=D3
ZRatio=D4
LockDetect=Ack
Type=QD5501
Reference=10 MHz
VcoMin=500 MHz
VcoMax=2.5 GHz
LockTime=%d
[Lock]
Parallel=Ack
Active=High
""" % LOCK_TIME_MS


def frame_bits(line):
    """The bits a chip latches from one capture line ("0x0378: 04 06 ..."): on each rising
    clock edge (D1) while enable (D2) is low, the data line (D0)."""
    head, _, hexes = line.partition(": ")
    assert head == "0x0378", line
    samples = [int(h, 16) for h in hexes.split()]
    bits, clock = "", 0
    for s in samples:
        now = (s >> 1) & 1
        if now and not clock and not (s >> 2) & 1:
            bits += str(s & 1)
        clock = now
    return bits


def binary(value, width):
    return format(value, "0%db" % width)


class Server:
    """quorax-server on a free loopback port, with a capture file."""

    def __init__(self, *args, settings=SETTINGS):
        self.dir = tempfile.TemporaryDirectory()
        self.settings = os.path.join(self.dir.name, "bench.ini")
        with open(self.settings, "w") as f:
            f.write(settings)
        self.capture = os.path.join(self.dir.name, "port.txt")
        env = dict(os.environ, QUORAX_PORT_CAPTURE=self.capture)
        self.process = subprocess.Popen(
            [SERVER, "--listen", "127.0.0.1:0", *args, self.settings],
            stderr=subprocess.PIPE, text=True, env=env)
        self.log = []
        self.port = None
        while self.port is None:
            line = self.process.stderr.readline()
            if not line:
                raise RuntimeError("quorax-server ended: " + "".join(self.log))
            self.log.append(line)
            m = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
            if m:
                self.port = int(m.group(1))

    def resource(self, rm):
        r = rm.open_resource("TCPIP0::127.0.0.1::%d::SOCKET" % self.port,
                             read_termination="\n", write_termination="\n", timeout=5000)
        return r

    def captured(self):
        if not os.path.exists(self.capture):
            return []
        with open(self.capture) as f:
            return [frame_bits(l.rstrip("\n")) for l in f if l.strip()]

    def wait_for_log(self, part):
        """Reads the server's log until a line holds part (the log is line-buffered)."""
        while not any(part in l for l in self.log):
            line = self.process.stderr.readline()
            if not line:
                return False
            self.log.append(line)
        return True

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        rest = self.process.communicate(timeout=10)[1]
        self.log.append(rest)
        self.dir.cleanup()
        return self.process.returncode


class Window(Server):
    """The real program with [Remote] on, offscreen, on a port that was free a moment ago."""

    def __init__(self, settings=SETTINGS):
        self.dir = tempfile.TemporaryDirectory()
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        self.port = probe.getsockname()[1]
        probe.close()
        self.settings = os.path.join(self.dir.name, "bench.ini")
        with open(self.settings, "w") as f:
            f.write(settings + "[Remote]\nEnabled=1\nListen=127.0.0.1:%d\n" % self.port)
        self.capture = os.path.join(self.dir.name, "port.txt")
        runtime = os.path.join(self.dir.name, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, QUORAX_PORT_CAPTURE=self.capture, QT_QPA_PLATFORM="offscreen",
                   XDG_RUNTIME_DIR=runtime, HOME=self.dir.name)
        self.process = subprocess.Popen([WINDOW, self.settings], stderr=subprocess.PIPE,
                                        text=True, env=env, cwd=self.dir.name)
        self.log = []
        deadline = time.monotonic() + 30
        while True:  # the window listens once it has loaded its file
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("quorax did not serve: " + self.process.stderr.read())
                time.sleep(0.05)


class TestScpiWithPyvisa(unittest.TestCase):
    def setUp(self):
        self.rm = pyvisa.ResourceManager("@py")

    def tearDown(self):
        self.rm.close()

    def test_bench_script(self):
        self.bench_script(Server())
        self.assertTrue(any("connected" in l for l in self.last_log), self.last_log)

    def test_bench_script_against_the_window(self):
        self.bench_script(Window())

    def bench_script(self, s):
        try:
            inst = s.resource(self.rm)
            self.assertEqual(inst.query("*IDN?").split(",")[:3],
                             ["QUORAX", "QUORAX Control Program", "0"])
            inst.write("FREQ 915.025 MHz")
            self.assertEqual(inst.query("*OPC?"), "1")
            self.assertEqual(inst.query("SYST:ERR?"), '0,"No error"')
            # 10 MHz / 400 = 25 kHz; 915.025 MHz = (64 x 571 + 57) x 25 kHz: N then R.
            self.assertEqual(s.captured(), [binary(57, 7) + binary(571, 14) + "10",
                                            binary(400, 16) + "11"])
            self.assertEqual(inst.query("FREQ?"), "915025000")
            self.assertEqual(inst.query("PLL:R?;N?;A?"), "400;571;57")

            inst.write("FREQUENCY:BOGUS 1")
            inst.write("PLL:R 70000")
            self.assertEqual(inst.query("SYST:ERR:COUN?"), "2")
            self.assertEqual(inst.query("SYST:ERR?"), '-113,"Undefined header;FREQUENCY:BOGUS"')
            self.assertEqual(inst.query("SYST:ERR?"),
                             '-222,"Data out of range;70000 is outside 0 to 65535"')
            self.assertEqual(inst.query("SYST:ERR?"), '0,"No error"')
            self.assertEqual(len(s.captured()), 2)  # nothing refused reached the port

            self.assertEqual(inst.query("PLL:PLAN? 915.05 MHZ"), "400,571,58,64,915050000,0")
            self.assertEqual(len(s.captured()), 2)
            inst.close()
        finally:
            self.assertEqual(s.stop(), 0)
        self.last_log = s.log

    def test_eight_clients_and_one_more(self):
        s = Server()
        try:
            clients = [s.resource(self.rm) for _ in range(8)]
            for c in clients:
                self.assertEqual(c.query("*OPC?"), "1")
            ninth = socket.create_connection(("127.0.0.1", s.port), timeout=5)
            self.assertEqual(ninth.recv(100), b"")  # closed by the server, unserved
            ninth.close()
            self.assertTrue(s.wait_for_log("8 clients are connected already"))
            self.assertEqual(clients[0].query("*IDN?").split(",")[0], "QUORAX")
            for c in clients:
                c.close()
        finally:
            self.assertEqual(s.stop(), 0)

    def test_peers_outside_the_allow_list_are_refused(self):
        s = Server("--allow", "127.0.0.2")
        try:
            peer = socket.create_connection(("127.0.0.1", s.port), timeout=5)
            peer.sendall(b"*IDN?\n")
            try:
                answer = peer.recv(100)
            except ConnectionResetError:  # closed with the query unread
                answer = b""
            self.assertEqual(answer, b"")
            peer.close()
            self.assertTrue(s.wait_for_log("not inside the allowed address ranges"))
            self.assertEqual(s.captured(), [])
        finally:
            self.assertEqual(s.stop(), 0)

    def test_hundred_step_sweep(self):
        """A 100-step sweep run by INITiate, decoded step by step against the plan: with a
        10 MHz reference and 25 kHz channels R is 400 and M = f / 25 kHz = 64 N + A."""
        s = Server()
        try:
            inst = s.resource(self.rm)
            inst.timeout = 30000
            inst.write("FREQ:MODE SWE;STAR 915 MHz;STOP 917.475 MHz;STEP 25 kHz;"
                       ":SWE:DWEL 2 MS")
            self.assertEqual(inst.query("INIT;*OPC?"), "1")
            self.assertEqual(inst.query("SYST:ERR?"), '0,"No error"')
            expected = []
            for k in range(100):
                m = (915000000 + 25000 * k) // 25000
                expected.append(binary(m % 64, 7) + binary(m // 64, 14) + "10")
                if k == 0:
                    expected.append(binary(400, 16) + "11")  # R only when it changes
            self.assertEqual(s.captured(), expected)
            inst.close()
        finally:
            self.assertEqual(s.stop(), 0)

    def test_lock_wait(self):
        self.lock_wait(Server(settings=self.chip_settings()))

    def test_lock_wait_against_the_window(self):
        self.lock_wait(Window(settings=self.chip_settings()))

    @staticmethod
    def chip_settings():
        return (SETTINGS.replace("D3=Low\nD4=Low", "D3=Ratio\nD4=ZRatio") + SIMULATED_CHIP)

    def lock_wait(self, s):
        """PLL:LOCK:WAIT? holds only the client that asks: another client is answered while
        the chip settles, the waiter gets 1 once it has locked, and 0 at its timeout."""
        try:
            waiter = s.resource(self.rm)
            other = s.resource(self.rm)
            waiter.timeout = 20000
            self.assertEqual(waiter.query("PLL:LOCK?"), "0")  # no register loaded yet
            # Send All loads every register; the frequency then sets N and R, and the chip
            # locks its lock time after that.
            waiter.write("PLL:SEND;:FREQ 915.025 MHZ;:PLL:LOCK:WAIT? 20 S;:PLL:N?")
            self.assertEqual(other.query("PLL:LOCK?"), "0")  # still settling, and served
            self.assertEqual(other.query("*IDN?").split(",")[0], "QUORAX")
            self.assertEqual(waiter.read(), "1;571")
            self.assertEqual(other.query("PLL:LOCK?"), "1")
            # A new N makes the chip lock again: a short wait ends unlocked.
            self.assertEqual(waiter.query("PLL:N 572;:PLL:LOCK:WAIT? 50 MS"), "0")
            self.assertEqual(waiter.query("SYST:ERR?"), '0,"No error"')
            waiter.close()
            other.close()
        finally:
            self.assertEqual(s.stop(), 0)

    def test_settings_files_stay_in_the_folder(self):
        s = Server()
        try:
            inst = s.resource(self.rm)
            inst.write("PLL:R 1234;:MMEM:STOR:STAT 'saved.ini'")
            self.assertEqual(inst.query("SYST:ERR?"), '0,"No error"')
            self.assertTrue(os.path.exists(os.path.join(s.dir.name, "saved.ini")))
            inst.write("MMEM:LOAD:STAT '../bench.ini'")
            self.assertTrue(inst.query("SYST:ERR?").startswith('-257,"File name error;'))
            catalog = inst.query("MMEM:CAT?")
            self.assertIn('"bench.ini,,', catalog)
            self.assertIn('"saved.ini,,', catalog)
            inst.close()
        finally:
            self.assertEqual(s.stop(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
