#!/usr/bin/python3
# Installing like a package: cmake --install into a prefix that is then moved, a short practice game
# played by PREFIX/bin/tovi-team from another directory, and the Debian package with its files.
# Usage: test_install.py BUILD_DIR [unittest options]
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "team"))
import launchtest as lt  # noqa: E402

BUILD = None
COMMANDS = ("tovi-team", "tovi-match", "tovi-series", "tovi-view", "tovi-stats", "tovi-weights")


class Install(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="install-test.")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def test_installed_team_plays_from_anywhere(self):
        first = os.path.join(self.tmp, "first")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", first], check=True, stdout=subprocess.DEVNULL)
        # Moved after installing: the commands find everything relative to where they are now.
        prefix = os.path.join(self.tmp, "prefix")
        os.rename(first, prefix)
        for path in ("bin/Tovi", "bin/Tovig", "bin/practice-server", "lib/tovi/network/choice.py",
                     "lib/tovi/formats/rundir.py", "lib/tovi/launch/cli.py", "lib/tovi/view/template.html"):
            self.assertTrue(os.path.isfile(os.path.join(prefix, path)), path)
        elsewhere = os.path.join(self.tmp, "elsewhere")
        os.mkdir(elsewhere)
        env = {k: v for k, v in os.environ.items() if k not in ("TOVI_TEAM", "PYTHONPATH", "PYTHONDONTWRITEBYTECODE")}
        env["PATH"] = "/usr/bin:/bin"
        # Each command from its link in bin/, its packages found beside its real file.
        for command in COMMANDS:
            done = subprocess.run([os.path.join(prefix, "bin", command), "--help"], cwd=elsewhere, env=env,
                                  capture_output=True, text=True, errors="replace", timeout=60)
            self.assertEqual(done.returncode, 0, command + ": " + done.stderr)
            self.assertIn(command, done.stdout)
        game = subprocess.run([os.path.join(prefix, "bin", "tovi-team"), "--practice", "--speed", "10",
                               "--players", "1", "--start-cycle", "5800", "--port", str(lt.free_port())],
                              cwd=elsewhere, env=env, capture_output=True, text=True, errors="replace", timeout=120)
        self.assertEqual(game.returncode, 0, game.stdout + game.stderr)
        self.assertIn(f"programs from: {prefix}/bin", game.stdout)
        run = os.path.realpath(os.path.join(elsewhere, "runs", "latest"))
        self.assertEqual(os.path.dirname(run), os.path.join(elsewhere, "runs"))
        s = lt.summary(run)
        self.assertTrue(s["complete"], s)
        self.assertEqual([a["status"] for a in s["teams"][0]["agents"]], [0, 0])
        self.assertTrue(os.path.isfile(os.path.join(run, "game.html")), "the installed viewer made no page")
        self.assertIsNone(lt.weights_whole(run))
        # Nothing written under the prefix at run time, which removing the package would leave behind.
        self.assertEqual([r for r, _, _ in os.walk(prefix) if os.path.basename(r) == "__pycache__"], [])

    def test_debian_package(self):
        out = subprocess.run(["cpack", "-G", "DEB", "-B", self.tmp, "--config", os.path.join(BUILD, "CPackConfig.cmake")],
                             capture_output=True, text=True)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        (deb,) = [f for f in os.listdir(self.tmp) if f.endswith(".deb")]
        deb = os.path.join(self.tmp, deb)
        files = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True, check=True).stdout
        print(files)
        links = dict(line.split()[-3::2] for line in files.splitlines() if " -> " in line)
        names = {line.split()[-1] for line in files.splitlines() if " -> " not in line}
        for path in ("./usr/bin/Tovi", "./usr/bin/Tovig", "./usr/bin/practice-server", "./usr/lib/tovi/formats/weights.py",
                     "./usr/lib/tovi/series/report.py", "./usr/share/doc/tovi/README.md"):
            self.assertIn(path, names)
        for command in COMMANDS:
            self.assertEqual(links.get(f"./usr/bin/{command}"), f"../lib/tovi/{command}", command)
            self.assertIn(f"./usr/lib/tovi/{command}", names)
        self.assertFalse([n for n in names if "__pycache__" in n])
        depends = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], capture_output=True, text=True, check=True).stdout
        for package in ("python3", "python3-matplotlib", "libc6", "zlib1g"):
            self.assertRegex(depends, rf"(^|, ){package}( |,|$)")


if __name__ == "__main__":
    if len(sys.argv) < 2 or not os.path.isdir(sys.argv[1]):
        sys.exit(f"usage: {sys.argv[0]} BUILD_DIR [unittest options]")
    BUILD = os.path.realpath(sys.argv.pop(1))
    unittest.main(verbosity=2)
