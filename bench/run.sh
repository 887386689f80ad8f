#!/usr/bin/env bash
# Times velatr against the floor of any whole-file sort (velatr_floor: the corpus read, split
# and written back without sorting, through the program's own functions), the previous main
# (built beside from its commit), GNU sort (one thread and every core), uutils sort (every core),
# the same ordering options for each, and `cat in > out` on deterministic corpora, with
# hyperfine in one run: warm (after a run of the same command) and cold (right after a helper
# touched and freed 1 GiB, as after any other work on a machine that hands freed memory back),
# writing fresh names and, for velatr, replacing an existing output. Where this machine runs
# 32-bit programs (tried by running one), the 32-bit build (i686 with SSE2, the code of
# VELATR.EXE) is timed beside the 64-bit one. Prints the ratios, each command's peak memory
# against velatr's budget (input + 24 bytes a line + 16 MB), the fresh memory velatr, the floor,
# the previous main and GNU sort touch (minor page faults), flags a case whose sort phase costs
# more than 3x R's a line, that is slower than the previous main or that touches more memory than
# it, and draws the chart bench/chart.png (gnuplot).
# Usage: bash bench/run.sh [CASE...]   (cases: R P D S V E J L C H F/+12 M/N M/L R/N ... P/R)
# BENCH_RUNS (default 5) sets the runs per command; BENCH_DIR where the corpora are kept;
# BENCH_BASE the commit timed as the previous main (default: the one bench/previous-main names;
# "none" leaves it out).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh --bench
runs=${BENCH_RUNS:-5}
data=${BENCH_DIR:-$PWD/build/bench-data}
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
velatr=$PWD/build/default/src/velatr
corpus=$PWD/build/default/bench/velatr_corpus
phases=$PWD/build/default/bench/velatr_phase_times
floor=$PWD/build/default/bench/velatr_floor
uutils=/usr/lib/cargo/bin/coreutils/sort
cores=$(nproc)
mkdir -p "$data"

# The previous main, built beside from its own commit (the program alone).
base=${BENCH_BASE:-$(cat bench/previous-main)}
velatr_base=""
if [[ "$base" != none ]]; then
  base_dir=$PWD/build/bench-base
  rm -rf "$base_dir/src"
  mkdir -p "$base_dir/src"
  git archive "$base" | tar -x -C "$base_dir/src"
  cmake -S "$base_dir/src" -B "$base_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVELATR_TESTS=OFF -DVELATR_BENCH=OFF >/dev/null
  cmake --build "$base_dir/build" --target velatr >/dev/null
  velatr_base=$base_dir/build/src/velatr
  echo "previous main: $(git log -1 --format='%h %ad' --date=short "$base")" >&2
fi
# Touches 1 GiB and frees it: what the next command finds is memory the host must hand back.
chill='python3 -c "bytearray(1) * (1 << 30)"'

# The 32-bit program, where this machine runs it: decided by running it, not by asking.
velatr32=""
if cmake --preset linux32 >/dev/null 2>&1 &&
  cmake --build --preset linux32 --target velatr >/dev/null 2>&1; then
  # Status 1 is its usage text: it ran. "Exec format error" gives 126, a missing loader 127.
  status=0
  "$PWD/build/linux32/src/velatr" >/dev/null 2>&1 </dev/null || status=$?
  if ((status <= 1)); then
    velatr32=$PWD/build/linux32/src/velatr
  fi
fi
if [[ -z "$velatr32" ]]; then
  echo "this machine runs no 32-bit programs: the 32-bit build is not timed" >&2
fi

cases=("$@")
if ((${#cases[@]} == 0)); then
  cases=(R P D S V E J L C H F/+12 M/N M/L R/N R/L R/R R/+5 P/N P/L P/R P/+5)
fi

# The GNU sort options that order as a velatr switch does.
gnu_options() {
  case "$1" in
    "") ;;
    /N | /L) echo "-f" ;;
    /R) echo "-r" ;;
    /+*) echo "-t "$'\x01'" -k1.${1#/+}" ;;  # the whole line as one field, from that byte
  esac
}

# A command's peak resident memory in KiB and the fresh pages it touched (its minor page faults,
# each a first touch of a page the kernel hands over), the least of RUNS runs, each writing the
# fresh name OUTPUT: run directly, not through a shell, whose own pages would be counted too.
#   memory_of RUNS OUTPUT COMMAND...
memory_of() {
  local times=$1 output=$2 i out peak="" pages=""
  shift 2
  for ((i = 0; i < times; ++i)); do
    rm -f "$output"
    out=$(/usr/bin/time -f '%M %R' "$@" 2>&1 >/dev/null | tail -n 1)
    [[ -z "$peak" || ${out% *} -lt $peak ]] && peak=${out% *}
    [[ -z "$pages" || ${out#* } -lt $pages ]] && pages=${out#* }
  done
  rm -f "$output"
  echo "$peak $pages"
}
page_size=$(getconf PAGESIZE)

results=$(mktemp)
chart_data=$(mktemp)
printf '%-7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s %6s %6s %6s %6s %6s %6s %6s %6s %6s %6s %6s %7s %7s %7s %7s %6s %5s %s %s\n' \
  case warm cold replace floor flr-c prev-w prev-c 32-bit gnu-w gnu-c gnu-all uutils /floor \
  /flr-c /prev /prv-c /gnu-w /gnu-c /uu 32/64 MB MB-gnu MB-max MB-new new-flr new-prv new-gnu \
  ns/ln x-R fits flag >"$results"
r_ns=""
for c in "${cases[@]}"; do
  kind=${c%%/*}
  switch=""
  [[ "$c" == */* ]] && switch="/${c#*/}"
  input="$data/$kind.txt"
  [[ -f "$input" ]] || "$corpus" "$kind" "$input"
  out="$data/out-$$"
  gnu=$(gnu_options "$switch")
  json=$(mktemp)
  commands=(
    --prepare "sh -c 'rm -f $out.velatr; sync'" -n warm "$velatr $input $out.velatr /X $switch"
    --prepare "sh -c 'rm -f $out.velatr; sync; $chill'" -n cold "$velatr $input $out.velatr /X $switch"
    --prepare "sh -c 'cp $input $out.replace; sync'" -n replace "$velatr $input $out.replace /X $switch"
    --prepare "sh -c 'rm -f $out.floor; sync'" -n floor "$floor $input $out.floor"
    --prepare "sh -c 'rm -f $out.floor; sync; $chill'" -n floor-cold "$floor $input $out.floor"
    --prepare "sh -c 'rm -f $out.gnu; sync'" -n gnu-warm "env LC_ALL=C sort --parallel=1 -S 4G $gnu -o $out.gnu $input"
    --prepare "sh -c 'rm -f $out.gnu; sync; $chill'" -n gnu-cold "env LC_ALL=C sort --parallel=1 -S 4G $gnu -o $out.gnu $input"
    --prepare "sh -c 'rm -f $out.gnu; sync'" -n gnu-all "env LC_ALL=C sort --parallel=$cores -S 4G $gnu -o $out.gnu $input"
    --prepare "sh -c 'rm -f $out.cat; sync'" -n cat "sh -c 'cat $input > $out.cat'"
  )

  # uutils sort refuses what is not UTF-8 (Shift-JIS): left out where it fails.
  # shellcheck disable=SC2086 # the options are words, or none
  if env LC_ALL=C $uutils --parallel="$cores" -S 4G $gnu -o "$out.uu" "$input" >/dev/null 2>&1; then
    commands+=(--prepare "sh -c 'rm -f $out.uu; sync'" -n uutils "env LC_ALL=C $uutils --parallel=$cores -S 4G $gnu -o $out.uu $input")
  else
    echo "uutils sort failed on $c: left out" >&2
  fi
  if [[ -n "$velatr32" ]]; then
    commands+=(--prepare "sh -c 'rm -f $out.velatr; sync'" -n 32-bit "$velatr32 $input $out.velatr /X $switch")
  fi
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$json" "${commands[@]}" >/dev/null
  # Today's program and the previous main's, run by turns, warm and cold.
  json_prev=$(mktemp)
  echo '{}' >"$json_prev"
  if [[ -n "$velatr_base" ]]; then
    python3 bench/interleaved.py "$runs" "$json_prev" \
      now-warm "rm -f $out.velatr; sync" "$velatr $input $out.velatr /X $switch" \
      prev-warm "rm -f $out.base; sync" "$velatr_base $input $out.base /X $switch" \
      now-cold "rm -f $out.velatr; sync; $chill" "$velatr $input $out.velatr /X $switch" \
      prev-cold "rm -f $out.base; sync; $chill" "$velatr_base $input $out.base /X $switch"
    rm -f "$out".velatr "$out".base
  fi
  rm -f "$out".velatr "$out".replace "$out".gnu "$out".cat "$out".floor "$out".uu "$out".base
  # Memory, each run writing a fresh name as the warm runs do. A page or two either way is where
  # the stack and the libraries fell, so velatr, the floor and the previous main take the least of
  # three runs; GNU sort, the slowest, runs once.
  # shellcheck disable=SC2086 # the switches and options are words, or none
  read -r mem_velatr new_velatr < <(memory_of 3 "$out.velatr" "$velatr" "$input" "$out.velatr" /X $switch)
  read -r _ new_floor < <(memory_of 3 "$out.floor" "$floor" "$input" "$out.floor")
  new_prev=-
  if [[ -n "$velatr_base" ]]; then
    # shellcheck disable=SC2086
    read -r _ new_prev < <(memory_of 3 "$out.base" "$velatr_base" "$input" "$out.base" /X $switch)
  fi
  # shellcheck disable=SC2086
  read -r mem_gnu new_gnu < <(LC_ALL=C memory_of 1 "$out.gnu" sort --parallel=1 -S 4G $gnu -o "$out.gnu" "$input")
  # shellcheck disable=SC2086 # the switch is a word, or none
  phase_line=$("$phases" "$input" $switch)
  for _ in 1 2; do
    # shellcheck disable=SC2086
    again=$("$phases" "$input" $switch)
    phase_line=$(printf '%s\n%s\n' "$phase_line" "$again")
  done
  python3 - "$json" "$c" "$mem_velatr" "$mem_gnu" "$input" "$phase_line" "${r_ns:-0}" \
    "$chart_data" "$json_prev" "$page_size" "$new_velatr" "$new_floor" "$new_prev" "$new_gnu" \
    <<'PY' | tee -a "$results"
import json, os, re, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
m = {k: r["median"] for k, r in runs.items()}
by_turns = json.load(open(sys.argv[9]))
size = os.path.getsize(sys.argv[5])
sorts, lines = [], 0
for row in sys.argv[6].splitlines():
    t = dict((k, int(v)) for k, v in re.findall(r"([a-z]+) (\d+)", row))
    sorts.append(t["sort"])  # the phase timer gives each phase's own milliseconds
    lines = int(re.search(r"\((\d+) lines\)", row).group(1))
ns = min(sorts) * 1e6 / lines
r_ns = float(sys.argv[7]) or ns
budget = (size + 24 * lines) / 1048576 + 16
mb_velatr, mb_gnu = int(sys.argv[3]) / 1024, int(sys.argv[4]) / 1024
flags = ["SLOW-SORT"] if ns > 3 * r_ns else []
bits32 = m.get("32-bit")
# Against the previous main, from the runs by turns: slower beyond the noise is by more than the
# standard deviations of both commands' runs together.
prev_w = by_turns.get("prev-warm", {}).get("median")
prev_c = by_turns.get("prev-cold", {}).get("median")
def slower(temper):
    now, before = by_turns["now-" + temper], by_turns["prev-" + temper]
    return now["median"] > before["median"] + now["stddev"] + before["stddev"]
if prev_w and (slower("warm") or slower("cold")):
    flags.append("SLOWER-THAN-PREV")
# Fresh memory: pages touched for the first time, in MB. More than the previous main's beyond a
# few pages (the same program's runs differ by some pages: where the stack and the libraries
# fell) is memory every run pays for again.
page_size = int(sys.argv[10])
pages = [int(v) if v != "-" else None for v in sys.argv[11:15]]
new, new_floor, new_prev, new_gnu = [n * page_size / 1048576 if n else None for n in pages]
if pages[2] and pages[0] > pages[2] + 16:
    flags.append("MORE-MEM-THAN-PREV")
now_w = by_turns.get("now-warm", {}).get("median")
now_c = by_turns.get("now-cold", {}).get("median")
def s(v): return "%.3fs" % v if v else "-"
uu = m.get("uutils")
def x(a, b): return "%.2f" % (a / b) if a and b else "-"
def mb(v): return "%.1f" % v if v else "-"
print("%-7s %6.3fs %6.3fs %6.3fs %6.3fs %6.3fs %7s %7s %7s %6.3fs %6.3fs %6.3fs %7s %6.2f %6.2f %6s %6s %6.3f %6.3f %6s %6s %6.0f %6.0f %6.0f %7.1f %7.1f %7s %7.1f %6.0f %5.1f %s %s" % (
    sys.argv[2], m["warm"], m["cold"], m["replace"], m["floor"], m["floor-cold"], s(prev_w),
    s(prev_c), s(bits32), m["gnu-warm"], m["gnu-cold"], m["gnu-all"], s(uu),
    m["warm"] / m["floor"], m["cold"] / m["floor-cold"], x(now_w, prev_w), x(now_c, prev_c),
    m["warm"] / m["gnu-warm"], m["cold"] / m["gnu-cold"], "%.3f" % (m["warm"] / uu) if uu else "-",
    x(bits32, m["warm"]), mb_velatr, mb_gnu, budget, new, new_floor, mb(new_prev), new_gnu, ns,
    ns / r_ns, "yes" if mb_velatr <= budget else "NO", " ".join(flags)))
with open(sys.argv[8], "a") as chart:
    chart.write("%s %.4f %s %.4f %.4f %.4f %s %s\n" % (sys.argv[2], m["warm"],
                "%.4f" % bits32 if bits32 else "NaN", m["gnu-warm"], m["gnu-all"], m["floor"],
                "%.4f" % prev_w if prev_w else "NaN", "%.4f" % uu if uu else "NaN"))
PY
  if [[ "$c" == R ]]; then
    r_ns=$(awk 'NR == 1 {for (i = 1; i <= NF; ++i) if ($i == "ns/ln") n = i} $1 == "R" {print $n}' "$results")
  fi
  rm -f "$json" "$json_prev"
done
base_name=$(git rev-parse --short "$base" 2>/dev/null || echo none)
cat <<EOF
median seconds of $runs runs each. warm: after a run of the same command; cold: after 1 GiB was
touched and freed; replace: velatr over an existing output (warm); floor, flr-c: the corpus
read, split and written back unsorted, warm and cold; prev-w, prev-c: the previous main
($base_name), warm and cold; 32-bit: the i686 build, warm; gnu-w, gnu-c: GNU sort with one
thread, gnu-all with $cores; uutils: uutils sort with $cores. /floor, /flr-c: velatr over the
floor, warm and cold; /prev, /prv-c: over the previous main, the two run by turns (their own
runs, not those of the warm and cold columns); /gnu-w, /gnu-c: over GNU sort's one
thread; /uu: over uutils sort; 32/64: the 32-bit build over the 64-bit one. MB: peak resident
memory; MB-max: input + 24 B/line + 16 MB; MB-new, new-flr, new-prv, new-gnu: the fresh memory
touched by velatr, the floor, the previous main and GNU sort (one thread), minor page faults
times $page_size B (least of three runs, GNU sort's of one): a first touch costs 0.4 to 1.6 ms a
MB on a virtual machine; ns/ln: velatr's sort phase a line (best of three), x-R: that over R's.
Flags: SLOW-SORT, a sort phase over 3x R's a line; SLOWER-THAN-PREV, slower than the previous main
warm or cold by more than the two medians' standard deviations together; MORE-MEM-THAN-PREV,
more fresh pages touched than the previous main, by more than 16.
EOF
cat "$results"
if command -v gnuplot >/dev/null; then
  gnuplot -e "data='$chart_data'; out='bench/chart.png'; has32=$([[ -n $velatr32 ]] && echo 1 || echo 0); hasprev=$([[ -n $velatr_base ]] && echo 1 || echo 0)" \
    bench/chart.gp
  echo "chart: bench/chart.png"
fi
# The chart's data is kept beside it, so that the chart can be drawn again without a run.
cp "$chart_data" bench/chart.dat
rm -f "$results" "$chart_data"
