#!/bin/sh
# Runs a command on a Debian release (a fresh Debian 12 too), in a chroot made with debootstrap
# from Debian's archive (run as root).
#   scripts/distro.sh SUITE [COMMAND]    SUITE: bookworm, trixie or sid
# The chroot is made once and kept, in $VINTREL_CHROOTS (default
# /var/cache/vintrel/chroot/SUITE), so its packages and build are reused. The
# project's files (committed or not, as git sees them) are copied to
# /root/NAME in it (NAME: the project folder's name) before each run; its build
# folders there are kept, so runs of one project folder in one chroot go one at
# a time. COMMAND runs in that copy with bash; without one, the README's test
# command runs.
set -eu
suite=${1:?usage: scripts/distro.sh SUITE [COMMAND]}
shift
case $suite in bookworm | trixie | sid) ;; *) echo "unknown suite $suite (bookworm, trixie or sid)" >&2; exit 2 ;; esac
project=$(cd "$(dirname "$0")/.." && pwd)
root=${VINTREL_CHROOTS:-/var/cache/vintrel/chroot}/$suite

if [ ! -x "$root/usr/bin/apt-get" ]; then
    command -v debootstrap >/dev/null || {
        apt-get -o DPkg::Lock::Timeout=600 update -q
        apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends debootstrap
    }
    rm -rf "$root.tmp"
    mkdir -p "$(dirname "$root")"
    debootstrap --variant=minbase "$suite" "$root.tmp" >"$root.log" 2>&1 ||
        { tail -n 20 "$root.log" >&2; exit 1; }
    rm -rf "$root"
    mv "$root.tmp" "$root"
fi
# The archive's sid snapshot is older than its Valid-Until.
echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/99vintrel"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
# Users' tests start compositors as nobody; a machine-id for D-Bus.
[ -s "$root/etc/machine-id" ] || cat /proc/sys/kernel/random/uuid | tr -d - >"$root/etc/machine-id"

# The mounts go into a mount namespace of this run's own: they end with it,
# and runs side by side (other chroots, other project folders) each have
# their own /run.
if [ -z "${VINTREL_DISTRO_MOUNTS:-}" ]; then
    VINTREL_DISTRO_MOUNTS=1 exec unshare --mount --propagation private "$0" "$suite" "$@"
fi
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"
mount -t tmpfs -o mode=755 tmpfs "$root/run"
# As at boot: X servers want this folder root's, whoever starts one first.
mkdir -p "$root/tmp/.X11-unix"
chown root:root "$root/tmp/.X11-unix"
chmod 1777 "$root/tmp/.X11-unix"

# A fresh copy of the project, keeping the build folders.
copy="$root/root/$(basename "$project")"
mkdir -p "$copy"
find "$copy" -mindepth 1 -maxdepth 1 ! -name 'build*' -exec rm -rf {} +
(cd "$project" && git ls-files -z -co --exclude-standard | tar --null -T - -cf -) |
    tar -C "$copy" -xf -

if [ $# -eq 0 ]; then
    set -- "$(sed -n 's/^    \(.*ctest.*\)$/\1/p' "$project/README.md" | head -n 1)"
fi
# A compiler launcher (ccache) set here is used there too, where it is installed.
launcher=${CMAKE_CXX_COMPILER_LAUNCHER:-}
[ -n "$launcher" ] && ! chroot "$root" sh -c "command -v $launcher" >/dev/null && launcher=""
chroot "$root" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    CI="${CI:-}" TERM="${TERM:-dumb}" ${launcher:+CMAKE_CXX_COMPILER_LAUNCHER=$launcher} \
    ${launcher:+CCACHE_BASEDIR=/root/$(basename "$project")} bash -c '
        export XDG_RUNTIME_DIR=$(mktemp -d /run/vintrel-ci.XXXXXX)
        cd "$2" && eval "$1"' vintrel-distro "$*" "/root/$(basename "$project")"
