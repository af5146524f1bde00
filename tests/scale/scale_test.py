#!/usr/bin/env python3
"""The batch on many machines, for real: the recipes of docs/batch.md, read out
of the page, run on a one-node Slurm cluster, in podman containers of the image
that make image builds, and with GNU parallel. Each ends in a folder equal, file
for file and byte for byte, to one unsharded run over the same list; a task or
container killed on the way resumes without redoing the rows it had; and the
bad inputs the engines meet (a shard of another list, a merge while a shard is
unfinished, a merge of two batches' shards) are refused with one line, nothing
written.

usage: scale_test.py BUILD [PATTERN...]
  BUILD is the build folder holding quenlar-inspect; PATTERNs pick tests by
  name, as unittest's -k does (Slurm, Container, parallel, ...).
Environment: SCALE_KEEP=1 keeps the temporary folder for a look afterwards.
"""

import json
import math
import os
import re
import shutil
import signal
import sys
import tempfile
import time
import unittest
from datetime import datetime

import yaml

from day import Day, KeptRows, folder_differences, partial_rows, run, summary_rows
from podman_host import Podman
from recipes import Recipes
from slurm_cluster import SlurmCluster, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
PHOTOS = 96  # a few rounds of workers in every shard, so that a kill lands mid-way

# Set by main(): the build's program, the temporary folder, the page's recipes,
# the drawn day and its unsharded reference run.
INSPECT = TEMP = RECIPES = DAY = None
REFERENCE = {}
RUNNING = []  # what main() stops when a test could not


def temp(*names):
    return os.path.join(TEMP, *names)


def shard_size(total, index, count):
    return math.ceil((total - index) / count)


def result_counts(output):
    """The counts in the line batch and merge print, without the paths."""
    return output[: output.find('"summary"')]


def one_line_refusal(test, status, stderr, *words):
    test.assertEqual(status, 2, stderr)
    test.assertEqual(stderr.count("\n"), 1, stderr)
    for word in words:
        test.assertIn(word, stderr)


def started(resource):
    RUNNING.append(resource)
    return resource


# ---- Slurm ---------------------------------------------------------------------------


class SlurmArray(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        script = RECIPES.for_day("slurm-script", DAY.folder)
        first, last = map(int, re.search(r"^#SBATCH --array=(\d+)-(\d+)$", script, re.M).groups())
        cls.tasks = last - first + 1
        cpus = int(re.search(r"^#SBATCH --cpus-per-task=(\d+)$", script, re.M).group(1))
        cls.script = script
        # Room for every task at once, and for merges beside them.
        cls.cluster = started(SlurmCluster(temp("slurm"), cpus * cls.tasks + 4))
        cls.addClassCleanup(cls.cluster.stop)
        cls.cluster.start()

    def test_array_with_a_task_killed_and_requeued_merges_after_it_into_the_unsharded_batch(self):
        cluster, out = self.cluster, os.path.join(DAY.folder, "out")
        submit = temp("slurm-submit")
        os.makedirs(submit)
        shutil.rmtree(out, ignore_errors=True)
        with open(os.path.join(submit, "inspect.sbatch"), "w") as f:
            f.write(self.script)
        submitted = cluster.command("sh", "-c", RECIPES.for_day("slurm-submit", DAY.folder), cwd=submit)
        self.assertEqual(submitted.returncode, 0, submitted.stderr)

        jobs = wait_for("the array's tasks in the controller", lambda: self.tasks_and_merge(), 30)
        array = next(iter(jobs[0].values()))["ArrayJobId"]
        merge = jobs[1]["JobId"]

        victim, kept = self.kill_a_task_mid_way(out)
        waiting = cluster.jobs()[merge]
        self.assertEqual((waiting["JobState"], waiting["Reason"]), ("PENDING", "Dependency"))
        # By its task's name: the job id of the array's last task is the array's.
        task = f"{array}_{victim['ArrayTaskId']}"
        requeued = cluster.command("scontrol", "requeue", task)
        self.assertEqual(requeued.returncode, 0, requeued.stderr)
        wait_for("the killed task pending again", lambda: cluster.jobs()[victim["JobId"]]["JobState"] == "PENDING", 60)

        # While it waits and its siblings are done, a merge on the cluster finds
        # its shard unfinished.
        wait_for("the other tasks done", lambda: all(
            j["JobState"] == "COMPLETED" for j in self.tasks_and_merge()[0].values() if j["JobId"] != victim["JobId"]),
            120, state=self.states)
        early = os.path.join(submit, "early-merge.out")
        refused = cluster.command("sbatch", "--wait", "--quiet", "--output", early, "--wrap",
                                  f"quenlar-inspect merge {out} {out}", cwd=submit)
        one_line_refusal(self, refused.returncode, open(early).read(),
                         f"shard {victim['ArrayTaskId']}/{self.tasks}", "unfinished")
        for name in ("summary.csv", "summary.manifest", "report.html"):
            self.assertFalse(os.path.exists(os.path.join(out, name)), name)

        # Slurm holds a requeued task back for a while; release it now.
        released = cluster.command("scontrol", "update", f"JobId={task}", "StartTime=now")
        self.assertEqual(released.returncode, 0, released.stderr)
        wait_for("the merge job done", lambda: self.finished(merge), 300)

        records = cluster.jobs()
        tasks = [j for j in records.values() if j.get("ArrayJobId") == array and j["JobId"] != merge]
        self.assertEqual(len(tasks), self.tasks)
        for job in tasks + [records[merge]]:
            self.assertEqual((job["JobState"], job["ExitCode"]), ("COMPLETED", "0:0"), job["JobId"])
        self.assertEqual(records[victim["JobId"]]["Restarts"], "1")
        last_task_end = max(datetime.fromisoformat(j["EndTime"]) for j in tasks)
        self.assertGreaterEqual(datetime.fromisoformat(records[merge]["StartTime"]), last_task_end)

        k = victim["ArrayTaskId"]
        kept.check(self, os.path.join(out, f"summary-{k}-of-{self.tasks}.csv"),
                   open(os.path.join(submit, f"slurm-{array}_{k}.out")).read(), int(k), self.tasks)
        merged = open(os.path.join(submit, f"slurm-{merge}.out")).read()
        self.assertEqual(result_counts(merged), result_counts(REFERENCE["host"].stdout))
        self.assertEqual(folder_differences(temp("reference"), out), [])

    def states(self):
        """The jobs' states, as a failure names them."""
        return "(" + ", ".join(f"{j['JobId']}: {j.get('ArrayTaskId', j['JobName'])} {j['JobState']} {j['Reason']}"
                               for j in self.cluster.jobs().values()) + ")"

    def tasks_and_merge(self):
        """({task index: job}, merge job) once the array has split into its
        tasks."""
        jobs = self.cluster.jobs().values()
        tasks = {j["ArrayTaskId"]: j for j in jobs
                 if j.get("JobName") == "inspect" and j.get("ArrayTaskId", "").isdigit()}
        merges = [j for j in jobs if j.get("JobName") == "wrap"]
        return (tasks, merges[0]) if len(tasks) == self.tasks and merges else None

    def finished(self, merge):
        job = self.cluster.jobs()[merge]
        if job["Reason"] == "DependencyNeverSatisfied":
            raise AssertionError("the merge job's afterok can no longer be satisfied")
        return job["JobState"] in ("COMPLETED", "FAILED", "CANCELLED", "TIMEOUT")

    def kill_a_task_mid_way(self, out):
        """Once some running task's partial summary holds a row but not all of
        them: its shell stopped (so that the task does not end on its own, as on
        a node that dies) and its quenlar-inspect killed with SIGKILL. Gives the
        task's job and the rows its partial summary kept."""
        processes = {}
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            for job in self.tasks_and_merge()[0].values():
                if job["JobState"] != "RUNNING":
                    continue
                if job["JobId"] not in processes:
                    found = self.task_processes(job["JobId"])
                    if not found:
                        continue
                    processes[job["JobId"]] = found
                k = int(job["ArrayTaskId"])
                partial = os.path.join(out, f"summary-{k}-of-{self.tasks}.csv.partial")
                if os.path.exists(partial) and 0 < len(partial_rows(partial)) < shard_size(PHOTOS, k, self.tasks):
                    shell, worker = processes[job["JobId"]]
                    os.kill(shell, signal.SIGSTOP)
                    os.kill(worker, signal.SIGKILL)
                    wait_for("the killed quenlar-inspect gone", lambda: process_ended(worker), 10)
                    return job, KeptRows(out, partial)
            time.sleep(0.01)
        raise AssertionError("no task was caught between its first and its last row")

    def task_processes(self, job_id):
        """(batch shell, quenlar-inspect) of a running task, or None."""
        shell = worker = None
        for line in self.cluster.command("scontrol", "listpids").stdout.splitlines()[1:]:
            fields = line.split()
            if len(fields) < 2 or fields[1] != job_id:
                continue
            pid = int(fields[0])
            command = command_line(pid)
            # The batch itself, not one of its worker processes (batch-worker).
            if command and os.path.basename(command[0]) == "quenlar-inspect" and command[1:2] == ["batch"]:
                worker = pid
            elif any("slurm_script" in part for part in command):
                shell = pid
        return (shell, worker) if shell and worker else None


def shard_of_output(name, count):
    """The shard of `count` that writes the output I-STEM-....png, or None for
    another file."""
    index = re.match(r"(\d+)-.*\.png$", name)
    return (int(index.group(1)) - 1) % count if index else None


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return [part.decode(errors="replace") for part in f.read().split(b"\0") if part]
    except OSError:
        return []


def process_ended(pid):
    """Gone, or a zombie its stopped parent has not reaped."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


# ---- The Kubernetes Indexed Job, in containers ----------------------------------------

def desired_state(thing):
    """A Kubernetes object's desired state: beside its strings (apiVersion, kind)
    and its metadata (and, once running, its status), the one mapping it has."""
    (state,) = [value for key, value in thing.items() if isinstance(value, dict) and key not in ("metadata", "status")]
    return state


def job_settings(job):
    return desired_state(job)


def pod_settings(job):
    return desired_state(job_settings(job)["template"])


class IndexedJobInContainers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.job = yaml.safe_load(RECIPES["kubernetes-job"])
        cls.merge_job = yaml.safe_load(RECIPES["kubernetes-merge-job"])
        pod = pod_settings(cls.job)
        cls.container = pod["containers"][0]
        cls.mount = cls.container["volumeMounts"][0]["mountPath"]
        cls.group = pod["securityContext"]["fsGroup"]
        cls.podman = started(Podman(temp("podman")))
        cls.addClassCleanup(cls.podman.stop)
        cls.podman.start()
        # The image as make image builds it, on a base made with debootstrap,
        # then loaded from its archive under the name the Job pulls.
        dist = temp("dist")
        built = run(["bash", os.path.join(SOURCE, "packaging", "container", "build-image.sh"),
                     os.path.dirname(INSPECT), dist], env=dict(cls.podman.env, IMAGE_BASE="debootstrap"))
        if built.returncode != 0:
            raise RuntimeError(f"build-image.sh: {built.stderr.strip()[-2000:]}")
        archive = os.path.join(dist, built.stdout.split()[0])
        version = re.search(r"quenlar-inspect-(.+)\.oci\.tar$", archive).group(1)
        cls.podman.check("rmi", f"quenlar-inspect:{version}")
        loaded = cls.podman.check("load", "--quiet", "--input", archive)
        cls.podman.check("tag", loaded.split("Loaded image:")[-1].strip(), cls.container["image"])
        cls.labels = json.loads(cls.podman.check("image", "inspect", "--format", "{{json .Labels}}",
                                                 cls.container["image"]))
        cls.version = version

    def volume(self, name):
        """A folder for the volume, with the day's photographs and its list as
        the containers see them, given to the pods' group as fsGroup does."""
        folder = temp(name)
        os.makedirs(folder)
        DAY.place(folder, self.mount)
        for root, _, files in os.walk(folder):
            for entry in [root] + [os.path.join(root, f) for f in files]:
                os.chown(entry, -1, self.group)
            os.chmod(root, 0o2775)
        return folder

    def start_shard(self, k):
        return self.podman.check(
            "run", "--detach", "--name", f"shard-{k}", "--network", "none",
            "--env", f"JOB_COMPLETION_INDEX={k}", "--volume", f"{self.day}:{self.mount}",
            "--entrypoint", json.dumps(self.container["command"]), self.container["image"],
            *self.container["args"]).strip()

    def test_the_image_is_the_release_the_page_names_with_its_labels(self):
        self.assertTrue(self.container["image"].endswith(f"/quenlar-inspect:{self.version}"), self.container["image"])
        self.assertEqual(self.labels["org.opencontainers.image.version"], self.version)
        self.assertEqual(self.labels["org.opencontainers.image.licenses"], "Apache-2.0")
        self.assertTrue(self.labels["org.opencontainers.image.source"])
        config = json.loads(self.podman.check("image", "inspect", "--format", "{{json .Config}}",
                                              self.container["image"]))
        self.assertEqual((config["Entrypoint"], config["WorkingDir"], config["User"]),
                         (["quenlar-inspect"], "/data", "10001:10001"))

    def test_indexed_job_with_a_container_killed_and_restarted_merges_into_the_unsharded_batch(self):
        podman, settings = self.podman, job_settings(self.job)
        self.assertEqual(settings["completionMode"], "Indexed")
        count = settings["completions"]

        # The unsharded run, in a container of the image too.
        reference = self.volume("container-reference")
        unsharded = podman("run", "--rm", "--network", "none", "--volume", f"{reference}:{self.mount}",
                           self.container["image"], "batch", "--list", f"{self.mount}/photos.txt",
                           "--out", f"{self.mount}/out")
        self.assertEqual(unsharded.returncode, REFERENCE["host"].returncode, unsharded.stderr)
        # The image's program writes the pixels the build's does.
        for name in os.listdir(temp("reference")):
            if name.endswith(".png"):
                with open(temp("reference", name), "rb") as a, open(os.path.join(reference, "out", name), "rb") as b:
                    self.assertTrue(a.read() == b.read(), name)

        self.day = self.volume("indexed-job")
        out = os.path.join(self.day, "out")
        DAY.place(self.day, self.mount, "other.txt", names=DAY.names[::-1])
        # The last pod starts late, once its siblings have written their
        # manifests: first with another list, refused without a trace.
        for k in range(count - 1):
            self.start_shard(k)
        wait_for("the first shards' manifests", lambda: all(
            os.path.exists(os.path.join(out, f"summary-{k}-of-{count}.manifest")) for k in range(count - 1)), 60)
        late = podman("run", "--rm", "--network", "none", "--volume", f"{self.day}:{self.mount}",
                      self.container["image"], "batch", "--list", f"{self.mount}/other.txt", "--out",
                      f"{self.mount}/out", "--shard", f"{count - 1}/{count}", "--resume")
        one_line_refusal(self, late.returncode, late.stderr, "differs in the photographs")
        self.assertEqual([name for name in os.listdir(out) if name.startswith(f"summary-{count - 1}-")
                          or shard_of_output(name, count) == count - 1], [])
        self.start_shard(count - 1)

        victim, kept = self.kill_a_container_mid_way(out, count)
        # The kubelet starts the failed container of an OnFailure pod again.
        podman.check("start", f"shard-{victim}")
        for k in range(count):
            self.assertEqual(podman.check("wait", f"shard-{k}").strip(), "0", podman("logs", f"shard-{k}").stderr)
        kept.check(self, os.path.join(out, f"summary-{victim}-of-{count}.csv"),
                   podman("logs", f"shard-{victim}").stderr, victim, count)

        merge = pod_settings(self.merge_job)["containers"][0]
        merged = podman("run", "--rm", "--network", "none", "--volume", f"{self.day}:{self.mount}",
                        "--entrypoint", json.dumps(merge["command"][:-1]), merge["image"], merge["command"][-1])
        self.assertEqual(merged.returncode, 0, merged.stderr)
        self.assertEqual(result_counts(merged.stdout), result_counts(unsharded.stdout))
        self.assertEqual(folder_differences(os.path.join(reference, "out"), out), [])

    def kill_a_container_mid_way(self, out, count):
        """Once a running shard's partial summary holds a row but not all of
        them: its container killed with SIGKILL. Gives the shard and the rows
        its partial summary kept. The shard's quenlar-inspect batch, which
        alone writes the rows, is stopped while its rows are counted again, so
        that the shard cannot finish between the count and the kill."""
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            for k in range(count):
                partial = os.path.join(out, f"summary-{k}-of-{count}.csv.partial")
                if not (os.path.exists(partial) and 0 < len(partial_rows(partial)) < shard_size(PHOTOS, k, count)):
                    continue
                batch = self.container_batch_process(f"shard-{k}")
                if batch is None:
                    continue
                os.kill(batch, signal.SIGSTOP)
                if len(partial_rows(partial)) < shard_size(PHOTOS, k, count):
                    self.podman.check("kill", "--signal", "KILL", f"shard-{k}")
                    self.assertEqual(self.podman.check("wait", f"shard-{k}").strip(), "137")
                    return k, KeptRows(out, partial)
                os.kill(batch, signal.SIGCONT)
            time.sleep(0.01)
        raise AssertionError("no container was caught between its first and its last row")

    def container_batch_process(self, name):
        """The host's process id of the quenlar-inspect batch running in the
        container `name` (its first process or one below it), or None."""
        first = self.podman("inspect", "--format", "{{.State.Pid}}", name).stdout.strip()
        if not first.isdigit() or first == "0":
            return None
        parents = {}
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat") as f:
                        parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
                except (OSError, IndexError, ValueError):
                    pass
        below, pending = [], [int(first)]
        while pending:
            pid = pending.pop()
            below.append(pid)
            pending.extend(child for child, parent in parents.items() if parent == pid)
        for pid in below:
            command = command_line(pid)
            if command and os.path.basename(command[0]) == "quenlar-inspect" and command[1:2] == ["batch"]:
                return pid
        return None


# ---- GNU parallel ----------------------------------------------------------------------


class GnuParallel(unittest.TestCase):
    def run_recipe(self, name, text, cwd):
        """A recipe run as the page gives it, the hosts stood in for by folders
        of this machine reached through local_ssh.sh."""
        os.makedirs(cwd, exist_ok=True)
        env = dict(os.environ, PARALLEL_SSH=os.path.join(HERE, "local_ssh.sh"), SCALE_HOSTS=temp("hosts-" + name),
                   PARALLEL_HOME=temp("parallel-home"))
        return run(["sh", "-c", text], cwd=cwd, env=env)

    def test_shared_folder(self):
        out = os.path.join(DAY.folder, "out")
        shutil.rmtree(out, ignore_errors=True)
        done = self.run_recipe("shared", RECIPES.for_day("parallel-shared-folder", DAY.folder), temp("parallel-shared"))
        self.assertEqual(done.returncode, REFERENCE["host"].returncode, done.stderr)
        # parallel's tagged lines of the shards, then merge's line.
        self.assertEqual(result_counts(done.stdout.splitlines()[-1]), result_counts(REFERENCE["host"].stdout))
        self.assertEqual(folder_differences(temp("reference"), out), [])

    def test_shared_folder_with_a_shard_run_twice_at_once(self):
        """A shard started a second time while its first copy runs (a host
        taken for lost that is not): the copy waits for the summary's lock,
        then resumes the finished shard; the recipe's status and the merged
        folder are those of the recipe without it."""
        out = os.path.join(DAY.folder, "out")
        shutil.rmtree(out, ignore_errors=True)
        recipe = RECIPES.for_day("parallel-shared-folder", DAY.folder)
        twice = recipe.replace("seq 0 $((N - 1)) |", "{ seq 0 $((N - 1)); echo 0; } |", 1)
        twice = twice.replace("1/host4", "1/host4,1/host5", 1)
        self.assertEqual(twice.count("echo 0") + twice.count("1/host5"), 2, "the recipe's hosts and shards moved")
        done = self.run_recipe("twice", twice, temp("parallel-twice"))
        self.assertEqual(done.returncode, REFERENCE["host"].returncode, done.stderr)
        self.assertIn("is writing " + os.path.join(out, "summary-0-of-4.csv") + "; waiting up to", done.stderr)
        self.assertEqual(result_counts(done.stdout.splitlines()[-1]), result_counts(REFERENCE["host"].stdout))
        self.assertEqual(folder_differences(temp("reference"), out), [])
        self.assertFalse(os.path.exists(os.path.join(out, "summary-0-of-4.lock")))

    def test_own_folders_brought_back_and_not_of_two_batches(self):
        out, here = os.path.join(DAY.folder, "out"), temp("parallel-own")
        shutil.rmtree(out, ignore_errors=True)
        recipe = RECIPES.for_day("parallel-own-folders", DAY.folder)
        done = self.run_recipe("own", recipe, here)
        self.assertEqual(done.returncode, REFERENCE["host"].returncode, done.stderr)
        self.assertEqual(folder_differences(temp("reference"), out), [])
        count = int(re.search(r"^N=(\d+)$", recipe, re.M).group(1))
        # The shards ran in the hosts' folders and came back with --return.
        for k in range(count):
            self.assertTrue(os.path.isdir(os.path.join(here, f"shard-{k}")), k)

        # Shard K of another batch, brought back from a host the same way, does
        # not merge with this batch's others.
        other = DAY.place(DAY.folder, DAY.folder, "other.txt", names=DAY.names[::-1])
        last = count - 1
        self.run_recipe("own", f"echo {last} | parallel --sshlogin 1/host5 --return other-{{}} --cleanup "
                        f"'quenlar-inspect batch --list {other} --out other-{{}} --shard {{}}/{count}'", here)
        two = os.path.join(DAY.folder, "two-batches")
        folders = [f"shard-{k}" for k in range(last)] + [f"other-{last}"]
        mixed = run([INSPECT, "merge", two] + folders, cwd=here)
        one_line_refusal(self, mixed.returncode, mixed.stderr, "not shards of one batch", "differ in the photographs")
        self.assertFalse(os.path.exists(two))


# ---- the run ----------------------------------------------------------------------------


def main():
    global INSPECT, TEMP, RECIPES, DAY
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    INSPECT = os.path.abspath(os.path.join(sys.argv[1], "quenlar-inspect"))
    os.environ["PATH"] = os.path.dirname(INSPECT) + os.pathsep + os.environ["PATH"]
    # A stop asked for (Ctrl-C, a CI time limit) stops what the tests started.
    signal.signal(signal.SIGTERM, lambda *_: (_ for _ in ()).throw(KeyboardInterrupt()))
    TEMP = tempfile.mkdtemp(prefix="quenlar-scale-")
    os.chmod(TEMP, 0o755)
    began = time.monotonic()
    try:
        RECIPES = Recipes(os.path.join(SOURCE, "docs", "batch.md"))
        DAY = Day(INSPECT, temp("day"), PHOTOS)
        DAY.place(DAY.folder, DAY.folder)
        REFERENCE["host"] = run([INSPECT, "batch", "--list", temp("day", "photos.txt"), "--out", temp("reference")])
        if REFERENCE["host"].returncode != 1:
            raise RuntimeError(f"the unsharded run: {REFERENCE['host'].stderr.strip()}")
        loader = unittest.TestLoader()
        loader.testNamePatterns = [f"*{pattern}*" for pattern in sys.argv[2:]] or None
        suite = unittest.TestSuite()
        for case in (SlurmArray, IndexedJobInContainers, GnuParallel):
            suite.addTests(loader.loadTestsFromTestCase(case))
        result = unittest.TextTestRunner(verbosity=2).run(suite)
    finally:
        for resource in reversed(RUNNING):
            resource.stop()
        if os.environ.get("SCALE_KEEP") == "1":
            print(f"scale tests: kept {TEMP}", file=sys.stderr)
        else:
            shutil.rmtree(TEMP, ignore_errors=True)
        print(f"scale tests: {time.monotonic() - began:.0f} s", file=sys.stderr)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
