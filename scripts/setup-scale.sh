#!/bin/sh
# What the tests of the batch on many machines need beyond the container image:
# a Slurm cluster (slurm-wlm, munge), GNU parallel with rsync for its returned
# folders, ps and pgrep (procps), and python3-yaml for the Kubernetes manifests
# read out of docs/batch.md.
set -eu
here=$(dirname "$0")
"$here/setup-image.sh"
"$here/install-packages.sh" slurm-wlm munge parallel rsync procps python3-yaml
