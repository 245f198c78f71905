#!/bin/sh
# Installs every Debian package listed in tools/packages.txt that is missing.
set -eu
here=$(dirname "$0")
wanted=$(sed -e 's/#.*//' "$here/packages.txt")
# One query for the whole list: a query a package took a minute on a busy machine, at every build.
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' $wanted 2>/dev/null | awk '/ ok installed$/ {print $1}' | tr '\n' ' ') "
missing=""
for p in $wanted; do
  case "$installed" in
    *" $p "*) ;;
    *) missing="$missing $p" ;;
  esac
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || true
$SUDO apt-get install -y -qq --no-install-recommends $missing
