#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The manual page renders without a single warning.
#   man_page.sh groff|mandoc PAGE
# Exits 77 (skipped) when the formatter is not installed.
set -u
tool=$1
page=$2

case $tool in
  groff)
    if ! command -v groff >/dev/null 2>&1; then
      echo "SKIP: groff is not installed (Debian package groff-base)"
      exit 77
    fi
    # -ww turns on every warning; -z formats the page and throws the output
    # away, so only the warnings are left on stderr.
    out=$(LC_ALL=C.UTF-8 groff -ww -man -Tutf8 -z "$page" 2>&1)
    status=$?
    ;;
  mandoc)
    if ! command -v mandoc >/dev/null 2>&1; then
      echo "SKIP: mandoc is not installed (Debian package mandoc)"
      exit 77
    fi
    out=$(mandoc -T lint -W warning "$page" 2>&1)
    status=$?
    ;;
  *)
    echo "usage: man_page.sh groff|mandoc PAGE" >&2
    exit 2
    ;;
esac

if [ "$status" -ne 0 ] || [ -n "$out" ]; then
  echo "$tool reports on $page (status $status):"
  echo "$out"
  exit 1
fi
echo "$tool: $page renders without warnings"
