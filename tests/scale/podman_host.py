"""Rootful podman with a storage, runtime state and configuration of its own in
one folder (CONTAINERS_CONF and CONTAINERS_STORAGE_CONF), so that the scale
tests touch no other storage and no setting of the machine.

The runtime is runc. Containers get resource limits below any a machine gives
(podman's defaults raise the open-file limit to 1048576, which a runtime without
CAP_SYS_RESOURCE cannot set) and no network; image builds keep podman's.
"""

import os

from day import run

LIMITS = '["nofile=4096:4096", "nproc=4096:4096"]'


class Podman:
    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder)
        conf = os.path.join(folder, "containers.conf")
        storage = os.path.join(folder, "storage.conf")
        with open(conf, "w") as f:
            f.write("[containers]\n"
                    f"default_ulimits = {LIMITS}\n"
                    "[engine]\n"
                    'runtime = "runc"\n'
                    'cgroup_manager = "cgroupfs"\n'
                    'events_logger = "file"\n'
                    f'events_logfile_path = "{folder}/events.log"\n')
        with open(storage, "w") as f:
            f.write("[storage]\n"
                    'driver = "overlay"\n'
                    f'graphroot = "{folder}/storage"\n'
                    f'runroot = "{folder}/run"\n')
        self.env = dict(os.environ, CONTAINERS_CONF=conf, CONTAINERS_STORAGE_CONF=storage)
        self.started = False

    def start(self):
        info = self("info", "--format", "{{.Host.OCIRuntime.Name}} {{.Store.GraphRoot}}")
        if info.returncode != 0:
            raise RuntimeError(f"podman cannot start: {info.stderr.strip()}")
        self.started = True

    def __call__(self, *args, **options):
        return run(["podman"] + list(args), env=self.env, **options)

    def check(self, *args, **options):
        """podman ARGS, its standard output; raises with podman's own message
        when it fails."""
        done = self(*args, **options)
        if done.returncode != 0:
            raise RuntimeError(f"podman {' '.join(args)}: {done.stderr.strip()}")
        return done.stdout

    def stop(self):
        """Removes every container and image of this storage, and its mounts."""
        if self.started:
            self("rm", "--all", "--force", "--time", "0")
            self("system", "reset", "--force")
