#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The systemd units pass systemd-analyze verify as cmake --install puts
# them under a prefix of their own (which names the program installed
# there), keep the hardening they are meant to have, and a unit with a
# fault in it does not pass, so that the check is one.
#   systemd_units.sh CMAKE BUILD_DIR SOURCE_DIR
set -u
cmake=$1
build=$2
source=$3

analyze=$(command -v systemd-analyze || true)
if [ -z "$analyze" ]; then
  echo "skipped: systemd-analyze is not installed (Debian package systemd)"
  exit 77
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pendrix-units.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT INT TERM

if ! "$cmake" --install "$build" --prefix "$tmp/prefix" >"$tmp/log" 2>&1; then
  echo "cmake --install failed:"
  cat "$tmp/log"
  exit 1
fi
units="$tmp/prefix/lib/systemd/system"
failed=0

if ! grep -qx "ExecStart=$tmp/prefix/bin/pendrix --wait=300 $tmp/prefix/etc/ftn/pendrix.cfg" "$units/pendrix.service"; then
  echo "the installed service does not run the program and configuration of its prefix:"
  grep '^ExecStart' "$units/pendrix.service"
  failed=1
fi

# systemd-analyze ends with 0 on a value it only warns of and ignores, so
# anything it says is a failure too.
if (cd "$units" && "$analyze" verify --man=no pendrix.service pendrix.timer) >"$tmp/verify" 2>&1 &&
   [ ! -s "$tmp/verify" ]; then
  echo "systemd-analyze verify: pendrix.service and pendrix.timer pass"
else
  echo "systemd-analyze verify fails:"
  cat "$tmp/verify"
  failed=1
fi

for line in Type=oneshot User=ftn Group=ftn ProtectSystem=strict ReadWritePaths=/var/spool/ftn \
            ReadWritePaths=-/var/lib/prometheus/node-exporter ProtectHome=yes PrivateTmp=yes \
            NoNewPrivileges=yes IOSchedulingClass=idle; do
  grep -qx "$line" "$source/packaging/pendrix.service" || { echo "pendrix.service lacks $line"; failed=1; }
done
for line in OnCalendar=daily Persistent=true WantedBy=timers.target; do
  grep -qx "$line" "$source/packaging/pendrix.timer" || { echo "pendrix.timer lacks $line"; failed=1; }
done

# The same service with a wrong type must not pass.
mkdir "$tmp/bad"
sed 's/^Type=oneshot/Type=oneshoot/' "$units/pendrix.service" > "$tmp/bad/pendrix.service"
if (cd "$tmp/bad" && "$analyze" verify --man=no pendrix.service) >"$tmp/verify-bad" 2>&1 &&
   ! grep -q "oneshoot" "$tmp/verify-bad"; then
  echo "systemd-analyze verify passed a service of Type=oneshoot"
  failed=1
fi

[ "$failed" -eq 0 ] && echo "the units are sound"
exit "$failed"
