#!/usr/bin/env bash
# Whole runs of qorSendM against a local server that discards data: a small text message, and
# one with a 50 MB attachment. Prints wall time and peak memory. Argument: the bin directory.
set -euo pipefail
bin=${1:?bin directory}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/qor_bench.XXXXXX)
sink_pid=
cleanup() { [ -n "$sink_pid" ] && kill "$sink_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
cp "$bin/qorSendM" "$work/"
exec 3< <(/usr/bin/python3 "$here/smtp_sink.py")
sink_pid=$!
read -r _ port <&3
printf '[SendMail]\r\nHost=127.0.0.1\r\nPort=%s\r\nFrom=bench@example.com\r\n' "$port" > "$work/qorEmail.dat"
printf '<TO EMAIL="a@example.com">\r\n<SUBJECT CONTENT="small">\r\n<MESSAGE CONTENT="hello">\r\n' > "$work/small.txt"
head -c $((50 * 1024 * 1024)) /dev/urandom > "$work/big.bin"
printf '<TO EMAIL="a@example.com">\r\n<SUBJECT CONTENT="big">\r\n<ATTACHMENT FILE="%s">\r\n' "$work/big.bin" > "$work/big.txt"

# A mail merge as bench_merge makes it (a 2,000-line template, 1,000 variables, 50,000 rows of a
# 5-line block), here as a whole run to "/SAVE".
/usr/bin/python3 - "$work" <<'EOF'
import sys
work = sys.argv[1]
page = ["<html><body>", "<table>", "<!--?BLOCK ROW?-->", "<tr><td><?ITEM?></td>", "<td><?QTY?></td>",
        "<td>&lt;?PRICE?&gt;</td>", "<td><?V7?> <?V42?></td>", "</tr>", "<!--?ENDBLOCK?-->",
        "<!--?PASTE ROWS?-->", "</table>"]
page += ['<p class="l%d">Line %d: <?V%d?> and <? v%d ?></p>' % (i, i, i % 1000, i * 7 % 1000)
         for i in range(8, 2000)]
page.append("</body></html>")
with open(work + "/invoice.htm", "w", newline="") as f:
    f.write("".join(l + "\r\n" for l in page))
cmds = ['<EMAIL TYPE=HTML>', '<TEMPLATE FILE="%s/invoice.htm">' % work]
cmds += ['<VAR V%d="value number %d">' % (v, v) for v in range(1000)]
for r in range(50000):
    cmds += ['<VAR ITEM="Item %d">' % r, '<VAR QTY=%d>' % (r % 17), '<VAR PRICE="%d.50">' % (r % 100),
             '<BLOCK ROW ROWS>']
with open(work + "/merge.txt", "w", newline="") as f:
    f.write("".join(l + "\r\n" for l in cmds))
EOF

measure() {  # name, command file, more arguments
  /usr/bin/time -f "%e %M" -o "$work/time" "$work/qorSendM" "$work/$2" /NODEL "${@:3}"
  read -r secs kb < "$work/time"
  printf '%-28s wall %6.3f s   peak RSS %6d KiB\n' "$1" "$secs" "$kb"
}
measure "small text message" small.txt
measure "50 MiB attachment" big.txt
measure "50,000-row merge to /SAVE" merge.txt /SAVE "$work/merged.htm"
if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 3 --runs 30 "$work/qorSendM $work/small.txt /NODEL" 2>/dev/null | sed -n '1,3p'
  hyperfine -N --warmup 2 --runs 20 \
    "$work/qorSendM $work/merge.txt /NODEL /SAVE $work/merged.htm" 2>/dev/null | sed -n '1,3p'
fi
