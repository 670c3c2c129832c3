#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes docs/screen.png: the screen of a real pendrix run, in the middle of
# its scan, taken from a real terminal.
#
#   docs/make-screenshot.sh [BUILD_DIR] [OUTPUT_PNG]
#
# BUILD_DIR defaults to build/ (it is built when it has no pendrix yet) and
# OUTPUT_PNG to docs/screen.png. What it does:
#   1. writes a large outbound in a temporary directory, the way binkd and a
#      tosser keep one on Linux (zones 1 to 3, points, every flavour, "#",
#      "^" and "~" lines), so that the scan lasts long enough to be seen;
#   2. runs pendrix on it in a detached 80 x 25 tmux session;
#   3. once the scan shows a listed file, stops pendrix (SIGSTOP), takes the
#      pane with its colours (tmux capture-pane -e), and lets it go on;
#   4. turns the colour escapes into HTML in the PC's sixteen colours (a few
#      lines of awk below) and the HTML into a PNG (wkhtmltoimage).
#
# Debian packages: tmux wkhtmltopdf fonts-dejavu-core, and what the build
# needs (cmake g++ make libncurses-dev).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
build=${1:-$top/build}
output=${2:-$here/screen.png}

for tool in tmux awk wkhtmltoimage; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "make-screenshot: $tool is missing; apt-get install tmux wkhtmltopdf fonts-dejavu-core" >&2
    exit 1
  fi
done

if [ ! -x "$build/pendrix" ]; then
  cmake -S "$top" -B "$build" >/dev/null
  cmake --build "$build" -j2 --target pendrix
fi
pendrix=$(cd "$build" && pwd)/pendrix

work=$(mktemp -d "${TMPDIR:-/tmp}/ftn.XXXXXX")
session=pendrix-screen-$$
cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# --- 1. The outbound -------------------------------------------------------
# $work/outb is zone 2, outb.001 and outb.003 hold zones 1 and 3; the files
# waiting lie in $work/files (file echoes), $work/outb (mail bundles) and
# $work/attach (file attaches). Sizes come from sparse files, ages from
# touch -d, so the tree is large in names and small on disk.
ftn=$work
mkdir -p "$ftn/outb" "$ftn/outb.001" "$ftn/outb.003" "$ftn/files" "$ftn/attach" "$ftn/netmail"

awk -v ftn="$ftn" 'BEGIN {
  srand(437)
  areas = "fidonews nodediff nodelist pointlst ftsc_pub pascal_c linux_fs"
  n_areas = split(areas, area, " ")
  # The files of the file echoes: a pool that the flow files list again and again.
  for (i = 0; i < 400; i++) {
    a = area[1 + i % n_areas]
    name[i] = sprintf("%s/files/%s/%s%03d.%s", ftn, a, substr(a, 1, 5), i,
                      (i % 3 == 0) ? "zip" : ((i % 3 == 1) ? "tic" : "lzh"))
    print "mkdir -p " ftn "/files/" a
    printf "truncate -s %d %s\n", 2000 + int(rand() * 3000000), name[i]
    printf "touch -d \"%d days ago\" %s\n", int(rand() * 40), name[i]
  }
  flavours = "cidfhh"
  zones[1] = "outb"; zones[2] = "outb.001"; zones[3] = "outb.003"
  for (d = 0; d < 900; d++) {
    dir = zones[1 + d % 3]
    net = (d % 3 == 1) ? 100 + d % 7 : 5020 + d % 11
    node = 1 + d * 7 % 4000
    f = substr(flavours, 1 + d % 6, 1)
    flow = sprintf("%s/%s/%04x%04x.%slo", ftn, dir, net, node, f)
    if (d % 40 == 0) {
      # A boss node with two points.
      pnt = sprintf("%s/%s/%04x%04x.pnt", ftn, dir, net, node)
      system("mkdir -p " pnt)
      for (p = 1; p <= 2; p++) {
        pflow = sprintf("%s/%08x.%slo", pnt, p, substr(flavours, 1 + (d + p) % 6, 1))
        bundle = sprintf("%s/%s/%08x.su%d", ftn, dir, d * 16 + p, p)
        printf "truncate -s %d %s\n", 1000 + int(rand() * 60000), bundle
        print "#" bundle > pflow
        for (k = 0; k < 60; k++) print name[int(rand() * 400)] > pflow
        close(pflow)
      }
    }
    bundle = sprintf("%s/%s/%08x.mo%d", ftn, dir, d, d % 7)
    printf "truncate -s %d %s\n", 500 + int(rand() * 90000), bundle
    printf "touch -d \"%d days ago\" %s\n", int(rand() * 9), bundle
    print "#" bundle > flow
    if (d % 5 == 0) {
      attach = sprintf("%s/attach/report%03d.txt", ftn, d)
      printf "truncate -s %d %s\n", 100 + int(rand() * 20000), attach
      print "^" attach > flow
    }
    lines = 150 + int(rand() * 300)
    for (k = 0; k < lines; k++) {
      # Now and then a line that the mailer has sent already.
      print ((k % 37 == 5) ? "~" : "") name[int(rand() * 400)] > flow
    }
    close(flow)
  }
}' > "$work/make-files.sh"
sh "$work/make-files.sh"

cat > "$work/pendrix.cfg" <<EOF
; The screen shot's configuration: a node of zone 2 with two more zones.
OUTBOUND $ftn/outb
MAINZONE 2
MAXZONE 4
MAINAKA 2:5020/1234
ASCFILE $ftn/hold.txt
SYSOP Joe_Smith
BMODE K
SEPARATE 5
NETMAIL $ftn/netmail
NETLIMF 200
NETLIMD 30
NETLIMK 90000
BUNDLE 2:5020/100 2:5020/101 2:5020/102
EOF

# --- 2. The run in a real terminal ---------------------------------------
# -u: tmux draws UTF-8; the shell in the pane gets a UTF-8 locale, so the
# screen's CP437 glyphs arrive as themselves.
tmux -u new-session -d -s "$session" -x 80 -y 25 \
  "env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=tmux-256color sh -c 'echo \$\$ > $work/pid; exec $pendrix $work/pendrix.cfg; '; sleep 30"
tmux set-option -t "$session" remain-on-exit on >/dev/null

# --- 3. The moment --------------------------------------------------------
# Wait until the panel's "File #" row holds a number, then freeze the run.
tries=0
while :; do
  tries=$((tries + 1))
  if [ "$tries" -gt 600 ]; then
    echo "make-screenshot: the scan never showed a listed file" >&2
    tmux capture-pane -p -t "$session" >&2
    exit 1
  fi
  if [ -s "$work/pid" ] && tmux capture-pane -p -t "$session" | grep -q 'File # *: *[0-9]'; then
    pid=$(cat "$work/pid")
    kill -STOP "$pid" 2>/dev/null || { sleep 0.01; continue; }
    # One more look, in case the last refresh came after the grep.
    sleep 0.2
    tmux capture-pane -e -p -t "$session" > "$work/screen.ansi"
    tmux capture-pane -p -t "$session" > "$work/screen.txt"
    [ -n "${PENDRIX_SCREEN_KEEP:-}" ] && cp "$work/screen.ansi" "$PENDRIX_SCREEN_KEEP"
    kill -CONT "$pid" 2>/dev/null || true
    # A refresh frozen half-way is not kept: the picture needs the listed
    # file's number and the panel's closing rule on the last row; otherwise
    # the run goes on and is caught again.
    if grep -q 'File # *: *[0-9]' "$work/screen.txt" &&
       sed -n '25p' "$work/screen.txt" | grep -q -- '-----------'; then break; fi
  fi
  sleep 0.02
done

# --- 4. The picture -------------------------------------------------------
# The pane's SGR sequences (what tmux capture-pane -e writes: 30-37, 90-97,
# 40-47, 100-107, 38;5;n, 48;5;n, 1, 7, 0) become one HTML span per run of
# cells with the same colours, in the PC's sixteen colours.
sgr_to_html() {
  awk '
  BEGIN {
    split("000000 aa0000 00aa00 aa5500 0000aa aa00aa 00aaaa aaaaaa " \
          "555555 ff5555 55ff55 ffff55 5555ff ff55ff 55ffff ffffff", pal, " ")
    esc = sprintf("%c", 27)
    fg = 7; bg = 0; bold = 0; rev = 0; open = 0
  }
  function style(   f, b, t) {
    f = fg; b = bg
    if (bold && f < 8) f += 8
    if (rev) { t = f; f = b; b = t }
    return "color:#" pal[f + 1] ";background:#" pal[b + 1]
  }
  function text(s,   cur) {
    if (s == "") return
    gsub(/&/, "\\&amp;", s); gsub(/</, "\\&lt;", s); gsub(/>/, "\\&gt;", s)
    cur = style()
    if (!open || cur != last) {
      if (open) printf "</span>"
      printf "<span style=\"%s\">", cur
      open = 1; last = cur
    }
    printf "%s", s
  }
  function sgr(params,   n, p, i, c) {
    if (params == "") params = "0"
    n = split(params, p, ";")
    for (i = 1; i <= n; i++) {
      c = p[i] + 0
      if (c == 0) { fg = 7; bg = 0; bold = 0; rev = 0 }
      else if (c == 1) bold = 1
      else if (c == 22) bold = 0
      else if (c == 7) rev = 1
      else if (c == 27) rev = 0
      else if (c >= 30 && c <= 37) fg = c - 30
      else if (c == 39) fg = 7
      else if (c >= 90 && c <= 97) fg = c - 90 + 8
      else if (c >= 40 && c <= 47) bg = c - 40
      else if (c == 49) bg = 0
      else if (c >= 100 && c <= 107) bg = c - 100 + 8
      else if ((c == 38 || c == 48) && p[i + 1] == 5) {
        if (p[i + 2] + 0 < 16) { if (c == 38) fg = p[i + 2] + 0; else bg = p[i + 2] + 0 }
        i += 2
      }
    }
  }
  {
    line = $0
    while ((k = index(line, esc "[")) > 0) {
      text(substr(line, 1, k - 1))
      line = substr(line, k + 2)
      if (match(line, /^[0-9;]*[A-Za-z]/)) {
        seq = substr(line, 1, RLENGTH)
        if (substr(seq, RLENGTH, 1) == "m") sgr(substr(seq, 1, RLENGTH - 1))
        line = substr(line, RLENGTH + 1)
      }
    }
    text(line)
    printf "\n"
  }
  END { if (open) printf "</span>" }'
}

{
  cat <<'EOF'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
body { margin: 0; background: #000000; }
pre { margin: 0; padding: 10px 12px; display: inline-block; width: 80ch;
      font-family: "DejaVu Sans Mono", monospace; font-size: 18px; line-height: 1.0;
      color: #aaaaaa; background: #000000; }
</style></head><body><pre>
EOF
  sgr_to_html < "$work/screen.ansi"
  echo '</pre></body></html>'
} > "$work/screen.html"

# Qt's PNG writer reads the quality as the inverse of its compression level:
# 0 packs the picture to some 60 KB instead of 1.6 MB of raw pixels.
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work \
  wkhtmltoimage --quiet --width 800 --quality 0 --format png "$work/screen.html" "$work/screen.png" 2>/dev/null
cp "$work/screen.png" "$output"
echo "make-screenshot: wrote $output"
