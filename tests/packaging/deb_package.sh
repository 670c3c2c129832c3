#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# cpack builds a Debian package whose dependencies dpkg-shlibdeps found, and
# the binary unpacked from it runs.
#   deb_package.sh CPACK BUILD_DIR VERSION
set -u
cpack=$1
build=$2
version=$3

for tool in dpkg-deb dpkg-shlibdeps dpkg; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed (Debian packages dpkg and dpkg-dev)"
    exit 77
  fi
done
. "$(dirname "$0")/make_deb.sh"
make_deb "$cpack" "$build"
echo "package: $(basename "$deb")"

failed=0
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = pendrix ] || { echo "Package is '$(field Package)'"; failed=1; }
# The upstream version and a Debian revision: the package is not native, so
# its changelog is changelog.Debian.gz.
case $(field Version) in
  "$version"-[0-9]*) ;;
  *) echo "Version is '$(field Version)', not $version-REVISION"; failed=1 ;;
esac
[ -n "$(field Maintainer)" ] || { echo "no Maintainer"; failed=1; }
[ -n "$(field Section)" ] || { echo "no Section"; failed=1; }
[ -n "$(field Description)" ] || { echo "no Description"; failed=1; }
depends=$(field Depends)
echo "Depends: $depends"
# dpkg-shlibdeps names the packages of the libraries the binary links.
case $depends in
  *libc6*) ;;
  *) echo "Depends lacks libc6, so dpkg-shlibdeps did not run"; failed=1 ;;
esac

dpkg -x "$deb" "$tmp/root"
# Every library the binary links comes from a package named in Depends.
if command -v objdump >/dev/null 2>&1 && [ -f "$tmp/root/usr/bin/pendrix" ]; then
  for soname in $(objdump -p "$tmp/root/usr/bin/pendrix" | awk '$1 == "NEEDED" { print $2 }'); do
    providers=$(dpkg -S "*/$soname" 2>/dev/null | sed 's/[:,].*//' | sort -u)
    if [ -z "$providers" ]; then
      echo "note: $soname belongs to no installed package"
      continue
    fi
    found=""
    for p in $providers; do
      case " $depends," in
        *" $p "*|*" $p,"*) found=$p ;;
      esac
    done
    if [ -n "$found" ]; then
      echo "$soname: $found"
    else
      echo "Depends names none of the packages of $soname ($(echo $providers))"
      failed=1
    fi
  done
fi
for f in usr/bin/pendrix usr/share/man/man1/pendrix.1.gz usr/share/doc/pendrix/copyright \
         usr/share/doc/pendrix/changelog.Debian.gz usr/share/doc/pendrix/README etc/ftn/pendrix.cfg \
         usr/share/lintian/overrides/pendrix; do
  [ -f "$tmp/root/$f" ] || { echo "the package lacks /$f"; failed=1; }
done

# The configuration is a conffile, and the only file in /etc.
dpkg-deb -e "$deb" "$tmp/control"
conffiles=$(cat "$tmp/control/conffiles" 2>/dev/null)
[ "$conffiles" = /etc/ftn/pendrix.cfg ] || { echo "conffiles: '$conffiles'"; failed=1; }
in_etc=$(cd "$tmp/root" && find etc -type f 2>/dev/null)
[ "$in_etc" = etc/ftn/pendrix.cfg ] || { echo "files in /etc: $in_etc"; failed=1; }

# The changelog's latest entry is this package's version.
if [ -f "$tmp/root/usr/share/doc/pendrix/changelog.Debian.gz" ]; then
  top=$(gzip -dc "$tmp/root/usr/share/doc/pendrix/changelog.Debian.gz" | head -n 1)
  case $top in
    "pendrix ($(field Version)) "*) echo "changelog: $top" ;;
    *) echo "the changelog begins '$top', not with version $(field Version)"; failed=1 ;;
  esac
fi

# The binary is stripped and carries Debian's hardening: bound at start
# (BIND_NOW), read-only relocations, a position-independent executable.
if command -v readelf >/dev/null 2>&1 && [ -f "$tmp/root/usr/bin/pendrix" ]; then
  bin=$tmp/root/usr/bin/pendrix
  readelf -S "$bin" | grep -q '\.symtab' && { echo "/usr/bin/pendrix is not stripped"; failed=1; }
  readelf -d "$bin" | grep -Eq 'BIND_NOW|FLAGS_1.*NOW' || { echo "/usr/bin/pendrix lacks BIND_NOW"; failed=1; }
  readelf -l "$bin" | grep -q GNU_RELRO || { echo "/usr/bin/pendrix lacks RELRO"; failed=1; }
  readelf -h "$bin" | grep -q 'DYN (' || { echo "/usr/bin/pendrix is not PIE"; failed=1; }
  readelf -W --dyn-syms "$bin" | grep -q '__stack_chk_fail' || { echo "/usr/bin/pendrix has no stack protector"; failed=1; }
  # A sanitizer build leaves the fortified calls to the sanitizers.
  if readelf -d "$bin" | grep -Eq 'libasan|libtsan'; then
    echo "a sanitizer build: fortified calls not looked for"
  else
    readelf -W --dyn-syms "$bin" | grep -q '_chk@' || { echo "/usr/bin/pendrix calls no fortified function"; failed=1; }
  fi
fi
if [ -x "$tmp/root/usr/bin/pendrix" ]; then
  got=$("$tmp/root/usr/bin/pendrix" --version 2>&1 | head -n 1)
  if [ "$got" = "Pendrix $version" ]; then
    echo "the unpacked pendrix --version printed: $got"
  else
    echo "the unpacked pendrix --version printed '$got', not 'Pendrix $version'"
    failed=1
  fi
else
  echo "no executable /usr/bin/pendrix in the package"
  failed=1
fi
exit "$failed"
