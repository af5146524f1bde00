#!/bin/sh
# Stands in for ssh where GNU parallel runs a recipe over several hosts
# (PARALLEL_SSH names this script): "local_ssh.sh [OPTIONS] HOST [--] COMMAND..."
# runs COMMAND on this machine with sh, as sshd runs it with the user's shell, in
# the folder $SCALE_HOSTS/HOST, the host's home. rsync, which parallel runs over
# ssh for --return and --cleanup, then moves files between those folders and
# the one parallel runs in.
#
# sshd starts the command with SHELL set to the user's login shell and HOME to
# the user's home, whatever the client's environment holds; parallel's remote
# worker runs the job with $SHELL, so without it the job silently does nothing.
set -eu
while [ $# -gt 0 ]; do
  case $1 in
    -[bcDEeFIiJLlmOoPpQRSWw]) shift 2 ;;  # options of ssh that take a value
    -*) shift ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { echo "local_ssh.sh: no host" >&2; exit 255; }
host=$1
shift
[ "${1:-}" = -- ] && shift
mkdir -p "$SCALE_HOSTS/$host"
cd "$SCALE_HOSTS/$host"
HOME=$PWD
SHELL=$(getent passwd "$(id -u)" | cut -d: -f7)
# An account made only to run CI may have no shell to log in with (nologin).
grep -qx "${SHELL:-none}" /etc/shells || SHELL=/bin/sh
export HOME SHELL
exec "$SHELL" -c "$*"
