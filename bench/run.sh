#!/usr/bin/env bash
# Times lstprune on a synthetic board against the floor of standard tools.
#
#   bench/run.sh [--scratch DIR] [--reps N] [--scales "1 0.5"] [--wide FACTOR]
#                [--program PATH] [--build-dir DIR] [--strace] [--keep]
#                [-- gen_board.py options]
#
# For each scale it generates a board (bench/gen_board.py, not timed; scale 1
# is 200 areas, 1,000,000 listing lines, 250,000 files) and measures, each run
# on a fresh copy of the board's listings (copying is not timed):
#   (a)  lstprune '!C:\PCB\DIR.LST' over the whole board, from a scratch cwd
#        on the same file system
#   (b)  lstprune 'D:\AREA1' 'C:\PCB\DIR1' >FILE, the largest listing, its
#        "Keeping:"/"Skipping:" lines into a file
#   floor: cp of the same listings + ls -f of the same directories
#   floor+sync: the same, and an fsync of every copy and of its directory, as
#        lstprune must do before a cleaned listing takes the old one's place
# --wide FACTOR adds a board of the first scale's lines and files spread over
# FACTOR times as many areas: time must not grow with the number of areas alone.
# Each measurement runs --reps times (5), interleaved; medians are shown, of
# wall time and of CPU time (user + system), which other load disturbs less.
# Every run of lstprune is checked: exit status 0, no error line, and the
# cleaned listings byte for byte as the generator says they must come out.
# Scratch data goes to a new directory under --scratch (/tmp), removed at the
# end unless --keep.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
scratch_parent=/tmp
reps=5
scales="1 0.5"
wide=
program=
build_dir=$root/build-bench
keep=0
want_strace=0
gen_args=()

usage() { sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; exit "${1:-0}"; }
while [[ $# -gt 0 ]]; do
  case $1 in
    --scratch) scratch_parent=$2; shift 2 ;;
    --reps) reps=$2; shift 2 ;;
    --scales) scales=$2; shift 2 ;;
    --wide) wide=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    --strace) want_strace=1; shift ;;
    --keep) keep=1; shift ;;
    -h|--help) usage 0 ;;
    --) shift; gen_args=("$@"); break ;;
    *) echo "run.sh: unknown option $1" >&2; usage 2 ;;
  esac
done

if [[ -z $program ]]; then
  echo "building $build_dir (Release, tests off)"
  cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DLSTPRUNE_TESTS=OFF >/dev/null
  cmake --build "$build_dir" -j2 >/dev/null
  program=$build_dir/lstprune
fi
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
[[ -x $program ]] || { echo "run.sh: no program at $program" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "run.sh: /usr/bin/time (package time) is needed" >&2; exit 1; }

mkdir -p "$scratch_parent"
work=$(mktemp -d "$scratch_parent/lstprune-bench.XXXXXX")
cleanup() { if [[ $keep == 0 ]]; then rm -rf "$work"; else echo "scratch data kept in $work"; fi; }
trap cleanup EXIT
run=$work/run

fail() { echo "run.sh: $*" >&2; exit 1; }
seconds() { awk -v d=$(($2 - $1)) 'BEGIN{print d/1e6}'; }
# CPU seconds (user + system) of the children waited for between two `times`
# outputs; `times` runs in this shell, not in a subshell that would reset them.
cpu_seconds() {
  awk 'FNR == 2 { for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t[FILENAME] += p[1] * 60 + p[2] } }
       END { printf "%.3f\n", t[ARGV[2]] - t[ARGV[1]] }' "$1" "$2"
}
# Median, min and max of the numbers given.
stats() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {
  m = (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2; print m, v[1], v[NR] }'; }
median() { stats "$@" | cut -d' ' -f1; }

# The cleaned listings of the run copy, areas in order, must be the generator's.
check_board() {
  local n sum
  sum=$(for ((n = 1; n <= BOARD_AREAS; n++)); do cat "$run/c/pcb/dir$n"; done | md5sum)
  [[ ${sum%% *} == "$BOARD_CLEANED_MD5" ]] || fail "(a) left wrong listings"
  [[ $(grep -c '^Working On:  LstPrune ' "$run/out") == "$BOARD_AREAS" ]] ||
    fail "(a) did not announce every area"
  [[ $(wc -l <"$run/out") == $((BOARD_AREAS + 1)) ]] || fail "(a) wrote error lines: $(head -5 "$run/out")"
}
check_largest() {
  local sum
  sum=$(md5sum <"$run/c/pcb/dir1")
  [[ ${sum%% *} == "$LARGEST_CLEANED_MD5" ]] || fail "(b) left a wrong listing"
}

# The listings and DIR.LST: all that the program writes to. The directories
# of files (d/) are only read, and shared by every run.
fresh_copy() {
  rm -rf "$run"
  mkdir -p "$run/cwd"
  cp -a "$board/c" "$run/c"
  sync
}

# Runs lstprune once on a fresh copy: (a) when $1 is a, else (b). With $2 = rss
# it runs under /usr/bin/time and records the peak memory instead of the time
# (/usr/bin/time is one process start more, which the timed runs leave out).
measure_program() {
  local which=$1 mode=${2:-time} t0 t1 rc=0 out=$run/outb value
  local -a args wrap=()
  if [[ $which == a ]]; then
    args=("!$BOARD_DIRLST")
    out=$run/out
  else
    args=("$LARGEST_AREA" "$LARGEST_LISTING")
  fi
  [[ $mode == rss ]] && wrap=(/usr/bin/time -f %M -o "$work/rss")
  fresh_copy
  cd "$run/cwd"
  export LSTPRUNE_DRIVES="C=$run/c;D=$board/d"
  times >"$work/times0"
  t0=${EPOCHREALTIME/./}
  "${wrap[@]}" "$program" "${args[@]}" >"$out" || rc=$?
  t1=${EPOCHREALTIME/./}
  times >"$work/times1"
  unset LSTPRUNE_DRIVES
  cd "$work"
  [[ $rc == 0 ]] || fail "($which) exit status $rc"
  if [[ $which == a ]]; then check_board; else check_largest; fi
  if [[ $mode == rss ]]; then value=$(<"$work/rss"); else value=$(seconds "$t0" "$t1"); fi
  case $which$mode in
    atime) a_t+=("$value") a_c+=("$(cpu_seconds "$work/times0" "$work/times1")") ;;
    btime) b_t+=("$value") b_c+=("$(cpu_seconds "$work/times0" "$work/times1")") ;;
    arss) a_rss=$value ;;
    brss) b_rss=$value ;;
  esac
}

# A floor: one cp for all the listings, one ls -f for all the directories;
# with sync, one sync that fsyncs each copy and then its directory, in turn.
measure_floor() {  # a or b, then 0 or 1 for sync
  local which=$1 with_sync=$2 t0 t1 s c l
  local -a listings dirs syncs=()
  if [[ $which == a ]]; then
    listings=("${all_listings[@]}") dirs=("${all_dirs[@]}")
  else
    listings=("$board/c/pcb/dir1") dirs=("$board/d/area1")
  fi
  if [[ $with_sync == 1 ]]; then
    for l in "${listings[@]}"; do syncs+=("$run/dst/${l##*/}" "$run/dst"); done
  fi
  rm -rf "$run"
  mkdir -p "$run/dst"
  sync
  times >"$work/times0"
  t0=${EPOCHREALTIME/./}
  cp -t "$run/dst" "${listings[@]}"
  ls -f "${dirs[@]}" >/dev/null
  if [[ $with_sync == 1 ]]; then sync "${syncs[@]}"; fi
  t1=${EPOCHREALTIME/./}
  times >"$work/times1"
  s=$(seconds "$t0" "$t1")
  c=$(cpu_seconds "$work/times0" "$work/times1")
  case $which$with_sync in
    a0) fa_t+=("$s") fa_c+=("$c") ;; a1) fas_t+=("$s") fas_c+=("$c") ;;
    b0) fb_t+=("$s") fb_c+=("$c") ;; b1) fbs_t+=("$s") fbs_c+=("$c") ;;
  esac
}

# One row: label, wall-time array, cpu-time array, lines, [peak kB].
row() {
  local -n wall=$2 cpu=$3
  awk -v l="$1" -v w="$(stats "${wall[@]}")" -v c="$(median "${cpu[@]}")" -v n="$4" \
    -v k="${5:-}" 'BEGIN{
    split(w, W, " ")
    printf "  %-35s %7.3f s [%.3f-%.3f] %9.0f lines/s  cpu %6.3f s", l, W[1], W[2], W[3], n/W[1], c
    if (k != "") printf "  peak %.1f MiB", k/1024
    printf "\n" }'
}
# The ratio of two measurements' medians, wall and cpu; the target is on wall.
ratio() {
  local -n pw=$2 pc=$3 fw=$4 fc=$5
  awk -v l="$1" -v a="$(median "${pw[@]}")" -v b="$(median "${pc[@]}")" \
    -v c="$(median "${fw[@]}")" -v d="$(median "${fc[@]}")" -v t="$6" 'BEGIN{
    printf "    %-33s wall %5.2fx (target <= %sx: %s), cpu %5.2fx\n", l, a / c, t,
      (a / c <= t) ? "met" : "MISSED", b / d }'
}

# Generates a board with the given gen_board.py options, measures it and
# prints its table; leaves its medians in result[label].
declare -A result
bench_board() {
  local label=$1
  shift
  board=$work/board
  rm -rf "$board"
  python3 "$here/gen_board.py" --out "$board" "$@" "${gen_args[@]}" >/dev/null
  # shellcheck disable=SC1091
  source "$board/board.env"
  all_listings=() all_dirs=()
  for ((n = 1; n <= BOARD_AREAS; n++)); do
    all_listings+=("$board/c/pcb/dir$n")
    all_dirs+=("$board/d/area$n")
  done
  echo
  echo "$label: $BOARD_AREAS areas, $BOARD_LINES listing lines ($(du -sm "$board/c" | cut -f1) MB)," \
    "$BOARD_ENTRIES entries, $BOARD_FILES files on disk; largest listing $LARGEST_LINES lines," \
    "$LARGEST_FILES files"

  a_t=() a_c=() b_t=() b_c=() fa_t=() fa_c=() fas_t=() fas_c=() fb_t=() fb_c=() fbs_t=() fbs_c=()
  # Untimed: peak memory, and warm caches for what follows.
  measure_program a rss
  measure_program b rss
  for ((r = 1; r <= reps; r++)); do
    measure_program a; measure_floor a 0; measure_floor a 1
    measure_program b; measure_floor b 0; measure_floor b 1
  done

  row "(a) lstprune !DIR.LST" a_t a_c "$BOARD_LINES" "$a_rss"
  row "    floor: cp + ls -f" fa_t fa_c "$BOARD_LINES"
  row "    floor+sync: cp + ls -f + fsync" fas_t fas_c "$BOARD_LINES"
  # 1.5x the floor is the target on tmpfs, 1.3x floor+sync on a disk.
  ratio "(a) / floor" a_t a_c fa_t fa_c 1.5
  ratio "(a) / floor+sync" a_t a_c fas_t fas_c 1.3
  row "(b) lstprune AREA1 DIR1 >FILE" b_t b_c "$LARGEST_LINES" "$b_rss"
  row "    floor: cp + ls -f" fb_t fb_c "$LARGEST_LINES"
  row "    floor+sync: cp + ls -f + fsync" fbs_t fbs_c "$LARGEST_LINES"
  ratio "(b) / floor" b_t b_c fb_t fb_c 1.5
  ratio "(b) / floor+sync" b_t b_c fbs_t fbs_c 1.5
  awk -v a="$a_rss" -v b="$b_rss" 'BEGIN{m = (a > b) ? a : b
    printf "  peak memory %.1f MiB (target < 8 MiB: %s)\n", m/1024, (m < 8192) ? "met" : "MISSED"}'

  if [[ $want_strace == 1 ]] && command -v strace >/dev/null; then
    fresh_copy
    (cd "$run/cwd" && LSTPRUNE_DRIVES="C=$run/c;D=$board/d" \
      strace -c -w -o "$work/strace" "$program" "!$BOARD_DIRLST" >/dev/null)
    echo "  system calls of one (a) run, strace -c -w (wall time in the calls, inflated by strace):"
    sed -n '1,14p' "$work/strace" | sed 's/^/    /'
  fi
  result[$label]="$(median "${a_t[@]}") $(median "${a_c[@]}") $(median "${b_t[@]}")"
  result[$label]+=" $(median "${b_c[@]}") $BOARD_LINES $LARGEST_LINES $a_rss $b_rss $BOARD_AREAS"
  rm -rf "$board" "$run"
}

echo "lstprune benchmark: $program"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')," \
  "$(awk '/MemTotal/{printf "%.1f GiB", $2/1048576}' /proc/meminfo) memory, load average" \
  "$(cut -d' ' -f1 /proc/loadavg); scratch $work on $(df -T "$work" | awk 'NR==2{print $2}')"
spawn=()
for ((r = 0; r < 9; r++)); do
  t0=${EPOCHREALTIME/./}
  /bin/true
  t1=${EPOCHREALTIME/./}
  spawn+=("$((t1 - t0))")
done
echo "times: median of $reps runs [min-max]; starting a process (/bin/true) takes" \
  "$(awk -v u="$(median "${spawn[@]}")" 'BEGIN{printf "%.1f", u/1000}') ms here; lstprune" \
  "is one process, a floor two (cp, ls) or three (+ sync)"

labels=()
for scale in $scales; do
  bench_board "scale $scale" --scale "$scale"
  labels+=("scale $scale")
done
if [[ -n $wide ]]; then
  first=${scales%% *}
  bench_board "wide x$wide" --scale "$first" --areas "$((200 * wide))" --largest-share 0.001
fi

growth() {  # label, bigger, smaller
  awk -v l="$1" -v x="${result[$2]}" -v y="${result[$3]}" 'BEGIN{
    split(x, p, " "); split(y, q, " ")
    printf "%s: lines x%.2f, areas x%.2f\n", l, p[5]/q[5], p[9]/q[9]
    printf "  (a) wall x%.2f, cpu x%.2f\n", p[1]/q[1], p[2]/q[2]
    printf "  (b) largest listing: lines x%.2f: wall x%.2f, cpu x%.2f\n", p[6]/q[6], p[3]/q[3], p[4]/q[4]
    printf "  peak memory (a) %.1f -> %.1f MiB, (b) %.1f -> %.1f MiB\n", q[7]/1024, p[7]/1024, q[8]/1024, p[8]/1024 }'
}
if [[ ${#labels[@]} -ge 2 || -n $wide ]]; then
  echo
  echo "growth (linear: time grows as lines do, and not with areas alone; memory flat)"
fi
if [[ ${#labels[@]} -ge 2 ]]; then growth "${labels[1]} -> ${labels[0]}" "${labels[0]}" "${labels[1]}"; fi
if [[ -n $wide ]]; then growth "${labels[0]} -> wide x$wide" "wide x$wide" "${labels[0]}"; fi
