#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Every configuration keyword has its own entry in the manual page, and the
# page has every section a sysop looks for.
#   man_page_keywords.sh PAGE
set -u
page=$1
failed=0

for keyword in OUTBOUND MAINAKA ASCFILE MAINZONE DOMAIN TICFILE MAILFILE SEPARATE \
               SYSOP SYSNAME MAXZONE BMODE LOOKERS NETMAIL NETLIMF NETLIMD NETLIMK NETFLAG PACKETS \
               NOTICEDAYS STATEFILE METRICS BUNDLE NAME FILEBOXES ASO FILEBOX; do
  # An entry is a tagged paragraph whose tag starts with the keyword in bold.
  if ! grep -Eq "^(\.BI? $keyword( |\$)|\\\\fB$keyword\\\\f[PR])" "$page"; then
    echo "no entry for the keyword $keyword"
    failed=1
  fi
done

for section in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" ENVIRONMENT EXAMPLES "SEE ALSO"; do
  if ! grep -Eq "^\.SH \"?$section\"?\$" "$page"; then
    echo "no section $section"
    failed=1
  fi
done

for word in NO_COLOR 'binkd (8)' 'crashmail (1)'; do
  if ! grep -Fq "$word" "$page"; then
    echo "the page does not mention $word"
    failed=1
  fi
done

[ "$failed" -eq 0 ] && echo "every keyword and section is there"
exit "$failed"
