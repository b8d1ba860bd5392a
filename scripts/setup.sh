#!/bin/sh
# Installs the Debian 12 packages this project needs (run as root).
#   scripts/setup.sh        what building and running the app needs
#   scripts/setup.sh test   that, plus what the tests and benchmarks need
set -eu
list="$(dirname "$0")/../.ci/packages.txt"
if [ "${1:-}" = test ]; then
    pkgs=$(grep -v -e '^#' -e '^\[' -e '^$' "$list")
else
    pkgs=$(sed '/^\[test\]/q' "$list" | grep -v -e '^#' -e '^\[' -e '^$')
fi
missing=""
for p in $pkgs; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 update -q
# shellcheck disable=SC2086
apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends $missing
