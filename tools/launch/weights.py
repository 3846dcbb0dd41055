"""The team's weight files: whether a pair is complete, and the copy-back of
the pair of the agent that saved last."""
import os
import shutil

from formats.weights import NAMES, pair_complete


def copy_start(source, rundir, say):
    """Copies the starting weights of --weights into the run directory; False
    when a file is missing or cannot be copied."""
    for n in NAMES:
        if not os.path.isfile(os.path.join(source, n)):
            return f"--weights: {os.path.join(source, n)} does not exist"
    if not pair_complete(source):
        say(f"warning: the weights in {source} are not complete; the agents read what is there")
    try:
        for n in NAMES:
            shutil.copyfile(os.path.join(source, n), os.path.join(rundir, n))
    except OSError:
        return f"cannot copy the weights from {source}"
    return None


def keep_newest(rundir, agentdirs, since_ns):
    """Copies the complete pair of the agent that saved last (both files newer
    than since_ns) into rundir. Returns (agent number or None, note)."""
    best = None
    for n, d in agentdirs:
        try:
            times = [os.stat(os.path.join(d, f)).st_mtime_ns for f in NAMES]
        except OSError:
            continue
        if min(times) <= since_ns or not pair_complete(d):
            continue
        if best is None or max(times) > best[0]:
            best = (max(times), n, d)
    if best is None:
        return None, f"no agent saved complete weights; {rundir} keeps the starting weights"
    _, n, d = best
    tmp = [os.path.join(rundir, f".{f}.new") for f in NAMES]
    try:
        for f, t in zip(NAMES, tmp):
            shutil.copy2(os.path.join(d, f), t)
        for f, t in zip(NAMES, tmp):
            os.replace(t, os.path.join(rundir, f))
    except OSError:
        for t in tmp:
            try:
                os.unlink(t)
            except OSError:
                pass
        return None, f"could not copy the weights of agent {n} from {d}"
    return n, f"{rundir}/KickNeural1 and KickNeural2: saved by agent {n}, the last to save complete files"
