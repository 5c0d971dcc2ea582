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

measure() {  # name, command file
  /usr/bin/time -f "%e %M" -o "$work/time" "$work/qorSendM" "$work/$2" /NODEL
  read -r secs kb < "$work/time"
  printf '%-28s wall %6.3f s   peak RSS %6d KiB\n' "$1" "$secs" "$kb"
}
measure "small text message" small.txt
measure "50 MiB attachment" big.txt
if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 3 --runs 30 "$work/qorSendM $work/small.txt /NODEL" 2>/dev/null | sed -n '1,3p'
fi
