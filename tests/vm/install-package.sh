#!/bin/bash
# In the guest: installs a .deb with dpkg as a user would, its maintainer scripts included,
# but against a database of its own that lists only the packages it depends on (copied from
# the guest's): loading the whole database over 9p costs minutes under emulation.
#   install-package.sh PACKAGE.deb
set -euo pipefail
deb=$1
admin=/var/lib/dpkg-guest
mkdir -p "$admin"/{info,updates,triggers}
: > "$admin/status"
: > "$admin/available"
depends=$(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/[[:space:]]//g' | grep -v '^$' | sort -u)
for p in $depends; do
  dpkg-query -s "$p" >> "$admin/status"
  echo >> "$admin/status"
done
dpkg --admindir="$admin" -i "$deb"
