"""Series as jobs on several machines: GNU parallel over ssh (--sshloginfile) or a Slurm job array
(--slurm). Each job plays one run of tovi-series in OUT/job-K; the jobs' rows end gathered in
OUT/results.csv and one report, as a local run's."""
import os
import shlex
import shutil
import subprocess
import sys

from launch.cli import Usage, find_bin

from . import gather
from .results import SeriesError, read_meta, read_rows
from .runner import ME

# The options of the engines, with whether each takes a value: the jobs' own command lacks them.
ENGINE_OPTIONS = {"--sshloginfile": True, "--jobs": True, "--ssh": True, "--slurm": False, "--slurm-args": True,
                  "--dry-run": False, "--return": False, "--cleanup": False, "--dir": True, "--port-block": True,
                  "--bin": True, "--weights": True}
RETURNED = ".returned"  # where the copies that come back by --return wait to be checked


def job_argv(argv, opts, weights):
    """The command line of one job: argv without the engines' options and --dir, its paths absolute."""
    out, i = [], 0
    while i < len(argv):
        name = argv[i].split("=", 1)[0]
        if name in ENGINE_OPTIONS:
            i += 2 if ENGINE_OPTIONS[name] and "=" not in argv[i] else 1
            continue
        out.append(argv[i])
        i += 1
    if opts.get("bin"):
        out += ["--bin", opts["bin"]]
    if weights:
        out += ["--weights", os.path.abspath(weights)]
    return out


def staged(root, opts, weights):
    """The files a host needs, at the same paths as here: the commands, tools/ and the programs."""
    try:
        bindir = find_bin({"practice": opts["practice"], "bin": opts.get("bin")}, root)
    except Usage as e:
        raise SeriesError(str(e)) from None
    files = [os.path.join(root, n) for n in ("tovi-series", "tovi-team", "tovi-match", "tools")]
    programs = [os.path.join(bindir, p) for p in ("Tovi", "Tovig", "practice-server")]
    return ([f for f in files + programs if os.path.exists(f)]
            + ([os.path.join(os.path.abspath(weights), n) for n in ("KickNeural1", "KickNeural2")] if weights else []))


def chains(d):
    """{series: (its start weights, the weights kept after each complete game)} of a job's directory."""
    out = {}
    for name in read_meta(d, "group")["members"]:
        m = os.path.join(d, name)
        kept = [r["own_weights_after"] for r in read_rows(os.path.join(m, "results.csv")) if r["status"] == "complete"]
        out[name] = (read_meta(m, "series").get("start_weights"), kept)
    return out


def take_returned(top, job):
    """Puts the copy of a job's directory that came back in place of the one here, where it goes on
    from it. Returns (True when the directory here is now what came back, why it was refused or None);
    on a refusal both directories are named and kept."""
    back, here = os.path.join(top, RETURNED, job), os.path.join(top, job)
    if not os.path.isdir(back):
        return False, None
    try:
        theirs = chains(back)
    except SeriesError as e:
        return False, f"{back} came back unreadable ({e}); {here} kept"
    if os.path.isdir(here):
        try:
            mine = chains(here)
        except SeriesError:
            mine = None  # a directory here that is no series yet: the returned one is more
        if mine == theirs:
            shutil.rmtree(back)
            return True, None
        for name, (start, kept) in (mine or {}).items():
            other = theirs.get(name)
            common = min(len(kept), len(other[1])) if other else 0
            if other is None or other[0] != start or other[1][:common] != kept[:common]:
                return False, (f"{back} is another series than {here} ({name}: another chain of weights): "
                               f"kept {here}; the returned copy stays in {back}")
            if len(other[1]) < len(kept):
                return False, (f"{back} has fewer complete games than {here} ({name}: {len(other[1])}, here "
                               f"{len(kept)}): kept {here}; the returned copy stays in {back}")
        shutil.rmtree(here)
    os.replace(back, here)
    return True, None


def _hosts(loginfile):
    """The logins of an sshloginfile (K/LOGIN or LOGIN, ':' for this machine)."""
    out = []
    with open(loginfile) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                out.append(line.split("/", 1)[1] if "/" in line.split()[0] else line)
    return out


def run_ssh(args, argv, opts, root, say):
    top = os.path.abspath(args.dir or "out")
    jobs = [f"job-{k}" for k in range(1, args.jobs + 1)]
    if not os.path.isfile(args.sshloginfile):
        raise SeriesError(f"--sshloginfile: {args.sshloginfile} is not a file")
    for tool in ("parallel", "rsync"):
        if not shutil.which(tool):
            raise SeriesError(f"--sshloginfile needs GNU parallel and rsync: {tool} is not installed "
                              f"(scripts/bootstrap --ssh installs them)")
    gather.write_manifest(top, "ssh", jobs, opts, argv)
    mark = os.path.join(top, ".here")  # a host that sees this file shares the file system
    open(mark, "w").close()
    each = [os.path.join(root, "tovi-series")] + job_argv(argv, opts, args.weights) + [
        "--port-block", "{%}", "--dir", os.path.join(top, "{}"), "--copy-to", os.path.join(top, RETURNED, "{}")]
    cmd = ["parallel", "--will-cite", "--sshloginfile", args.sshloginfile, "--workdir", root, "--tag",
           "--line-buffer", "--joblog", os.path.join(top, "jobs.log")]
    if args.ssh:
        cmd += ["--ssh", args.ssh]
    for f in staged(root, opts, args.weights):
        cmd += ["--basefile", f]
    if args.return_:
        cmd += ["--return", os.path.join(top, RETURNED, "{}")]
    say(f"{len(jobs)} jobs on the hosts of {args.sshloginfile}; job log: {os.path.join(top, 'jobs.log')}", True)
    status = subprocess.run(cmd + each + [":::"] + jobs).returncode
    taken, refused = [], []
    for job in jobs:
        ok, why = take_returned(top, job)
        if ok:
            taken.append(job)
        if why:
            refused.append(why)
            print(f"{ME}: --return: {why}", file=sys.stderr)
    if args.cleanup and taken:
        # Only the jobs whose copy came back and was taken, and only on hosts without this file system.
        rm = f"test -e {shlex.quote(mark)} || rm -rf -- " + " ".join(
            shlex.quote(os.path.join(top, d, j)) for j in taken for d in ("", RETURNED))
        for host in _hosts(args.sshloginfile):
            if host != ":":
                subprocess.run(shlex.split(args.ssh or "ssh") + [host, rm], stdin=subprocess.DEVNULL)
    return finish(top, status, say) or (1 if refused else 0)


def finish(top, status, say):
    """Gathers the jobs; the exit status of the run (0 when every job is there)."""
    try:
        names, missing = gather.gather(top)
    except SeriesError as e:
        print(f"{ME}: {e}", file=sys.stderr)
        return 1
    say(f"{len(names)} series gathered into {os.path.join(top, 'results.csv')}; "
        f"report: {os.path.join(top, 'report.html')}", True)
    if missing:
        print(f"{ME}: {missing}", file=sys.stderr)
        return 1
    return 1 if status else 0


def scripts(top, root, each_argv):
    """(the array's batch script, the gather job's) of a Slurm run."""
    each = " ".join(shlex.quote(a) for a in [os.path.join(root, "tovi-series")] + each_argv)
    task = (f"#!/bin/sh\n# One series of {ME} a task; a task started again goes on where its series is.\n"
            f"exec {each} --port-block \"$SLURM_ARRAY_TASK_ID\" "
            f"--dir {shlex.quote(top)}/job-\"$SLURM_ARRAY_TASK_ID\"\n")
    final = (f"#!/bin/sh\n# Gathers the tasks' series, whatever became of them.\n"
             f"exec {shlex.quote(os.path.join(root, 'tovi-series'))} --gather {shlex.quote(top)}\n")
    return task, final


def run_slurm(args, argv, opts, root, say):
    top = os.path.abspath(args.dir or "out")
    extra = shlex.split(args.slurm_args or "")
    task, final = scripts(top, root, job_argv(argv, opts, args.weights))
    logs = os.path.join(top, "slurm")
    array = ["sbatch", "--parsable", f"--array=1-{args.jobs}", "--job-name=tovi-series", "--open-mode=append",
             f"--output={logs}/job-%a.out", "--requeue"] + extra + [os.path.join(logs, "task.sh")]
    after = ["sbatch", "--parsable", "--job-name=tovi-gather", "--dependency=afterany:JOBID",
             f"--output={logs}/gather.out"] + extra + [os.path.join(logs, "gather.sh")]
    if args.dry_run:
        print(f"# {os.path.join(logs, 'task.sh')}\n{task}\n# {os.path.join(logs, 'gather.sh')}\n{final}\n"
              f"{' '.join(shlex.quote(a) for a in array)}\n{' '.join(shlex.quote(a) for a in after)}")
        return 0
    if not shutil.which("sbatch"):
        raise SeriesError("--slurm needs sbatch (Debian's slurm-client; scripts/bootstrap --slurm installs it)")
    os.makedirs(logs, exist_ok=True)
    for name, text in (("task.sh", task), ("gather.sh", final)):
        with open(os.path.join(logs, name), "w") as f:
            f.write(text)
        os.chmod(os.path.join(logs, name), 0o755)
    gather.write_manifest(top, "slurm", [f"job-{k}" for k in range(1, args.jobs + 1)], opts, argv)
    got = subprocess.run(array, capture_output=True, text=True)
    if got.returncode != 0:
        raise SeriesError(f"sbatch refused the array: {got.stderr.strip()}")
    jobid = got.stdout.strip().split(";")[0]
    after[after.index("--dependency=afterany:JOBID")] = f"--dependency=afterany:{jobid}"
    done = subprocess.run(after, capture_output=True, text=True)
    if done.returncode != 0:
        raise SeriesError(f"sbatch refused the gather job: {done.stderr.strip()}")
    say(f"array job {jobid} ({args.jobs} tasks) and gather job {done.stdout.strip().split(';')[0]} submitted; "
        f"the tasks write {logs}/job-N.out; the gathered report will be {os.path.join(top, 'report.html')}", True)
    return 0


def check(args):
    if args.jobs is None or args.jobs < 1:
        raise SeriesError("--sshloginfile and --slurm need --jobs N (N series, one a job)")
    if args.sshloginfile and args.slurm:
        raise SeriesError("--sshloginfile or --slurm, not both")
    if args.resume or args.gather or args.watch:
        raise SeriesError("--resume, --gather and --watch are for one run: a job started again goes on by itself")
    if args.cleanup and not args.return_:
        raise SeriesError("--cleanup removes what came back by --return: it needs --return")
