#!/bin/sh
# Installs the Debian packages this project needs on Debian 12, 13 or sid (run
# as root).
#   scripts/setup.sh        what building and running the app needs
#   scripts/setup.sh test   that, plus what the tests and benchmarks need
# In the list, "a|b" takes the first of the names that the release has, and
# "a?" takes a only where the release has it.
set -eu
list="$(dirname "$0")/../.ci/packages.txt"
if [ "${1:-}" = test ]; then
    wanted=$(grep -v -e '^#' -e '^\[' -e '^$' "$list")
else
    wanted=$(sed '/^\[test\]/q' "$list" | grep -v -e '^#' -e '^\[' -e '^$')
fi
installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}
known() {
    [ -n "$(apt-cache show --no-all-versions "$1" 2>/dev/null | head -n 1)" ]
}
# Lines that nothing installed answers yet.
missing=""
for line in $wanted; do
    done=""
    for p in $(echo "${line%\?}" | tr '|' ' '); do
        installed "$p" && done=yes && break
    done
    [ -n "$done" ] || missing="$missing $line"
done
[ -z "$missing" ] && exit 0
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 update -q
pkgs=""
for line in $missing; do
    pick=""
    for p in $(echo "${line%\?}" | tr '|' ' '); do
        known "$p" && pick=$p && break
    done
    if [ -n "$pick" ]; then
        pkgs="$pkgs $pick"
    elif [ "${line%\?}" = "$line" ]; then
        echo "setup: this release has no package $line" >&2
        exit 1
    fi
done
[ -n "$pkgs" ] || exit 0
# shellcheck disable=SC2086
apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends $pkgs
