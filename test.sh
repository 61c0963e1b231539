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
# Notes of the tests (tests/support/test_notes.h): what a test tells worth a
# look that is no failure, which ctest hides with a passing test's output.
# The tests add them to this file; they are printed once the tests have run.
export FW_TEST_NOTES="$PWD/$build_dir/test_notes.txt"
rm -f "$FW_TEST_NOTES"
print_notes() {
  if [[ -s "$FW_TEST_NOTES" ]]; then
    echo
    echo "Notes of the tests ($FW_TEST_NOTES):"
    cat "$FW_TEST_NOTES"
  fi
}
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
    CrashHandler AnOverflowInAThread                          # crash reports
  )
  ctest_cmd+=(-R "^([A-Za-z]+/)?($(IFS='|'; echo "${thread_groups[*]}"))\.")
fi
if [[ "$sanitize" == address ]]; then
  # The real-window play-throughs drive the same engine paths as the in-process
  # play-throughs, which this build runs under the sanitizers; the normal build
  # runs them against the player as a viewer meets it. The frame passes'
  # bit-for-bit comparisons with the render graph's reference reach the film's
  # places as the in-process play-throughs do and draw each frame twice: the
  # comparison is the normal build's to make. The film-wide tests run on both
  # render devices (Renderers/<test>/OpenGL and /NullDevice) take the same
  # engine paths on each; on OpenGL most of their time is Mesa's software
  # renderer, which is not built with the sanitizers. This build runs them on
  # the recording device, the OpenGL back-end's own suites under the
  # sanitizers, and the normal build runs them on OpenGL. (The fixtures named
  # are those run on both devices; a test run on OpenGL only stays here.) The
  # walks that box every text of every node and menu page in each language
  # continue saves and open menus as the sanitized play-throughs do, and lay
  # text out with the sanitized text suites' code: whether a letter leaves the
  # picture is the normal build's to judge.
  both_devices='MenuPanels|Playthrough|PlaythroughSettings|PlaythroughVillage|StartOrder|StoryChoices'
  ctest_cmd+=(-E "^(Viewer[A-Za-z]*Playthrough\\.|Renderers/FramePassesIdentity\\.|FilmTextsInTheWindow\\.|Renderers/($both_devices)\\..*/OpenGL\$)")
fi
if [[ "$sanitize" == none ]]; then
  # The one real-window start this build's player is sanitized for: its first
  # menu, New game as soon as it is taken, the first node. The real-window
  # play-throughs take that road with the normal build's player, each from a
  # first start of its own; the sanitizer build runs it with its own (the
  # in-process play-throughs take the same engine paths, but not on the real
  # renderer in a window).
  ctest_cmd+=(-E '^ViewerFirstStart\.')
fi
# Arguments (a -R expression, say) may mean ViewerFirstStart, which this build leaves out: said once the run
# is over, so that an expression naming only it does not end in a silent run of nothing.
left_out_note=
if [[ "$sanitize" == none ]] && (($# > 0)); then
  left_out_note="Note: ViewerFirstStart runs in ./test.sh --sanitize only; this build leaves it out."
fi
print_left_out() {
  if [[ -n "$left_out_note" ]]; then
    echo
    echo "$left_out_note"
  fi
}
run=()
if [[ -z "${DISPLAY:-}" ]]; then
  # One X server for the whole run. Without -noreset it resets each time its
  # last client leaves, and a test connecting at that moment is refused or cut
  # off: a test that closes its display and opens another, with no other test
  # on the server, could die by SIGPIPE mid-run.
  run=(xvfb-run -a -s "-screen 0 1920x1080x24 -noreset")
fi
if [[ "$sanitize" == address ]]; then
  status=0
  "${run[@]}" "${ctest_cmd[@]}" -j "$(nproc)" "$@" || status=$?
  print_notes
  ((status == 0)) || exit "$status"
  exec ./tools/sanitize/run_fuzzers.sh "$build_dir"
fi
if [[ "$sanitize" == none ]] && (($(nproc) < 4)); then
  # The real-window play-throughs (the tests labelled "first") each claim two
  # processors, what the player's renderer draws with. A machine of two or
  # three processors runs them on their own before the rest of the suite:
  # those labelled "alone", whose viewer must beat a node's own wait with a
  # gesture or a timed choice, one at a time; the others, which spend much of
  # their time on the film's own clock (fades, clips, the credits) and on
  # their looks at the window, two at a time, which takes some three fifths
  # of the time one at a time does. Two players share the processors at one
  # to three frames a second; they draw at a lower priority than the tests'
  # looks and hands and their X servers, which would otherwise leave a look or
  # a click waiting for the processor.
  status=0
  "${run[@]}" "${ctest_cmd[@]}" -j "$(nproc)" -L '^alone$' "$@" || status=$?
  FW_VIEWER_PLAYER_NICENESS=10 "${run[@]}" "${ctest_cmd[@]}" -j 4 -L '^first$' -LE '^alone$' "$@" || status=$?
  "${run[@]}" "${ctest_cmd[@]}" -j "$(nproc)" -LE '^first$' "$@" || status=$?
  print_notes
  print_left_out
  exit "$status"
fi
status=0
"${run[@]}" "${ctest_cmd[@]}" -j "$(nproc)" "$@" || status=$?
print_notes
print_left_out
exit "$status"
