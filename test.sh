#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (display tests under Xvfb
# when there is no display).
#   ./test.sh                   the normal build in build/
#   ./test.sh --sanitize        the same suite built with AddressSanitizer and
#                               UndefinedBehaviorSanitizer in build-sanitize/, then
#                               each fuzz target for a bounded time
#   ./test.sh --sanitize=thread the tests that run threads (threads and jobs,
#                               resource loading, video, sound, services) built
#                               with ThreadSanitizer in build-tsan/
# Further arguments go to ctest (for example -R 'SaveManagerTest\.Writes').
# Without them, most suites run one process a test fixture rather than one a
# test (cmake/TestEntries.cmake); given them, every test is an entry of its own
# as in a plain ctest run, so a regular expression may name single tests.
set -euo pipefail
cd "$(dirname "$0")"
sanitize=none
case "${1:-}" in
  --sanitize) sanitize=address; shift ;;
  --sanitize=thread) sanitize=thread; shift ;;
esac
./tools/install_deps.sh
# Under this script a display test without a GL context, or a test whose clips
# or tools are missing, fails instead of skipping.
export FW_REQUIRE_ALL=1
# Tests never need a sound card; the player started by tests mixes into SDL's dummy output.
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
case "$sanitize" in
  address)
    FW_SANITIZE=1 ./tools/build.sh
    build_dir=build-sanitize
    source tools/sanitize/options.sh
    ;;
  thread)
    FW_SANITIZE=thread ./tools/build.sh
    build_dir=build-tsan
    source tools/sanitize/options.sh
    ;;
  *)
    ./tools/build.sh
    build_dir=build
    ;;
esac
if (($# == 0)); then
  export FW_TEST_ENTRIES=fixture
fi
ctest_cmd=(ctest --test-dir "$build_dir" --output-on-failure)
if [[ "$sanitize" == thread ]]; then
  # The test groups whose code runs threads; rendering and the play-throughs
  # are left to the other two builds.
  thread_groups=(
    Threads ThreadManagerTest                                 # threads and the job rings
    ResourceCacheTest ResourceLoaderTest ClipResourceTest     # the resource loader
    LocalizationLoaderTest 'SaveManager[A-Za-z]*' SaveGameStateQueuedTest
    SaveGameStateStuckDiskTest SaveGameStateExitTest          # saves on a disk that does not answer
    'MediaEngine[A-Za-z]*' MediaDecoderTest 'RgbaConverter[A-Za-z]*'  # decoding threads
    VideoPlaybackTest VideoPlayerLifecycleTest VideoSetUpGatePlayerTest VideoStartTest
    'SoundEngine[A-Za-z]*' SoundManagerTest SoundPlaybackTest SoundBanksTest  # mixer, bank thread
    AnalyticsManagerTest AnalyticsUnreachable AnalyticsFileHeldAtExit  # the database client, the file's writer
    CrashHandler                                              # crash reports
  )
  ctest_cmd+=(-R "^([A-Za-z]+/)?($(IFS='|'; echo "${thread_groups[*]}"))\.")
fi
if [[ "$sanitize" == address ]]; then
  # The real-window play-throughs drive the same engine paths as the in-process
  # play-throughs, which this build runs under the sanitizers; the normal build
  # runs them against the player as a viewer meets it. The frame passes'
  # bit-for-bit comparisons with the render graph's reference reach the film's
  # places as the in-process play-throughs do and draw each frame twice: the
  # comparison is the normal build's to make.
  ctest_cmd+=(-E '^(Viewer[A-Za-z]*Playthrough|Renderers/FramePassesIdentity)\.')
fi
run=()
if [[ -z "${DISPLAY:-}" ]]; then
  run=(xvfb-run -a -s "-screen 0 1920x1080x24")
fi
if [[ "$sanitize" == address ]]; then
  "${run[@]}" "${ctest_cmd[@]}" -j "$(nproc)" "$@"
  exec ./tools/sanitize/run_fuzzers.sh "$build_dir"
fi
exec "${run[@]}" "${ctest_cmd[@]}" -j "$(nproc)" "$@"
