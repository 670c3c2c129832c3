#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The set-up script installs only what is missing, through sudo when not
# root, and a second run installs nothing. dpkg-query, apt-get, id and sudo
# are stand-ins on PATH that keep the "installed" packages in a file, so
# nothing on this machine changes. On the machine itself, where .ci/run has
# installed every list, a dry run names nothing.
#   install_deps.sh SOURCE_DIR
set -u
source=$1
script=$source/.ci/install-deps

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pendrix-deps.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir "$tmp/bin"
failed=0

# The stand-ins. The installed set starts as two of the build packages.
printf 'make\ng++\n' >"$tmp/installed"
cat >"$tmp/bin/dpkg-query" <<STUB
#!/bin/sh
for last; do :; done
grep -qx "\$last" "$tmp/installed" && { printf 'install ok installed'; exit 0; }
echo "dpkg-query: no packages found matching \$last" >&2
exit 1
STUB
cat >"$tmp/bin/apt-get" <<STUB
#!/bin/sh
echo "apt-get \$*" >>"$tmp/calls"
# Lines as apt-get and dpkg print them even with -qq.
echo "Selecting previously unselected package stand-in."
echo "Setting up stand-in ..." >&2
[ -e "$tmp/apt-fails" ] && { echo "E: Unable to locate package stand-in" >&2; exit 100; }
[ "\$1" = update ] && exit 0
for arg; do
  case \$arg in -*|install) ;; *) echo "\$arg" >>"$tmp/installed" ;; esac
done
STUB
cat >"$tmp/bin/id" <<STUB
#!/bin/sh
cat "$tmp/uid"
STUB
cat >"$tmp/bin/sudo" <<STUB
#!/bin/sh
echo sudo >>"$tmp/calls"
exec "\$@"
STUB
chmod +x "$tmp/bin/"*
echo 0 >"$tmp/uid"

run() {
  : >"$tmp/calls"
  PATH="$tmp/bin:$PATH" sh "$script" "$@" >"$tmp/out" 2>&1
}
packages() { sed 's/#.*//' "$@" | tr -s ' \t' '\n' | sed '/^$/d'; }
build_missing=$(packages "$source/.ci/packages-build" | grep -vx -e make -e 'g++' | tr '\n' ' ')

run --dry-run build
[ "$(tr '\n' ' ' <"$tmp/out")" = "$build_missing" ] || { echo "dry run listed: $(cat "$tmp/out")"; failed=1; }
[ -s "$tmp/calls" ] && { echo "a dry run called: $(cat "$tmp/calls")"; failed=1; }

run build || { echo "the first run failed: $(cat "$tmp/out")"; failed=1; }
expected="apt-get update -qq
apt-get install -y -qq --no-install-recommends ${build_missing% }"
[ "$(cat "$tmp/calls")" = "$expected" ] || { echo "the first run called:"; cat "$tmp/calls"; failed=1; }

# apt-get's and dpkg's lines stay out of the set-up's output.
grep -q -e 'Selecting previously' -e 'Setting up' "$tmp/out" && { echo "apt-get's lines were shown: $(cat "$tmp/out")"; failed=1; }
echo "first build run: $(cat "$tmp/out")"

run build || { echo "the second run failed: $(cat "$tmp/out")"; failed=1; }
[ -s "$tmp/calls" ] && { echo "the second run called: $(cat "$tmp/calls")"; failed=1; }
echo "second build run: $(cat "$tmp/out")"

# Not root: the test packages go through sudo, and then nothing is left.
echo 1000 >"$tmp/uid"
run test || { echo "the test run failed: $(cat "$tmp/out")"; failed=1; }
grep -q '^sudo$' "$tmp/calls" || { echo "the run as a user did not use sudo"; failed=1; }
grep -q 'install.* make' "$tmp/calls" && { echo "the test run installed make again"; failed=1; }
run --dry-run test
[ -s "$tmp/out" ] && { echo "after the test run, still missing: $(cat "$tmp/out")"; failed=1; }
run test
[ -s "$tmp/calls" ] && { echo "a second test run called: $(cat "$tmp/calls")"; failed=1; }

# A failing apt-get is shown with all it said, and the script fails.
printf 'make\n' >"$tmp/installed"
: >"$tmp/apt-fails"
run build
[ $? -eq 1 ] || { echo "a failing apt-get did not fail the run"; failed=1; }
grep -q 'E: Unable to locate package stand-in' "$tmp/out" || { echo "apt-get's error was not shown: $(cat "$tmp/out")"; failed=1; }
rm -f "$tmp/apt-fails"

run nonsense
[ $? -eq 2 ] || { echo "an unknown list was not a usage error"; failed=1; }
# The option after the list is no dry run: it is refused, and nothing is
# installed.
printf 'make\n' >"$tmp/installed"
run build --dry-run
[ $? -eq 2 ] || { echo "'build --dry-run' was not a usage error"; failed=1; }
[ -s "$tmp/calls" ] && { echo "'build --dry-run' called: $(cat "$tmp/calls")"; failed=1; }

# This machine: every package of both lists is there, so a dry run names none.
if command -v dpkg-query >/dev/null 2>&1; then
  left=$(sh "$script" --dry-run test 2>&1)
  if [ -n "$left" ]; then
    echo "note: not installed here: $(echo $left)"
  fi
fi

[ "$failed" -eq 0 ] && echo "install-deps installs only what is missing, once"
exit "$failed"
