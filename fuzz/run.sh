#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) in parallel: each first replays
# its seed corpus and its regression inputs, then fuzzes for SECONDS. Prints
# executions and findings per target; exits 1 when any target found something.
#
#   fuzz/run.sh [--build DIR] [--jobs N] [--runs N] [--timeout S] [--report-new] SECONDS [TARGET...]
#
# --build       the fuzz build folder (default build/fuzz; see fuzz/README.md)
# --jobs        targets run at once (default: the number of cores)
# --runs        a target also stops after N executions (the long run: fast
#               targets stop at their count, slow ones at SECONDS)
# --timeout     seconds one input may run before it counts as a hang
#               (default 25; raise it when the run shares a busy machine at
#               a low priority, where a waiting target is not a hanging one)
# --report-new  a failing replay still fails the run, but a finding of this
#               run's fuzzing is only reported (the test script's brief run:
#               a fault that chance turns up in a few seconds is shown in its
#               output and kept, without failing the whole suite)
#
# New inputs go to DIR/fuzzwork/<target>/corpus (kept between runs, so a long
# run goes on where the last one stopped); a finding is written to
# DIR/fuzzwork/<target>/findings/ and the log to DIR/fuzzwork/<target>/log.txt.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$here/../build/fuzz"
jobs="$(nproc)"
report_new=0
runs=0
timeout=25
while (($#)); do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --timeout) timeout="$2"; shift 2 ;;
    --report-new) report_new=1; shift ;;
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
    *) break ;;
  esac
done
seconds="${1:?usage: fuzz/run.sh [--build DIR] [--jobs N] [--runs N] [--timeout S] [--report-new] SECONDS [TARGET...]}"
shift
build="$(cd "$build" && pwd)"
bin="$build/fuzzbin"
work="$build/fuzzwork"

targets=("$@")
if ((${#targets[@]} == 0)); then
  for t in "$bin"/*_fuzz; do
    [ -x "$t" ] && targets+=("$(basename "$t")")
  done
fi
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets in $bin: configure with scripts/setup.sh $build -DVELL_BUILD_FUZZ=ON" >&2
  exit 2
fi

symbolizer="$(command -v llvm-symbolizer || true)"
[ -z "$symbolizer" ] && [ -x /usr/lib/llvm-14/bin/llvm-symbolizer ] && symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
export ASAN_OPTIONS="detect_leaks=1:alloc_dealloc_mismatch=0:abort_on_error=1:symbolize=1"
export LSAN_OPTIONS="suppressions=$here/../tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
export QT_QPA_PLATFORM=offscreen

# One target: replay, then fuzz. Writes a summary line to $dir/result.
run_one() {
  local name="$1" dir="$work/$1"
  local seeds="$here/corpus/$name" regressions="$here/regressions/$name"
  rm -rf "$dir/findings" "$dir/result"
  mkdir -p "$dir/corpus" "$dir/findings"
  # The target's home and scratch files, in memory where possible: the
  # targets that write files would otherwise wait on the disk at every sync.
  local home
  home="$(mktemp -d "$scratch_root/vellfuzz-$name-XXXXXX")"
  mkdir -p "$home/config" "$home/data" "$home/tmp" "$home/run"
  chmod 700 "$home/run"
  local -a env=(HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
                XDG_RUNTIME_DIR="$home/run" TMPDIR="$home/tmp" WINEPREFIX="$home/wine")
  local -a opts=(-timeout="$timeout" -rss_limit_mb=2048 -artifact_prefix="$dir/findings/" -print_final_stats=1)
  [ -f "$here/dict/$name.dict" ] && opts+=(-dict="$here/dict/$name.dict")
  : > "$dir/log.txt"

  # Replay: every seed and regression input once.
  local -a inputs=()
  local f replayed=0 status=ok
  for f in "$seeds"/* "$regressions"/*; do
    [ -f "$f" ] && inputs+=("$f")
  done
  if ((${#inputs[@]})); then
    if ! env "${env[@]}" "$bin/$name" "${opts[@]}" "${inputs[@]}" >>"$dir/log.txt" 2>&1; then
      status="replay failed"
    fi
    replayed=${#inputs[@]}
  fi

  # Fuzz, starting from the work corpus, the seeds and the regressions.
  local execs=0
  if [ "$status" = ok ] && [ "$seconds" -gt 0 ]; then
    local -a limit=(-max_total_time="$seconds")
    ((runs > 0)) && limit+=(-runs="$runs")
    local -a dirs=("$dir/corpus")
    [ -d "$seeds" ] && dirs+=("$seeds")
    [ -d "$regressions" ] && dirs+=("$regressions")
    # The seeds set the length of the inputs libFuzzer makes (4096 at least),
    # not a large regression input (a table of thousands of entries, say),
    # which would make every input that large and the fuzzing slow; such an
    # input is mutated from its first bytes.
    local maxlen=4096 size
    for f in "$seeds"/*; do
      [ -f "$f" ] || continue
      size=$(stat -c %s "$f")
      ((size > maxlen)) && maxlen=$size
    done
    limit+=(-max_len="$maxlen")
    if ! env "${env[@]}" "$bin/$name" "${opts[@]}" "${limit[@]}" "${dirs[@]}" >>"$dir/log.txt" 2>&1; then
      status="fuzzing failed"
    fi
    execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log.txt" | tail -1)"
    execs="${execs:-0}"
  fi
  # libFuzzer also keeps inputs that ran for over 10 s ("slow-unit-..."):
  # worth a look on an idle machine, but not a fault by themselves.
  local findings
  findings="$(find "$dir/findings" -type f ! -name 'slow-unit-*' | wc -l)"
  if [ "$status" != ok ] && [ "$findings" -eq 0 ]; then
    findings=1 # stopped without an artifact (replay failure): the log tells
  fi
  rm -rf "$home"
  echo "$name $replayed $execs $findings $status" > "$dir/result"
}

mkdir -p "$work"
scratch_root="$work"
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_root=/dev/shm
echo "Fuzzing ${#targets[@]} targets for ${seconds} s each, $jobs at a time (logs in $work)"
running=0
for t in "${targets[@]}"; do
  if [ ! -x "$bin/$t" ]; then
    echo "no such fuzz target: $t" >&2
    exit 2
  fi
  run_one "$t" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
printf '%-24s %10s %14s %9s  %s\n' target replayed executions findings result
for t in "${targets[@]}"; do
  read -r name replayed execs findings status < "$work/$t/result" || { name=$t replayed=0 execs=0 findings=1 status="no result"; }
  printf '%-24s %10s %14s %9s  %s\n' "$name" "$replayed" "$execs" "$findings" "$status"
  if [ "$findings" -ne 0 ]; then
    if ((report_new)) && [ "$status" = "fuzzing failed" ]; then
      echo "    NEW FINDING of this run's fuzzing (reported, not failing the run; mend it and keep the input in fuzz/regressions/):"
    else
      failed=1
    fi
    for f in "$work/$t"/findings/*; do
      [ -f "$f" ] && [[ "$(basename "$f")" != slow-unit-* ]] && echo "    finding: $f"
    done
    echo "    log: $work/$t/log.txt"
    grep -m1 -E "ERROR: (Address|Undefined|Leak)Sanitizer|runtime error|FUZZ_CHECK failed|ERROR: libFuzzer" \
      "$work/$t/log.txt" | sed 's/^/    /' || true
  fi
  for f in "$work/$t"/findings/slow-unit-*; do
    [ -f "$f" ] && echo "    slow input (over 10 s, not counted): $f"
  done
done
exit "$failed"
