#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# `pendrix --check` reads the installed configuration template: it sets
# OUTBOUND and ASCFILE and leaves every other keyword at its default, and
# its only problems are the Debian directories that a machine lacks; moved
# onto a tree that has them, it has no problem at all.
#   config_template.sh PENDRIX TEMPLATE
set -u
pendrix=$1
template=$2

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pendrix-template.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT INT TERM
failed=0

# check CONFIG: runs --check; the problems (stdout lines "pendrix: ...")
# go to $tmp/problems, the status to $status.
check() {
  "$pendrix" --check "$1" >"$tmp/out" 2>"$tmp/err"
  status=$?
  grep '^pendrix: ' "$tmp/out" >"$tmp/problems"
  cat "$tmp/err" >>"$tmp/problems"
}
show() { echo "--check printed (status $status):"; cat "$tmp/out" "$tmp/err"; }

# As installed. A problem may only be a directory of the template that this
# machine does not have.
check "$template"
case $status in 0|1) ;; *) show; failed=1 ;; esac
while IFS= read -r line; do
  absent=""
  for path in /var/spool/ftn/outb /var/spool/ftn/hold.txt /var/spool/ftn/netmail; do
    case $line in
      *"'$path'"*"No such file or directory"*)
        { [ -e "$path" ] && [ -d "$(dirname "$path")" ]; } || absent=$path ;;
    esac
  done
  if [ -n "$absent" ]; then
    echo "allowed, not on this machine: $line"
  else
    echo "a problem in the template: $line"
    failed=1
  fi
done <"$tmp/problems"
# Only OUTBOUND and ASCFILE come from a line; everything else is a default.
set_here=$(grep -Ev '^(pendrix: |no problems found$|[0-9]+ problems? found$)' "$tmp/out" |
           grep -v ' default$' | awk '{ print $1 }' | tr '\n' ' ')
if [ "$set_here" != "OUTBOUND ASCFILE " ]; then
  echo "settings that the template sets: '$set_here', not 'OUTBOUND ASCFILE '"
  show
  failed=1
fi

# Moved onto a tree without the directories, NETMAIL turned on: the three
# directories are the problems, and nothing else.
sed -e "s|/var/spool/ftn|$tmp/none|g" -e 's|^;NETMAIL |NETMAIL |' "$template" >"$tmp/none.cfg"
check "$tmp/none.cfg"
count=0
while IFS= read -r line; do
  case $line in
    *"'$tmp/none/outb'"*"No such file or directory"* | \
    *"'$tmp/none/hold.txt'"*"No such file or directory"* | \
    *"'$tmp/none/netmail'"*"No such file or directory"*) count=$((count + 1)) ;;
    *) echo "not a missing directory: $line"; failed=1 ;;
  esac
done <"$tmp/problems"
if [ "$status" -ne 1 ] || [ "$count" -ne 3 ] || ! grep -qx '3 problems found' "$tmp/out"; then
  echo "without its directories the template should have their 3 problems and status 1"
  show
  failed=1
else
  echo "without its directories: the 3 missing directories, nothing else"
fi

# Moved onto a tree that has them: no problem.
mkdir -p "$tmp/spool/outb" "$tmp/spool/netmail"
sed -e "s|/var/spool/ftn|$tmp/spool|g" -e 's|^;NETMAIL |NETMAIL |' "$template" >"$tmp/spool.cfg"
check "$tmp/spool.cfg"
if [ "$status" -ne 0 ] || [ -s "$tmp/problems" ] || ! grep -qx 'no problems found' "$tmp/out"; then
  echo "with its directories the template should have no problem"
  show
  failed=1
else
  echo "with its directories: no problems found"
fi
exit "$failed"
