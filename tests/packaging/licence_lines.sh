#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Every source file says under which licence it stands, so that a file
# copied out of the tree still carries it.
#   licence_lines.sh SOURCE_DIR
set -u
cd "$1" || exit 1
failed=0
for file in $(find src tests bench fuzz cmake .ci -type f \
                \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.sh' -o -name '*.py' \
                   -o -name '*.cmake' -o -name CMakeLists.txt \) \
                ! -path 'tests/fixtures/*' ! -path 'tests/fuzz-corpus/*') CMakeLists.txt; do
  if ! head -n 3 "$file" | grep -q 'SPDX-License-Identifier: GPL-2.0-or-later'; then
    echo "no licence line in $file"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "every source file carries its licence line"
exit "$failed"
