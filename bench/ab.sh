#!/usr/bin/env bash
# Times two or more builds of lstprune side by side on one board, interleaved,
# so that what else the machine does weighs on each alike.
#
#   bench/ab.sh [--scratch DIR] [--reps N] [--scale S] NAME=PROGRAM[:OPTIONS] ...
#
# For each NAME=PROGRAM (OPTIONS, comma-separated long options, go before the
# DOS arguments) it measures, each run on a fresh copy of the listings:
#   (a) lstprune '!C:\PCB\DIR.LST' over the whole board, console into a file
#   (b) lstprune 'D:\AREA1' 'C:\PCB\DIR1', the largest listing, console into
#       a file
# and prints medians of wall time and of CPU time (user + system), and the
# peak memory of an extra run. A last line times the index of an area holding
# 131,072 case variants of one name against one of 131,072 distinct names.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
scratch_parent=/tmp
reps=5
scale=1
programs=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --scratch) scratch_parent=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *=*) programs+=("$1"); shift ;;
    *) echo "ab.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[[ ${#programs[@]} -ge 1 ]] || { echo "ab.sh: name at least one NAME=PROGRAM" >&2; exit 2; }

work=$(mktemp -d "$scratch_parent/lstprune-ab.XXXXXX")
trap 'rm -rf "$work"' EXIT
board=$work/board
python3 "$here/gen_board.py" --out "$board" --scale "$scale" >/dev/null
# shellcheck disable=SC1091
. "$board/board.env"
run=$work/run

cpu_of() {  # the children's user + system seconds between two `times` files
  awk 'FNR == 2 { for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t[FILENAME] += p[1] * 60 + p[2] } }
       END { printf "%.3f\n", t[ARGV[2]] - t[ARGV[1]] }' "$1" "$2"
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {
  print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2 }'; }

declare -A wall cpu rss
measure() {  # spec, a or b[, rss]
  local name=${1%%=*} rest=${1#*=} which=$2 mode=${3:-time} program opts t0 t1
  program=${rest%%:*}
  opts=()
  [[ $rest == *:* ]] && IFS=, read -r -a opts <<<"${rest#*:}"
  local -a args
  if [[ $which == a ]]; then args=("!$BOARD_DIRLST"); else args=("$LARGEST_AREA" "$LARGEST_LISTING"); fi
  rm -rf "$run"
  mkdir -p "$run/cwd"
  cp -a "$board/c" "$run/c"
  sync
  cd "$run/cwd"
  export LSTPRUNE_DRIVES="C=$run/c;D=$board/d"
  if [[ $mode == rss ]]; then
    /usr/bin/time -f %M -o "$work/rss" "$program" "${opts[@]}" "${args[@]}" >"$run/out" 2>/dev/null || true
    rss[$name$which]=$(<"$work/rss")
  else
    times >"$work/t0"
    t0=${EPOCHREALTIME/./}
    "$program" "${opts[@]}" "${args[@]}" >"$run/out" 2>"$run/err" || true
    t1=${EPOCHREALTIME/./}
    times >"$work/t1"
    wall[$name$which]+=" $(awk -v d=$((t1 - t0)) 'BEGIN{print d/1e6}')"
    cpu[$name$which]+=" $(cpu_of "$work/t0" "$work/t1")"
  fi
  unset LSTPRUNE_DRIVES
  cd "$work"
}

for ((r = 0; r < reps; r++)); do
  for which in a b; do
    for spec in "${programs[@]}"; do measure "$spec" "$which"; done
  done
done
for which in a b; do
  for spec in "${programs[@]}"; do measure "$spec" "$which" rss; done
done

echo "board: $BOARD_AREAS areas, $BOARD_LINES lines, $BOARD_FILES files; scratch $scratch_parent; medians of $reps"
for which in a b; do
  for spec in "${programs[@]}"; do
    name=${spec%%=*}
    # shellcheck disable=SC2086
    printf '(%s) %-28s wall %7.3f s  cpu %7.3f s  peak %6.1f MiB\n' "$which" "$name" \
      "$(median ${wall[$name$which]})" "$(median ${cpu[$name$which]})" \
      "$(awk -v k="${rss[$name$which]}" 'BEGIN{print k/1024}')"
  done
done

# Case variants: 2^17 spellings of one 17-letter name, against 2^17 names.
variants() {  # dir, distinct or variants
  python3 - "$1" "$2" <<'EOF'
import os, sys
d, kind = sys.argv[1], sys.argv[2]
os.makedirs(d + "/files")
base = "abcdefghijklmnopq"
for i in range(1 << 17):
    if kind == "distinct":
        name = "f%07d.zip" % i
    else:
        name = "".join(c.upper() if (i >> k) & 1 else c for k, c in enumerate(base)) + ".zip"
    open(os.path.join(d, "files", name), "w").close()
with open(d + "/LIST", "wb") as f:
    for i in range(1000):
        f.write(b"%-12s 1  01-01-90 x\r\n" % (b"F%07d.ZIP" % i if kind == "distinct" else b"ABCDEFGH.ZIP"))
EOF
}
for kind in distinct variants; do variants "$work/$kind" "$kind"; done
for spec in "${programs[@]}"; do
  name=${spec%%=*} rest=${spec#*=}
  program=${rest%%:*}
  line="index of 131,072 names, $name:"
  for kind in distinct variants; do
    cp "$work/$kind/LIST" "$work/$kind/LIST.in"
    cd "$work/$kind"
    t0=${EPOCHREALTIME/./}
    "$program" files LIST >/dev/null || true
    t1=${EPOCHREALTIME/./}
    cp LIST.in LIST
    cd "$work"
    line+=" $kind $(awk -v d=$((t1 - t0)) 'BEGIN{printf "%.3f s", d/1e6}')"
  done
  echo "$line"
done
