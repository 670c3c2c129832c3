#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# `pendrix --check` reads the installed configuration template: it sets
# OUTBOUND, ASCFILE and PACKETS, leaves every other keyword at its default,
# and has MAINAKA 0:0/0.0, which the check tells until the sysop sets it.
# Its other problems may only be the Debian directories, where this machine
# lacks them or this user may not use them. Moved onto a tree that has them,
# with a MAINAKA, it has no problem at all. Nothing is written under
# /var/spool/ftn, whoever runs it.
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

unset_aka="MAINAKA '0:0/0.0' is not zone:net/node[.point] (zone 1-32767; net, node, point 0-32767), so MAINAKA is not set"

# As installed. The MAINAKA left to set is a problem; any other may only be
# a directory of the template that this machine does not have, or one that
# is there but not this user's to read or write (binkd's package makes
# /var/spool/ftn ftn's, mode 755).
check "$template"
if [ "$status" -ne 1 ] || ! grep -qF "$template:" "$tmp/problems" || ! grep -qF "$unset_aka" "$tmp/problems"; then
  echo "the template as installed should tell its MAINAKA 0:0/0.0, status 1"
  show
  failed=1
fi
while IFS= read -r line; do
  allowed=""
  case $line in *"$unset_aka") allowed="the MAINAKA to set" ;; esac
  for path in /var/spool/ftn/outb /var/spool/ftn/hold.txt /var/spool/ftn/netmail; do
    case $line in
      *"'$path'"*"No such file or directory"*)
        { [ -e "$path" ] && [ -d "$(dirname "$path")" ]; } || allowed="not on this machine" ;;
      *"'$path'"*"Permission denied"*)
        [ "$(id -u)" -ne 0 ] && allowed="not this user's" ;;
    esac
  done
  if [ -n "$allowed" ]; then
    echo "allowed, $allowed: $line"
  else
    echo "a problem in the template: $line"
    failed=1
  fi
done <"$tmp/problems"
# Only OUTBOUND, ASCFILE and PACKETS come from a line; MAINAKA is listed as
# ignored, everything else is a default.
set_here=$(grep -Ev '^(pendrix: |ignored |no problems found$|[0-9]+ problems? found$)' "$tmp/out" |
           grep -v ' default$' | awk '{ print $1 }' | tr '\n' ' ')
if [ "$set_here" != "OUTBOUND ASCFILE PACKETS " ]; then
  echo "settings that the template sets: '$set_here', not 'OUTBOUND ASCFILE PACKETS '"
  show
  failed=1
fi

# The template with the node's address, NETMAIL turned on and its paths
# moved to $2: a copy in $tmp/$1.cfg.
moved() {
  sed -e "s|/var/spool/ftn|$2|g" -e 's|^;NETMAIL |NETMAIL |' -e 's|^MAINAKA 0:0/0.0$|MAINAKA 2:5047/1|' \
    "$template" >"$tmp/$1.cfg"
}

# Moved onto a tree without the directories: the three directories are the
# problems, and nothing else.
moved none "$tmp/none"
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
moved spool "$tmp/spool"
check "$tmp/spool.cfg"
if [ "$status" -ne 0 ] || [ -s "$tmp/problems" ] || ! grep -qx 'no problems found' "$tmp/out"; then
  echo "with its directories and a MAINAKA the template should have no problem"
  show
  failed=1
else
  echo "with its directories and a MAINAKA: no problems found"
fi

# A limit turned on with MAINAKA left unset: no notice would be written,
# and the check says so.
sed -e "s|/var/spool/ftn|$tmp/spool|g" -e 's|^;NETMAIL |NETMAIL |' -e 's|^;NETLIMD -1$|NETLIMD 7|' \
  "$template" >"$tmp/limit.cfg"
check "$tmp/limit.cfg"
if ! grep -qx "pendrix: $tmp/limit.cfg:[0-9]*: no poll notice written: MAINAKA is not set" "$tmp/problems"; then
  echo "a limit with MAINAKA unset should be told"
  show
  failed=1
else
  echo "a limit with MAINAKA unset: no poll notice written"
fi
exit "$failed"
