# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the package tests: builds the Debian package of a build tree
# into a temporary directory, removed when the test ends, and sets $tmp and
# $deb. Exits 1 when cpack fails or makes no package.
#   make_deb CPACK BUILD_DIR
make_deb() {
  if [ ! -f "$2/CPackConfig.cmake" ]; then
    echo "no CPackConfig.cmake in $2"
    exit 1
  fi
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/pendrix-deb.XXXXXX") || exit 1
  trap 'rm -rf "$tmp"' EXIT INT TERM
  # -B keeps the package and cpack's staging tree in the temporary directory.
  if ! "$1" -G DEB -B "$tmp/out" --config "$2/CPackConfig.cmake" >"$tmp/log" 2>&1; then
    echo "cpack -G DEB failed:"
    cat "$tmp/log"
    exit 1
  fi
  deb=$(find "$tmp/out" -maxdepth 1 -name 'pendrix_*.deb' | head -n 1)
  if [ -z "$deb" ]; then
    echo "cpack made no pendrix_*.deb:"
    cat "$tmp/log"
    exit 1
  fi
}
