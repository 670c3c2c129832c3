#!/bin/sh
# cmake --install into a DESTDIR puts every file where it belongs.
#   install_destdir.sh CMAKE BUILD_DIR SOURCE_DIR VERSION
set -u
cmake=$1
build=$2
source=$3
version=$4

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pendrix-install.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT INT TERM

if ! DESTDIR="$tmp/root" "$cmake" --install "$build" --prefix /usr >"$tmp/log" 2>&1; then
  echo "cmake --install failed:"
  cat "$tmp/log"
  exit 1
fi

failed=0
expect() {
  if [ ! -f "$tmp/root/$1" ]; then
    echo "missing: /$1"
    failed=1
  else
    echo "installed: /$1"
  fi
}

expect usr/bin/pendrix
if [ -f "$tmp/root/usr/bin/pendrix" ] && [ ! -x "$tmp/root/usr/bin/pendrix" ]; then
  echo "/usr/bin/pendrix is not executable"
  failed=1
fi
expect usr/share/man/man1/pendrix.1
# The README and the example are installed when the tree has them.
[ -f "$source/README.md" ] && expect usr/share/doc/pendrix/README.md
[ -f "$source/examples/pendrix.cfg" ] && expect usr/share/doc/pendrix/examples/pendrix.cfg
[ -f "$source/docs/screen.png" ] && expect usr/share/doc/pendrix/docs/screen.png

if [ "$failed" -eq 0 ]; then
  got=$("$tmp/root/usr/bin/pendrix" --version 2>&1 | head -n 1)
  if [ "$got" != "Pendrix $version" ]; then
    echo "the installed pendrix --version printed '$got', not 'Pendrix $version'"
    failed=1
  fi
fi

# Nothing lands outside the prefix.
stray=$(cd "$tmp/root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
if [ -n "$stray" ]; then
  echo "installed outside /usr: $stray"
  failed=1
fi
exit "$failed"
