#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# `pendrix --check` reads the installed configuration template without a
# problem, but for the Debian directories that this machine lacks; moved
# onto a tree that has them, without any problem at all.
#   config_template.sh PENDRIX TEMPLATE
set -u
pendrix=$1
template=$2

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pendrix-template.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT INT TERM
failed=0

"$pendrix" --check "$template" >"$tmp/out" 2>"$tmp/err"
status=$?
if [ "$status" -eq 2 ] && ! grep -q OUTBOUND "$tmp/out"; then
  echo "SKIP: this pendrix has no --check option yet ($(head -n 1 "$tmp/err"))"
  exit 77
fi

# As installed: a problem may only be a directory of the template that is
# not on this machine.
case $status in
  0) echo "the template as installed: no problem" ;;
  1)
    while IFS= read -r line; do
      absent=""
      for dir in /var/spool/ftn/outb /var/spool/ftn/netmail /var/spool/ftn; do
        case $line in *"$dir"*) [ -d "$dir" ] || absent=$dir ;; esac
      done
      if [ -n "$absent" ]; then
        echo "allowed, $absent is not here: $line"
      else
        echo "a problem in the template: $line"
        failed=1
      fi
    done <"$tmp/err"
    ;;
  *)
    echo "pendrix --check on the template: status $status"
    cat "$tmp/out" "$tmp/err"
    failed=1
    ;;
esac

# The same template with /var/spool/ftn moved into a tree that has the
# outbound and the netmail directory, the notices turned on: no problem.
mkdir -p "$tmp/spool/outb" "$tmp/spool/netmail"
sed -e "s|/var/spool/ftn|$tmp/spool|g" -e 's|^;NETMAIL |NETMAIL |' "$template" >"$tmp/pendrix.cfg"
"$pendrix" --check "$tmp/pendrix.cfg" >"$tmp/out" 2>"$tmp/err"
status=$?
if [ "$status" -ne 0 ] || [ -s "$tmp/err" ]; then
  echo "pendrix --check on the template in a tree that has its directories: status $status"
  cat "$tmp/out" "$tmp/err"
  failed=1
else
  echo "the template in a tree with its directories: no problem"
fi
for keyword in OUTBOUND ASCFILE NETMAIL; do
  grep -q "^$keyword .*$tmp/spool" "$tmp/out" || { echo "--check does not show $keyword in $tmp/spool"; failed=1; }
done
exit "$failed"
