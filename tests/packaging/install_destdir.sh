#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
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
expect usr/share/man/man1/pendrix.1.gz
expect usr/share/doc/pendrix/copyright
expect usr/share/doc/pendrix/changelog.Debian.gz
expect usr/share/lintian/overrides/pendrix
# The prefix /usr puts the configuration template into /etc.
expect etc/ftn/pendrix.cfg
if [ -f "$tmp/root/etc/ftn/pendrix.cfg" ] && ! cmp -s "$source/packaging/pendrix.cfg" "$tmp/root/etc/ftn/pendrix.cfg"; then
  echo "/etc/ftn/pendrix.cfg is not the template"
  failed=1
fi
# The sysop's README, not the developers' one of the tree.
expect usr/share/doc/pendrix/README
if [ -e "$tmp/root/usr/share/doc/pendrix/README.md" ]; then
  echo "the developers' README.md is installed"
  failed=1
fi
if [ -f "$tmp/root/usr/share/doc/pendrix/README" ] &&
   grep -Eq 'install-deps|examples/|build/' "$tmp/root/usr/share/doc/pendrix/README"; then
  echo "the installed README speaks of the source tree"
  failed=1
fi

# The compressed manual page is the page.
if [ -f "$tmp/root/usr/share/man/man1/pendrix.1.gz" ] &&
   ! gzip -dc "$tmp/root/usr/share/man/man1/pendrix.1.gz" | cmp -s - "$source/docs/pendrix.1"; then
  echo "pendrix.1.gz does not hold docs/pendrix.1"
  failed=1
fi

# cmake --install strips the program.
if command -v readelf >/dev/null 2>&1 && [ -f "$tmp/root/usr/bin/pendrix" ]; then
  if readelf -S "$tmp/root/usr/bin/pendrix" | grep -q '\.symtab'; then
    echo "the installed pendrix is not stripped"
    failed=1
  else
    echo "the installed pendrix is stripped"
  fi
fi

if [ "$failed" -eq 0 ]; then
  got=$("$tmp/root/usr/bin/pendrix" --version 2>&1 | head -n 1)
  if [ "$got" != "Pendrix $version" ]; then
    echo "the installed pendrix --version printed '$got', not 'Pendrix $version'"
    failed=1
  fi
fi

# Nothing lands outside the prefix but the configuration.
stray=$(cd "$tmp/root" && find . -mindepth 1 ! -path './usr*' ! -path ./etc ! -path ./etc/ftn \
          ! -path ./etc/ftn/pendrix.cfg)
if [ -n "$stray" ]; then
  echo "installed outside /usr: $stray"
  failed=1
fi

# Installed again over a configuration the sysop has changed, the
# configuration stays and the template goes beside it.
echo "OUTBOUND /srv/ftn/outb" > "$tmp/root/etc/ftn/pendrix.cfg"
if ! DESTDIR="$tmp/root" "$cmake" --install "$build" --prefix /usr >"$tmp/log" 2>&1; then
  echo "cmake --install over an installed tree failed:"
  cat "$tmp/log"
  exit 1
fi
if [ "$(cat "$tmp/root/etc/ftn/pendrix.cfg")" != "OUTBOUND /srv/ftn/outb" ]; then
  echo "a second cmake --install overwrote /etc/ftn/pendrix.cfg"
  failed=1
elif ! cmp -s "$source/packaging/pendrix.cfg" "$tmp/root/etc/ftn/pendrix.cfg.new"; then
  echo "a second cmake --install left no template in /etc/ftn/pendrix.cfg.new"
  failed=1
else
  echo "a second install keeps /etc/ftn/pendrix.cfg and writes pendrix.cfg.new"
fi

# Any other prefix keeps the configuration under it.
if ! DESTDIR="$tmp/local" "$cmake" --install "$build" --prefix /usr/local >"$tmp/log" 2>&1; then
  echo "cmake --install --prefix /usr/local failed:"
  cat "$tmp/log"
  exit 1
fi
stray=$(cd "$tmp/local" && find . -mindepth 1 -maxdepth 1 ! -name usr)
if [ -n "$stray" ] || [ ! -f "$tmp/local/usr/local/etc/ftn/pendrix.cfg" ]; then
  echo "with --prefix /usr/local the configuration is not /usr/local/etc/ftn/pendrix.cfg: $stray"
  failed=1
fi
exit "$failed"
