#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# lintian finds no error and no warning in the Debian package; a tag that
# cannot apply is overridden in the package, with its reason.
#   lintian.sh CPACK BUILD_DIR
set -u
cpack=$1
build=$2

for tool in lintian dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (Debian packages lintian and dpkg-dev)"
    exit 77
  fi
done

. "$(dirname "$0")/make_deb.sh"
make_deb "$cpack" "$build"

# Info tags are shown too, for the log; only errors and warnings fail.
lintian --display-info --fail-on error,warning "$deb" >"$tmp/report" 2>"$tmp/stderr"
status=$?
cat "$tmp/report"
if [ "$status" -ne 0 ] || grep -Eq '^[EW]: ' "$tmp/report"; then
  echo "lintian (status $status) found errors or warnings in $(basename "$deb")"
  grep -v 'running with root privileges' "$tmp/stderr"
  exit 1
fi
echo "lintian: no error and no warning in $(basename "$deb")"
