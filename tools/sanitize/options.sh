# Sanitizer settings for the sanitize builds' tests and fuzz runs; sourced by
# test.sh and tools/sanitize/run_fuzzers.sh. Child processes (the player and the
# tools that tests start) inherit them.
sanitize_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Leaks are checked at every exit; a report fails the process.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_init_order=1:check_initialization_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$sanitize_dir/lsan.supp:print_suppressions=0}
# The thread-sanitize build: a report fails the process when it ends (exit
# code 66); the second stack of a lock-order report names where the other
# order was taken.
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$sanitize_dir/tsan.supp:print_suppressions=0:second_deadlock_stack=1}
# Mesa's driver is unloaded when the X display closes, leaving the blocks it
# still held unreachable and their stacks unnamed; kept loaded, they are
# neither leaks nor reported.
mesa_driver=/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so
if [[ -f "$mesa_driver" ]]; then
  export LD_PRELOAD="$mesa_driver${LD_PRELOAD:+:$LD_PRELOAD}"
fi
