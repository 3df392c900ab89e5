#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/, writes their seed corpora and
# runs each target for SECONDS (default 60), two at a time on two cores.
# Prints executions per second and coverage per target; exits 1 when any
# target found a crash, leak, timeout or out-of-memory (its input file is
# named in the output).
#
# Usage: scripts/fuzz.sh [SECONDS]     FUZZ_JOBS=N sets targets run at once.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
jobs=${FUZZ_JOBS:-$(nproc)}
dir=build-fuzz

scripts/setup.sh
if [[ ! -f $dir/build.ninja ]]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELUMBRA_FUZZ=ON >/dev/null
fi
cmake --build "$dir" --target velumbra_fuzz

rm -rf "$dir/seeds"
"$dir/fuzz/make_seeds" "$dir/seeds"

# Target and the longest input worth trying: a few tens of kilobytes hold
# every header and chunk layout; settings and command lines are short.
targets=(bmp:65536 ico:65536 png:65536 gif:65536 jpeg:65536 tiff:65536
         metafile:65536 profile:4096 cli:1024 rotation:40000)

export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run() {
  local name=$1 maxLen=$2
  mkdir -p "$dir/corpus/$name" "$dir/artifacts/$name"
  "$dir/fuzz/${name}_fuzzer" "$dir/corpus/$name" "$dir/seeds/$name" \
    -dict="fuzz/$name.dict" -max_len="$maxLen" -rss_limit_mb=2048 \
    -timeout=10 -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/$name/" >"$dir/logs/$name.log" 2>&1
}

mkdir -p "$dir/logs"
echo "== fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at a time" >&2
declare -A status
pids=()
names=()
for entry in "${targets[@]}"; do
  name=${entry%%:*}
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  run "$name" "${entry#*:}" &
  pids+=($!)
  names+=("$name")
done
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then status[${names[$i]}]=0; else status[${names[$i]}]=$?; fi
done

failed=0
printf '%-10s %10s %8s %8s %8s  %s\n' target exec/s cov ft corpus result
for entry in "${targets[@]}"; do
  name=${entry%%:*}
  log=$dir/logs/$name.log
  # The last status line carries the final coverage ("cov: N ft: N").
  last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 || true)
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
  corp=$(sed -nE 's/.* corp: ([0-9]+)\/.*/\1/p' <<<"$last")
  rate=$(sed -nE 's/^stat::average_exec_per_sec: *([0-9]+).*/\1/p' "$log")
  result=ok
  if ((status[$name] != 0)); then
    failed=1
    kind=$(grep -oE 'ERROR: [A-Za-z]+: [a-z -]+|runtime error' "$log" | head -n 1 || true)
    file=$(sed -nE 's/.*(Test unit written to|written to) (.*)$/\2/p' "$log" | tail -n 1)
    result="FAILED (${kind:-exit ${status[$name]}}): ${file:-see $log}"
  fi
  printf '%-10s %10s %8s %8s %8s  %s\n' "$name" "${rate:--}" "${cov:--}" "${ft:--}" "${corp:--}" "$result"
done
if ((failed)); then
  echo "== fuzzing found problems; logs in $dir/logs/" >&2
  exit 1
fi
echo "== fuzzing found nothing" >&2
