#!/usr/bin/env bash
# Runs each fuzz target of a sanitize build for a bounded number of inputs,
# four at a time, starting afresh from the seeds taken from the sample film.
# With a fixed seed and a fixed number of inputs a run is the same on every
# machine, however fast: what passes here passes in CI. A target that finds a
# crash, a leak or undefined behaviour fails the run; its input is kept in
# <build>/fuzz/findings/.
#   run_fuzzers.sh [build folder] (default build-sanitize)
# FW_FUZZ_RUNS sets the inputs a target (default 30000); FW_FUZZ_SECONDS caps
# each target's time (default 120) on a machine too slow to finish them.
set -euo pipefail
cd "$(dirname "$0")/../.."
build_dir=${1:-build-sanitize}
runs=${FW_FUZZ_RUNS:-30000}
seconds=${FW_FUZZ_SECONDS:-120}
# A fixed seed keeps a CI run reproducible; set FW_FUZZ_SEED=0 for a random one.
seed=${FW_FUZZ_SEED:-1}
source tools/sanitize/options.sh
fuzz_dir="$build_dir/fuzz"
mkdir -p "$fuzz_dir/findings" "$fuzz_dir/logs"

run_one() {
  local target=$1 name
  name=$(basename "$target")
  local corpus="$fuzz_dir/${name}_corpus" budget=$runs
  # Each save-game input writes and reads back a save folder: about 60 inputs
  # a second, so its share is smaller to finish well inside the time cap.
  [[ $name == fuzz_save_game ]] && budget=$((runs / 6))
  rm -rf "$corpus" && mkdir -p "$corpus"
  if "$target" -seed="$seed" -runs="$budget" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$fuzz_dir/findings/${name}-" "$corpus" "$fuzz_dir/${name}_seeds" \
      > "$fuzz_dir/logs/$name.log" 2>&1; then
    echo "fuzz $name: passed ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$fuzz_dir/logs/$name.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz $name: FAILED"
    tail -n 60 "$fuzz_dir/logs/$name.log"
    return 1
  fi
}
export -f run_one
export fuzz_dir runs seconds seed

targets=()
for target in "$fuzz_dir"/*; do
  [[ -f "$target" && -x "$target" ]] && targets+=("$target")
done
((${#targets[@]})) || { echo "no fuzz targets in $fuzz_dir"; exit 1; }
printf '%s\n' "${targets[@]}" | xargs -P 4 -I{} bash -c 'run_one "$@"' _ {}
