#!/usr/bin/python3
"""tovi-series on real engines with stand-in games: GNU parallel over two ssh "hosts" (sshd daemons of
the test's own on the loopback interface, key only; the second in mount and host-name namespaces of its
own, so it shares no file system with this one), and a one-node Slurm cluster (munged, slurmctld and
slurmd on loopback ports). Every daemon is ended by its process id, also when a test fails."""
import csv
import os
import random
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SERIES = os.path.join(ROOT, "tovi-series")
STANDIN = os.path.join(HERE, "stand-in")
SSHD = "/usr/sbin/sshd"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def text(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def wait_for(what, test, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if test():
            return
        time.sleep(0.2)
    raise AssertionError(f"{what}: not within {seconds} s")


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), 1).close()
        return True
    except OSError:
        return False


class Daemons:
    """Processes started by a test, ended by their ids in reverse order."""

    def __init__(self):
        self.procs = []  # Popen, or the id of a daemon that is not our child

    def start(self, cmd, log):
        with open(log, "w") as out:
            p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        self.procs.append(p)
        return p

    def adopt(self, pid):
        self.procs.append(pid)

    def stop(self):
        for p in reversed(self.procs):
            pid = p if isinstance(p, int) else p.pid
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                continue
            if isinstance(p, int):
                gone = lambda: not os.path.exists(f"/proc/{pid}")  # noqa: E731
            else:
                gone = lambda: p.poll() is not None  # noqa: E731
            deadline = time.monotonic() + 10
            while not gone() and time.monotonic() < deadline:
                time.sleep(0.1)
            if not gone():
                os.kill(pid, signal.SIGKILL)
                if not isinstance(p, int):
                    p.wait()
        self.procs = []


def why_no_ssh():
    for tool in (SSHD, "/usr/bin/ssh", "/usr/bin/ssh-keygen", "/usr/bin/parallel", "/usr/bin/rsync",
                 "/usr/bin/unshare"):
        if not os.access(tool, os.X_OK):
            return f"{tool} is not installed (scripts/bootstrap installs the packages of the cluster tests)"
    if os.geteuid() != 0:
        return "a second host without this file system needs root (mount namespace)"
    return None


@unittest.skipIf(why_no_ssh(), why_no_ssh())
class OverSsh(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.daemons = Daemons()
        try:
            cls._start()
        except BaseException:
            cls.daemons.stop()
            raise

    @classmethod
    def _start(cls):
        cls.work = tempfile.mkdtemp(prefix="cluster-ssh.")
        cls.out_parent = tempfile.mkdtemp(prefix="cluster-out.")  # the second host has its own
        w = cls.work
        for key in ("host", "client"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(w, key)], check=True)
        shutil.copy(os.path.join(w, "client.pub"), os.path.join(w, "authorized_keys"))
        os.makedirs("/run/sshd", exist_ok=True)
        cls.ports = {}
        client = ["Host a b", "  HostName 127.0.0.1", "  User root", f"  IdentityFile {w}/client",
                  "  IdentitiesOnly yes", "  StrictHostKeyChecking no", "  UserKnownHostsFile /dev/null",
                  "  LogLevel ERROR", "  BatchMode yes"]
        for name in ("a", "b"):
            port = free_port()
            cls.ports[name] = port
            with open(os.path.join(w, f"sshd-{name}.conf"), "w") as f:
                f.write(f"Port {port}\nListenAddress 127.0.0.1\nHostKey {w}/host\nPasswordAuthentication no\n"
                        f"KbdInteractiveAuthentication no\nUsePAM no\nPubkeyAuthentication yes\n"
                        f"PermitRootLogin prohibit-password\nAuthorizedKeysFile {w}/authorized_keys\n"
                        f"StrictModes no\nPidFile {w}/sshd-{name}.pid\nAcceptEnv STANDIN_GAME_S\n")
            client += [f"Host {name}", f"  Port {port}"]
            sshd = [SSHD, "-D", "-f", f"{w}/sshd-{name}.conf", "-E", f"{w}/sshd-{name}.log"]
            if name == "b":
                # Empty file systems over the checkout and the output: host b gets what it needs staged.
                sshd = ["unshare", "-mu", "--propagation", "private", "sh", "-c",
                        f"mount -t tmpfs tovi-b '{ROOT}' && mount -t tmpfs tovi-b '{cls.out_parent}' && "
                        f"hostname tovi-b && exec " + " ".join(sshd)]
            cls.daemons.start(sshd, os.path.join(w, f"sshd-{name}.out"))
        with open(os.path.join(w, "ssh.conf"), "w") as f:
            f.write("\n".join(client) + "\n")
        with open(os.path.join(w, "slow-ssh.conf"), "w") as f:  # games of some seconds on the hosts
            f.write("\n".join(client + ["Host *", "  SetEnv STANDIN_GAME_S=5"]) + "\n")
        for name, lines in (("hosts", "2/a\n2/b\n"), ("b-only", "2/b\n"), ("b-one", "1/b\n")):
            with open(os.path.join(w, name), "w") as f:
                f.write(lines)
        for name, port in cls.ports.items():
            wait_for(f"sshd {name} on port {port}", lambda: listening(port), 20)

    @classmethod
    def tearDownClass(cls):
        cls.daemons.stop()
        shutil.rmtree(cls.work, ignore_errors=True)
        shutil.rmtree(cls.out_parent, ignore_errors=True)

    def command(self, *args, hosts="hosts", ssh="ssh.conf"):
        return [SERIES, "--sshloginfile", os.path.join(self.work, hosts), "--ssh", f"ssh -F {self.work}/{ssh}",
                "--players", "1", "--bin", STANDIN, "--server-arg", "--no-logs", "--port-base",
                str(random.randrange(20000, 30000, 10))] + list(args)

    def run_series(self, *args, hosts="hosts"):
        return subprocess.run(self.command("--quiet", *args, hosts=hosts), capture_output=True, text=True,
                              timeout=240, env=self.env)

    @property
    def env(self):
        return dict(os.environ, PARALLEL_HOME=os.path.join(self.work, "parallel"))

    def on_b(self, shell):
        return subprocess.run(["ssh", "-F", f"{self.work}/ssh.conf", "b", shell], capture_output=True, text=True,
                              timeout=30).stdout

    def test_what_comes_back_never_replaces_more_games_or_another_series(self):
        out = os.path.join(self.out_parent, "guard")
        p = self.run_series("--jobs", "2", "--games", "1", "--return", "--dir", out, hosts="b-only")
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        # Here job-1 goes on by a game, and job-2 is made again from other weights.
        local = ["--quiet", "--players", "1", "--bin", STANDIN, "--server-arg", "--no-logs", "--parallel", "1",
                 "--baseline", "0", "--port-base", str(random.randrange(20000, 30000, 10))]
        subprocess.run([SERIES, *local, "--games", "2", "--dir", os.path.join(out, "job-1")], check=True,
                       capture_output=True)
        weights = os.path.join(out, "job-1", "learn-1", "games", "002")
        shutil.rmtree(os.path.join(out, "job-2"))
        subprocess.run([SERIES, *local, "--games", "1", "--weights", weights, "--dir", os.path.join(out, "job-2")],
                       check=True, capture_output=True)
        before = {j: rows(os.path.join(out, j, "results.csv")) for j in ("job-1", "job-2")}
        p = self.run_series("--jobs", "2", "--games", "1", "--return", "--dir", out, hosts="b-only")
        self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
        back = os.path.join(out, ".returned")
        self.assertIn(f"{back}/job-1 has fewer complete games than {out}/job-1 (learn-1: 1, here 2)", p.stderr)
        self.assertIn(f"{back}/job-2 is another series than {out}/job-2", p.stderr)
        for j in ("job-1", "job-2"):
            self.assertEqual(rows(os.path.join(out, j, "results.csv")), before[j])
            self.assertTrue(os.path.isdir(os.path.join(back, j)), "the returned copy is kept")

    def test_a_dropped_session_ends_the_game_in_order_and_the_job_goes_on(self):
        out = os.path.join(self.out_parent, "drop")
        p = subprocess.Popen(self.command("--jobs", "1", "--games", "2", "--return", "--dir", out, hosts="b-one",
                                          ssh="slow-ssh.conf"), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             text=True, env=self.env)
        try:
            seen = ""
            while "game 1/2 on port" not in seen:
                line = p.stdout.readline()
                self.assertTrue(line, seen)
                seen += line
            time.sleep(1)
            client = subprocess.run(["pgrep", "-f", f"^ssh -F {self.work}/slow-ssh.conf b -- exec perl"],
                                    capture_output=True, text=True).stdout.split()
            self.assertEqual(len(client), 1, client)
            os.kill(int(client[0]), signal.SIGKILL)
            p.communicate(timeout=60)
        finally:
            p.kill()
        self.assertNotEqual(p.returncode, 0)
        game = os.path.join(out, "job-1", "learn-1", "games", "001")
        wait_for("the game on b ended", lambda: "summary" in self.on_b(f"ls {game}"), 60)
        self.assertIn("the process that started the launcher has ended", self.on_b(f"cat {game}/launcher.out"))
        p = self.run_series("--jobs", "1", "--games", "2", "--return", "--dir", out, hosts="b-one")
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        r = rows(os.path.join(out, "results.csv"))
        self.assertEqual([(x["game"], x["status"], x["host"]) for x in r],
                         [("1", "cut", ""), ("1", "complete", "tovi-b"), ("2", "complete", "tovi-b")])
        self.assertEqual(r[2]["own_weights_before"], r[1]["own_weights_after"])

    def test_jobs_on_two_hosts_come_back_gathered_and_go_on(self):
        out = os.path.join(self.out_parent, "out")
        p = self.run_series("--jobs", "4", "--games", "2", "--return", "--dir", out)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        r = rows(os.path.join(out, "results.csv"))
        self.assertEqual(sorted((x["series"], x["game"], x["status"]) for x in r),
                         [(f"job-{k}/learn-1", g, "complete") for k in range(1, 5) for g in ("1", "2")])
        self.assertEqual({x["host"] for x in r}, {socket.gethostname(), "tovi-b"})
        for k in range(1, 5):
            one, two = [x for x in r if x["series"] == f"job-{k}/learn-1"]
            self.assertEqual(two["own_weights_before"], one["own_weights_after"])
        self.assertIn("job-4", text(os.path.join(out, "jobs.log")))
        # The lines of each job carry its name.
        self.assertIn("job-3\t", p.stdout)
        # The same command with more games: each job goes on from its last complete game; then the
        # copies on b are removed, those here kept.
        on_b = set(self.on_b(f"ls {out}").split())
        self.assertTrue({"job-1", "job-2", "job-3", "job-4"} & on_b, on_b)
        p = self.run_series("--jobs", "4", "--games", "3", "--return", "--cleanup", "--dir", out)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        r = rows(os.path.join(out, "results.csv"))
        for k in range(1, 5):
            mine = [x for x in r if x["series"] == f"job-{k}/learn-1" and x["status"] == "complete"]
            self.assertEqual([x["game"] for x in mine], ["1", "2", "3"])
            self.assertEqual(mine[2]["own_weights_before"], mine[1]["own_weights_after"])
        self.assertFalse({"job-1", "job-2", "job-3", "job-4"} & set(self.on_b(f"ls -A {out} {out}/.returned").split()))


def why_no_slurm():
    for tool in ("/usr/sbin/munged", "/usr/sbin/slurmctld", "/usr/sbin/slurmd", "/usr/bin/sbatch"):
        if not os.access(tool, os.X_OK):
            return f"{tool} is not installed (scripts/bootstrap installs the packages of the cluster tests)"
    if os.geteuid() != 0:
        return "slurmd runs its tasks as their users only as root"
    return None


@unittest.skipIf(why_no_slurm(), why_no_slurm())
class OnSlurm(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.daemons = Daemons()
        try:
            cls._start()
        except BaseException:
            cls.daemons.stop()
            raise

    @classmethod
    def _start(cls):
        cls.work = w = tempfile.mkdtemp(prefix="cluster-slurm.")
        for d in ("spool", "state", "munge"):
            os.mkdir(os.path.join(w, d))
        key = os.path.join(w, "munge.key")
        with open(key, "wb") as f:
            f.write(os.urandom(1024))
        os.chmod(key, 0o400)
        cls.daemons.start(["/usr/sbin/munged", "--foreground", f"--socket={w}/munge/sock", f"--key-file={key}",
                           f"--pid-file={w}/munge.pid", f"--seed-file={w}/munge.seed", f"--log-file={w}/munge.log",
                           "--force"], os.path.join(w, "munged.out"))
        wait_for("munged's socket", lambda: os.path.exists(f"{w}/munge/sock"), 20)
        name = socket.gethostname().split(".")[0]
        ctld, slurmd, srun = free_port(), free_port(), free_port()
        cls.conf = os.path.join(w, "slurm.conf")
        with open(cls.conf, "w") as f:
            f.write(f"""ClusterName=tovi
SlurmctldHost={name}(127.0.0.1)
SlurmctldPort={ctld}
SlurmdPort={slurmd}
SrunPortRange={srun}-{srun}
AuthType=auth/munge
AuthInfo=socket={w}/munge/sock
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation={w}/state
SlurmdSpoolDir={w}/spool
SlurmctldPidFile={w}/slurmctld.pid
SlurmdPidFile={w}/slurmd.pid
SlurmctldLogFile={w}/slurmctld.log
SlurmdLogFile={w}/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
ReturnToService=2
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
NodeName={name} NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN
PartitionName=tovi Nodes={name} Default=YES MaxTime=INFINITE State=UP
""")
        cls.env = dict(os.environ, SLURM_CONF=cls.conf)
        cls.daemons.start(["/usr/sbin/slurmctld", "-D", "-f", cls.conf], os.path.join(w, "slurmctld.out"))
        cls.daemons.start(["/usr/sbin/slurmd", "-D", "-f", cls.conf], os.path.join(w, "slurmd.out"))
        wait_for("the node idle", lambda: "idle" in subprocess.run(
            ["sinfo", "-h", "-o", "%t"], capture_output=True, text=True, env=cls.env).stdout, 60)

    @classmethod
    def tearDownClass(cls):
        # The jobs end first: a job step whose slurmd is gone would wait for it for ever.
        try:
            subprocess.run(["scancel", "--user", str(os.getuid())], env=cls.env, capture_output=True, timeout=30)
            wait_for("the queue empty", lambda: not subprocess.run(
                ["squeue", "-h"], capture_output=True, text=True, env=cls.env, timeout=30).stdout.strip(), 60)
        finally:
            cls.daemons.stop()
            for pid in cls.steps():
                os.kill(pid, signal.SIGKILL)
            shutil.rmtree(cls.work, ignore_errors=True)

    @classmethod
    def steps(cls):
        """The job steps (slurmstepd) of this cluster still running."""
        mine = f"SLURM_CONF={cls.conf}".encode()
        out = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/comm", "rb") as f:
                    if f.read().strip() != b"slurmstepd":
                        continue
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if mine in f.read().split(b"\0"):
                        out.append(int(pid))
            except OSError:
                continue
        return out

    def slurm(self, *cmd):
        return subprocess.run(cmd, capture_output=True, text=True, env=self.env, timeout=30)

    def test_array_gathered_and_a_requeued_task_goes_on(self):
        out = os.path.join(self.work, "out")
        p = subprocess.run([SERIES, "--slurm", "--jobs", "2", "--games", "2", "--quiet", "--players", "1", "--bin",
                            STANDIN, "--server-arg", "--no-logs", "--port-base", str(random.randrange(20000, 30000, 10)),
                            "--slurm-args", "--partition=tovi", "--dir", out], capture_output=True, text=True,
                           timeout=60, env=dict(self.env, STANDIN_GAME_S="5"))
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        array = p.stdout.split("array job ")[1].split()[0]
        # Task 1 requeued in the middle of its second game, and let start again at once.
        second = os.path.join(out, "job-1", "learn-1", "games", "002")
        wait_for("task 1's second game", lambda: os.path.isdir(second), 60)
        time.sleep(1)
        self.assertEqual(self.slurm("scontrol", "requeue", f"{array}_1").returncode, 0)
        wait_for("task 1 pending again", lambda: "PENDING" in self.slurm(
            "scontrol", "show", "job", f"{array}_1").stdout, 60)
        self.slurm("scontrol", "update", f"JobId={array}_1", "StartTime=now")
        gathered = os.path.join(out, "slurm", "gather.out")
        wait_for("the gather job", lambda: "gathered" in text(gathered),
                 120)
        self.assertIn("2 series gathered", text(gathered))
        r = rows(os.path.join(out, "results.csv"))
        one = [(x["game"], x["status"]) for x in r if x["series"] == "job-1/learn-1"]
        self.assertEqual(one, [("1", "complete"), ("2", "cut"), ("2", "complete")])
        done = [x for x in r if x["series"] == "job-1/learn-1" and x["status"] == "complete"]
        self.assertEqual(done[1]["own_weights_before"], done[0]["own_weights_after"])
        self.assertEqual([(x["game"], x["status"]) for x in r if x["series"] == "job-2/learn-1"],
                         [("1", "complete"), ("2", "complete")])
        # The task's output keeps the lines of its first run.
        log = text(os.path.join(out, "slurm", "job-1.out"))
        self.assertIn("stopped by SIGTERM", log)
        self.assertIn("learn-1: game 2/2: ", log.split("stopped by SIGTERM")[1])


if __name__ == "__main__":
    unittest.main(verbosity=2)
