#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The crontab line of the READMEs (the tree's and the sysop's, the same
# line) and of the manual page, run by sh as cron runs it, with stand-ins
# for pendrix and crashmail: a failure of either reaches standard error,
# which cron mails, with its exit status and crashmail's own output; when
# both succeed nothing is said.
#   crontab_line.sh SOURCE_DIR
set -u
source=$1

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pendrix-crontab.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT INT TERM
failed=0

line=$(grep -h '^30 5 \* \* \*  /usr/bin/pendrix ' "$source/README.md" "$source/packaging/README" | sort -u)
count=$(printf '%s\n' "$line" | grep -c .)
if [ "$count" -ne 1 ]; then
  echo "the READMEs should give one and the same crontab line, not:"
  printf '%s\n' "$line"
  exit 1
fi
man_line=$(grep '^30 5 ' "$source/docs/pendrix.1" | sed 's/\\-/-/g')
[ "$man_line" = "$line" ] || { echo "the manual page's line differs: $man_line"; failed=1; }
# cron takes "%" for a line end.
case $line in *%*) echo "the line holds a %, which cron reads as a new line"; failed=1 ;; esac

# stand-in NAME STATUS [TEXT]: a program that prints TEXT, if any, and
# exits STATUS.
stand_in() {
  printf '#!/bin/sh\n' >"$tmp/$1"
  [ -n "${3-}" ] && printf 'echo "%s"\n' "$3" >>"$tmp/$1"
  printf 'exit %s\n' "$2" >>"$tmp/$1"
  chmod +x "$tmp/$1"
}
# run PENDRIX_STATUS CRASHMAIL_STATUS EXPECTED_STDERR
run() {
  stand_in pendrix "$1"
  stand_in crashmail "$2" "Failed to create lock file /etc/ftn/crashmail.prefs.busy"
  command=${line#30 5 \* \* \*  }
  command=$(printf '%s\n' "$command" | sed -e "s|/usr/bin/pendrix|$tmp/pendrix|" -e "s|/usr/bin/crashmail|$tmp/crashmail|")
  sh -c "$command" >"$tmp/out" 2>"$tmp/err"
  if [ "$(cat "$tmp/err")" != "$3" ]; then
    echo "pendrix $1, crashmail $2: stderr '$(cat "$tmp/err")', not '$3'"
    failed=1
  else
    echo "pendrix $1, crashmail $2: '$3'"
  fi
  [ -s "$tmp/out" ] && { echo "pendrix $1, crashmail $2: stdout '$(cat "$tmp/out")'"; failed=1; }
}
run 0 0 ""
run 0 10 "crashmail: exit status 10: Failed to create lock file /etc/ftn/crashmail.prefs.busy"
run 1 0 "pendrix: exit status 1"
run 1 10 "pendrix: exit status 1
crashmail: exit status 10: Failed to create lock file /etc/ftn/crashmail.prefs.busy"
exit "$failed"
