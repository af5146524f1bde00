# shellcheck shell=bash
# Runs a command inside a Debian root (one that debian-root.sh made) in a
# mount namespace of its own. /proc, an empty /tmp, /dev/shm and /mnt, and the
# host folders bound under /mnt, exist for that command only: they go with the
# namespace when the command ends, whichever way it ends (a kill included), so
# nothing stays mounted on the host and the cached root is not written to
# outside the folders bound in.  Source it from bash.
#
#   in_debian_root ROOT [OPTION...] -- COMMAND [ARG...]
#     --bind DIR NAME      the host folder DIR, writable, as /mnt/NAME
#     --bind-ro DIR NAME   the same, read-only
#     --env VAR=VALUE      adds VAR to the command's environment, which is
#                          otherwise only PATH, HOME=/root and LC_ALL=C.UTF-8
#     --emulator FILE      the root is of another architecture: COMMAND, a
#                          program of the root, is started by FILE, a static
#                          user-mode emulator of the host (qemu-aarch64-static),
#                          bound into the root for the command's time.  The
#                          kernel's binfmt_misc is neither needed nor touched,
#                          whatever it holds; the program must not start
#                          other programs of the root.
#     --chdir DIR          the command's working folder in the root (default /)
#   Returns the command's exit status.

in_debian_root() {
    local root=$1 option
    shift
    local binds=() environment=(PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/root LC_ALL=C.UTF-8)
    local emulator="" wd=/
    while [ $# -gt 0 ]; do
        option=$1
        case $option in
            --bind | --bind-ro)
                [ $# -ge 3 ] && [ -d "$2" ] || { echo "in_debian_root: $option needs a folder and a name" >&2; return 2; }
                binds+=("$option" "$(readlink -f "$2")" "$3"); shift 3 ;;
            --env) environment+=("$2"); shift 2 ;;
            --emulator)
                [ $# -ge 2 ] && [ -x "$2" ] || { echo "in_debian_root: no emulator ${2:-}" >&2; return 2; }
                emulator=$(readlink -f "$2"); shift 2 ;;
            --chdir) wd=$2; shift 2 ;;
            --) shift; break ;;
            *) echo "in_debian_root: unknown option $option" >&2; return 2 ;;
        esac
    done
    [ $# -gt 0 ] || { echo "in_debian_root: no command" >&2; return 2; }
    [ -x "$root/bin/sh" ] && [ -d "$root/mnt" ] || { echo "in_debian_root: no Debian root at $root" >&2; return 2; }
    # shellcheck disable=SC2016  # expanded by the inner shell
    unshare --mount --propagation private /bin/bash -euc '
        root=$1 emulator=$2 wd=$3; shift 3
        mount -t proc proc "$root/proc"
        mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
        mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
        mount -t tmpfs -o mode=755 tmpfs "$root/mnt"
        while [ "$1" != -- ]; do
            mkdir -p "$root/mnt/$3"
            mount --bind "$2" "$root/mnt/$3"
            if [ "$1" = --bind-ro ]; then mount -o remount,bind,ro "$root/mnt/$3"; fi
            shift 3
        done
        shift
        if [ -z "$emulator" ] && [ "$wd" = / ]; then
            exec chroot "$root" /usr/bin/env -i "$@"
        fi
        # The environment is set and the root entered by the host'"'"'s own
        # programs; under an emulator the first program run in the root is
        # the emulator.
        start=()
        if [ -n "$emulator" ]; then
            : > "$root/mnt/.emulator"
            mount --bind "$emulator" "$root/mnt/.emulator"
            start=(/mnt/.emulator)
        fi
        n=0
        for word; do case $word in *=*) n=$((n + 1)) ;; *) break ;; esac; done
        exec /usr/bin/env -i "${@:1:n}" unshare --root="$root" --wd="$wd" "${start[@]}" "${@:n+1}"
    ' in_debian_root "$root" "$emulator" "$wd" "${binds[@]}" -- "${environment[@]}" "$@"
}
