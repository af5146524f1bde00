"""A one-node Slurm cluster of Debian's slurm-wlm for the scale tests.

munged with a throwaway key and a socket of its own, slurmctld and slurmd on
loopback ports (17010 and 17011, srun's ports 17020-17059), their state, spool
and logs in one folder; the daemons run in the foreground as children of the
test and are stopped by their process ids. A daemon that cannot start ends the
start with its own last words.
"""

import os
import re
import signal
import subprocess
import time

from day import run

CONTROLLER_PORT = 17010
NODE_PORT = 17011
SRUN_PORTS = "17020-17059"
NODE = "scale-node"


def wait_for(what, ready, timeout, failed=lambda: None, state=lambda: ""):
    """Polls `ready` until it gives a true value, which it returns; raises,
    naming `what` and what `failed` says, when `failed` says something, or with
    what `state` says when `timeout` seconds pass."""
    deadline = time.monotonic() + timeout
    while True:
        value = ready()
        if value:
            return value
        problem = failed()
        if problem:
            raise RuntimeError(f"{what}: {problem}")
        if time.monotonic() > deadline:
            raise RuntimeError(f"{what}: not within {timeout} s {state()}".rstrip())
        time.sleep(0.05)


class Daemon:
    def __init__(self, name, command, log):
        self.name, self.log = name, log
        self.output = open(log + ".out", "w")
        self.process = subprocess.Popen(command, stdout=self.output, stderr=subprocess.STDOUT)

    def last_words(self):
        text = ""
        for path in (self.log + ".out", self.log):
            if os.path.exists(path):
                text += open(path, errors="replace").read()
        lines = [line for line in text.splitlines() if line.strip()]
        return " | ".join(lines[-6:]) or "(nothing logged)"

    def died(self):
        if self.process.poll() is None:
            return None
        return f"{self.name} exited with status {self.process.returncode}: {self.last_words()}"

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.output.close()


class SlurmCluster:
    def __init__(self, folder, cpus):
        self.folder = folder
        self.cpus = cpus
        self.daemons = []
        self.conf = os.path.join(folder, "slurm.conf")
        self.socket = os.path.join(folder, "munge-socket", "munge.socket")
        self.env = dict(os.environ, SLURM_CONF=self.conf)

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def start(self):
        if os.geteuid() != 0:
            raise RuntimeError("the Slurm cluster of the tests runs its daemons as root")
        # munged checks that its key is the owner's alone and that every folder
        # above its socket can be passed through by all.
        for folder, mode in (("munge", 0o700), ("munge-socket", 0o755), ("state", 0o700), ("spool", 0o755),
                             ("log", 0o755)):
            os.makedirs(self.path(folder), mode=mode)
            os.chmod(self.path(folder), mode)
        os.chmod(self.folder, 0o755)
        key = self.path("munge", "munge.key")
        made = run(["mungekey", "--create", "--keyfile", key])
        if made.returncode != 0:
            raise RuntimeError(f"mungekey: {made.stderr.strip()}")
        munged = self.daemon("munged", ["munged", "--foreground", "--socket", self.socket, "--key-file", key,
                                        "--pid-file", self.path("munge", "munged.pid"),
                                        "--seed-file", self.path("munge", "munged.seed"),
                                        "--log-file", self.path("log", "munged.log")])
        wait_for("munged did not start", self.munge_answers, 20, munged.died)

        self.write_conf()
        controller = self.daemon("slurmctld", ["slurmctld", "-D", "-f", self.conf])
        wait_for("slurmctld did not start", self.controller_answers, 60, controller.died)
        node = self.daemon("slurmd", ["slurmd", "-D", "-f", self.conf, "-N", NODE])
        wait_for(f"slurmd did not start (node {NODE} not idle)", lambda: self.node_state() == "idle", 60,
                 lambda: node.died() or controller.died())

    def daemon(self, name, command):
        daemon = Daemon(name, command, self.path("log", name + ".log"))
        self.daemons.append(daemon)
        return daemon

    def munge_answers(self):
        if not os.path.exists(self.socket):
            return False
        encoded = run(["munge", "--socket", self.socket, "--no-input"])
        decoded = run(["unmunge", "--socket", self.socket], input=encoded.stdout)
        return encoded.returncode == 0 and decoded.returncode == 0

    def controller_answers(self):
        return "is UP" in self.command("scontrol", "ping").stdout

    def node_state(self):
        return self.command("sinfo", "--noheader", "--nodes", NODE, "--format", "%T").stdout.strip()

    def write_conf(self):
        lines = [
            "ClusterName=quenlar-scale",
            "SlurmctldHost=localhost(127.0.0.1)",
            f"SlurmctldPort={CONTROLLER_PORT}",
            f"SlurmdPort={NODE_PORT}",
            f"SrunPortRange={SRUN_PORTS}",
            "SlurmUser=root",
            "SlurmdUser=root",
            "AuthType=auth/munge",
            "CredType=cred/munge",
            f"AuthInfo=socket={self.socket}",
            f"StateSaveLocation={self.path('state')}",
            f"SlurmdSpoolDir={self.path('spool')}",
            f"SlurmctldPidFile={self.path('slurmctld.pid')}",
            f"SlurmdPidFile={self.path('slurmd.pid')}",
            f"SlurmctldLogFile={self.path('log', 'slurmctld.log')}",
            f"SlurmdLogFile={self.path('log', 'slurmd.log')}",
            # No cgroups: the tasks are tracked by their process tree alone.
            "ProctrackType=proctrack/linuxproc",
            "TaskPlugin=task/none",
            "JobAcctGatherType=jobacct_gather/none",
            "AccountingStorageType=accounting_storage/none",
            "JobCompType=jobcomp/none",
            "MpiDefault=none",
            "MailProg=/bin/true",
            "SelectType=select/cons_tres",
            "SelectTypeParameters=CR_CPU",
            "SchedulerParameters=sched_interval=1",
            "ReturnToService=2",
            "KillWait=5",
            # The node is given the CPUs the recipe asks for, whatever the machine
            # has; slurmd is told to take the configuration as it stands.
            "SlurmdParameters=config_overrides",
            f"NodeName={NODE} NodeHostname=localhost NodeAddr=127.0.0.1 CPUs={self.cpus} State=UNKNOWN",
            f"PartitionName=scale Nodes={NODE} Default=YES MaxTime=INFINITE State=UP",
        ]
        with open(self.conf, "w") as f:
            f.write("\n".join(lines) + "\n")

    def command(self, *args, **options):
        return run(list(args), env=self.env, **options)

    def jobs(self):
        """Every job the controller knows, by job id: its fields as scontrol
        shows them."""
        shown = self.command("scontrol", "--oneliner", "show", "job")
        jobs = {}
        for line in shown.stdout.splitlines():
            fields = dict(re.findall(r"(\w+)=(\S*)", line))
            if "JobId" in fields:
                jobs[fields["JobId"]] = fields
        return jobs

    def stop(self):
        """Cancels what still runs, then stops the daemons, the last started
        first."""
        if any(d.name == "slurmctld" and d.process.poll() is None for d in self.daemons):
            self.command("scancel", "--full", "--quiet", "--user", "root")
            try:
                wait_for("jobs cancelled", lambda: self.command("squeue", "--noheader").stdout.strip() == "", 30)
            except RuntimeError:
                pass
        for daemon in reversed(self.daemons):
            daemon.stop()
