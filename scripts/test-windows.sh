#!/usr/bin/env bash
# Runs the Windows test executables under Wine: the same CTest list as on Linux, on the Windows
# build that scripts/build-windows.sh leaves in CL_WINDOWS_BUILD_DIR (default build-windows).
#
#   bash scripts/test-windows.sh [ctest options...]     e.g. -R Renderer
#
# Wine runs in its own prefix inside the build folder, with WINEDEBUG=-all and no crash dialog;
# an Xvfb display serves the whole run (the real-window tests, and Wine's own windows), while
# the widget tests keep CTest's QT_QPA_PLATFORM=offscreen. The Windows ffmpeg.exe and ffprobe.exe
# of the cache are the tests' ffmpeg. The real-window tests are Linux programs (they start Xvfb,
# xdotool and cl_xshot): they run from the Linux build folder (CL_BUILD_DIR, default build, as
# scripts/test.sh makes it; their targets are built here when missing) and drive
# the Windows program and probes under Wine, each on its own X server and its own copy of the
# prefix (tests/ui/support/xvfb_harness.h). A run whose output holds "Unhandled exception" or
# "Unhandled page fault" fails (scripts/windows/wine-test.sh). Then, on a full run, the installer
# of dist/windows is installed, used and removed in a fresh prefix of its own
# (scripts/windows/installer-test.sh). Tests that cannot run under Wine
# are listed below with the reason, printed, and counted; nothing else is left out.
# CL_JOBS sets how many tests run at once (default 6); CL_WINE_KNOWN_FAILURES=1 runs only the
# tests listed as still failing under Wine (to work on them; with none listed, it says so and
# runs nothing). Exits with 1 when a test fails.
set -euo pipefail

start=$SECONDS
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CL_WINDOWS_BUILD_DIR:-$top/build-windows}
cache=${CL_WINDOWS_CACHE:-$HOME/.cache/cadrilumen-windows}
jobs=${CL_JOBS:-6}
filtered=$# # ctest options given: a partial run, without the installer test

linux=${CL_BUILD_DIR:-$top/build}
# The real-window tests, run from the Linux build against the Windows program.
real_window='^(RealWindow|RealWindowSettings|RealWindowTour|RealWindowUpdateNotice|RealWindowKeys|RealWindowLayout|RealRun|RealRunOnX|StatusOnX|AccessibleTickOnX|FrameSectionXvfbTest|VideosOnScreen|Screens/ScreenFit|CloseRequest|SignalToWindow|Exits/ExitTest\.ClosingTheWindowEndsTheProgramPromptly)[./]'
# The halves RealRun runs as its children, on its X server: not tests of their own.
halves='^(RealRunOnX|StatusOnX|AccessibleTickOnX)\.'
real_window_targets=(main_window_xvfb_test update_notice_xvfb_test main_window_frame_xvfb_test
  main_window_run_xvfb_test main_window_settings_xvfb_test main_window_signal_xvfb_test
  main_window_close_xvfb_test main_window_exit_xvfb_test screen_fit_xvfb_test
  main_window_layout_xvfb_test main_window_keys_xvfb_test main_window_videos_test)

# Tests that cannot run under Wine: a CTest name pattern, then why.
not_runnable=(
  '^MainWindowRunTest\.AnOutputFolderBelowALinkToTheVideosFolderIsRefused$'
  "makes a junction to a folder (mklink /J), which Wine cannot make"
  '^(Manifests/ManifestTest\.GivesTheAnnouncedUpdateOrNothing/.*|CheckAndShowTest\.NewerVersionOnTheServerShowsTheNotice|CheckAndShowTest\.StartUpCheckGoesWhereItIsPointed|UpdaterTest\.AsyncCheckCallsBackOnItsOwnThread|UpdaterTest\.BuscarReturnsTheParsedBody|UpdaterTest\.RedirectsAreFollowedOnlyToHttps|UpdaterTest\.RequestCarriesTheUserAgentAndTheTenMinuteSlot|UpdaterTest\.ServerThatNeverAnswersGivesNothingAfterTheTimeOut|UpdaterTest\.TimeOutAppliesToEachReadNotToTheWholeBody)$'
  "need a TLS handshake with the local HTTPS server: Qt's Schannel backend picks the server's certificate with CertFindChainInStore, which Wine 8 does not implement, so the test server closes every TLS connection (the client side, the updater, is what these tests are about)"
  '^RealWindowUpdateNotice\.NoticeAppearsFourSecondsAfterStart$'
  "the Windows probe's update check needs a TLS handshake with the test's local HTTPS server, and Wine 8's schannel (over GnuTLS) fails it on the client side, with TLS 1.3 and 1.2 alike (\"GnuTLS error: The requested data were not available.\"), so no notice can come; the same check with no server answering still runs"
  '^SignalToWindow\.'
  "send SIGTERM and SIGHUP to the window's process: POSIX signals, which Windows does not have for a window program to handle"
  '^CloseRequest\.EndsTheIdleWindowAtTheFirstRequest/WithAScreenReaderReadingTheWindow$'
  "reads the window through the AT-SPI accessibility bus over D-Bus; a Windows program under Wine offers no AT-SPI tree (Windows' own is UI Automation); the same close without a reader still runs"
)

# Tests that fail under Wine today, each group (a CTest name pattern, then its cause); they are
# still to be made to pass there, and are listed on every run. They run on Linux as usual.
fails_under_wine=()

if [[ ! -f $build/CTestTestfile.cmake ]]; then
  echo "Sem testes do Windows em $build: rode antes bash scripts/build-windows.sh." >&2
  exit 1
fi
if [[ ! -f $cache/READY ]]; then
  echo "O cache do Windows ($cache) não está pronto: rode bash scripts/build-windows.sh." >&2
  exit 1
fi
declare -A prefix
while IFS='=' read -r name folder; do
  prefix[$name]=$folder
done <"$cache/READY"

# An X display for the whole run, on the first free number.
display=90
while [[ -e /tmp/.X$display-lock || -e /tmp/.X11-unix/X$display ]]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wineserver -k 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [[ -e /tmp/.X11-unix/X$display ]] && break
  sleep 0.1
done
export DISPLAY=:$display

export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEARCH=win64
# No Mono or Gecko installer dialogs: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  echo "Windows: preparando o prefixo do Wine em $WINEPREFIX..."
  wine wineboot --init >/dev/null 2>&1
  # A crash prints its report and ends the process instead of waiting on a dialog.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
  wineserver -w
fi

# The DLLs the test executables load (Qt's, the MinGW runtime's), the Qt plugins, and the
# Windows ffmpeg, as Windows paths.
windows_path() { winepath -w "$1" 2>/dev/null; }
qt=${prefix[qtbase]}
dll_dirs=("$qt/bin" /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib
  "${prefix[ffmpeg]}/bin")
WINEPATH=
for dir in "${dll_dirs[@]}"; do
  WINEPATH+="${WINEPATH:+;}$(windows_path "$dir")"
done
export WINEPATH
export QT_PLUGIN_PATH="$(windows_path "$qt/plugins");$(windows_path "${prefix[qtimageformats]}/plugins")"

# The WebP plugin beside every test executable, as the program folder has it: the Qt plugins
# of the build come from Qt's own folder, and QT_PLUGIN_PATH does not reach this one there.
while IFS= read -r folder; do
  mkdir -p "$folder/imageformats"
  cp -u "${prefix[qtimageformats]}/plugins/imageformats/qwebp.dll" "$folder/imageformats/"
done < <(find "$build/tests" "$build/app" -name '*.exe' -printf '%h\n' | sort -u)

# CTest starts every test executable, its listing for test discovery included, through Wine.
cmake -B "$build" -DCMAKE_CROSSCOMPILING_EMULATOR="$top/scripts/windows/wine-test.sh" >/dev/null

# The names of the tests of build folder $1 that match $2, one a line.
test_names() {
  ctest --test-dir "$1" -N | sed -n 's/^ *Test *#[0-9]*: //p' | grep -E -- "$2" || true
}

unrunnable=
if ((${#not_runnable[@]})); then
  echo "Não executáveis sob o Wine:"
  for ((i = 0; i < ${#not_runnable[@]}; i += 2)); do
    echo "  ${not_runnable[i]}: ${not_runnable[i + 1]}"
    unrunnable+="${unrunnable:+|}${not_runnable[i]}"
  done
fi

# The Linux build's real-window run takes a -R filter as one more pattern its names must match.
filters=()
options=()
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  if [[ ${args[i]} == -R ]]; then
    filters+=("${args[i + 1]:-}")
    i=$((i + 1))
  else
    options+=("${args[i]}")
  fi
done

failing=
exclude=$unrunnable
if ((${#fails_under_wine[@]})); then
  echo "Ainda falham sob o Wine (a corrigir):"
  for ((i = 0; i < ${#fails_under_wine[@]}; i += 2)); do
    count=$(ctest --test-dir "$build" -N -R "${fails_under_wine[i]}" | sed -n 's/^Total Tests: //p')
    echo "  $count teste(s): ${fails_under_wine[i + 1]}"
    failing+="${failing:+|}${fails_under_wine[i]}"
  done
  if [[ ${CL_WINE_KNOWN_FAILURES:-} == 1 ]]; then
    set -- -R "$failing" "$@"
    filters+=("$failing")
    filtered=1
  else
    exclude+="${exclude:+|}$failing"
  fi
elif [[ ${CL_WINE_KNOWN_FAILURES:-} == 1 ]]; then
  echo "Windows: nenhum teste listado como ainda falhando sob o Wine."
  exit 0
fi

log=$build/test-windows.log
status=0
# A test that fails once under the emulator is run again before it counts as failed.
ctest --test-dir "$build" -j "$jobs" --timeout 600 --output-on-failure --repeat until-pass:2 \
  -E "$real_window${exclude:+|$exclude}" "$@" 2>&1 | tee "$log" || status=1
# The prefix the Windows tests used is the template of the real-window tests' own prefixes:
# its wineserver ends first, so its registry is on disk.
timeout 60 wineserver -w || wineserver -k

# The real-window tests: Linux programs of the Linux build driving the Windows program.
if [[ ! -f $linux/CMakeCache.txt ]]; then
  cmake -S "$top" -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$linux" --parallel "$jobs" --target "${real_window_targets[@]}" >/dev/null
mapfile -t window_tests < <(test_names "$linux" "$real_window" |
  grep -Ev -- "$halves${exclude:+|$exclude}" || true)
for filter in "${filters[@]}"; do
  mapfile -t window_tests < <(printf '%s\n' "${window_tests[@]}" | grep -E -- "$filter" | grep . || true)
done
window_log=$build/test-windows-real-window.log
: >"$window_log"
if ((${#window_tests[@]})); then
  names=$(printf '%s|' "${window_tests[@]}")
  # Their screenshots, of the Windows program, go to the Windows build folder.
  CL_WINDOWS_BUILD_DIR=$build CL_SCREENSHOT_DIR=$build/ui-screenshots \
    ctest --test-dir "$linux" -j "$jobs" --timeout 600 --output-on-failure --repeat until-pass:2 \
    -R "^(${names%|})\$" "${options[@]}" 2>&1 | tee "$window_log" || status=1
fi

skipped=0
if [[ -n $unrunnable ]]; then
  skipped=$(($(test_names "$build" "$unrunnable" | grep -Evc -- "$real_window" || true) +
    $(test_names "$linux" "$real_window" | grep -Ec -- "$unrunnable" || true)))
fi
# The installer and the installed program, on the full run only.
installer=skipped
if ((!filtered)); then
  version=$(sed -n 's/.*VERSION\[\] = "\([0-9.]*\)".*/\1/p' "$top/src/version/version.h")
  if bash "$top/scripts/windows/installer-test.sh" \
    "$top/dist/windows/CadriLumen-Editor-$version-setup.exe" "$build/installer-test"; then
    installer=OK
  else
    installer=FALHOU
    status=1
  fi
fi
# One summary over both runs, in CTest's words: "<p>% tests passed, <f> tests failed out of <n>".
failed=0
total=0
for run_log in "$log" "$window_log"; do
  line=$(grep -E '^[0-9]+% tests passed' "$run_log" | tail -n 1 || true)
  if [[ $line =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1]))
    total=$((total + BASH_REMATCH[2]))
  elif [[ -s $run_log ]] && ! grep -q '^No tests were found' "$run_log"; then
    status=1 # a run that ended without its summary
  fi
done
summary=
if ((total)); then
  summary="$(((total - failed) * 100 / total))% tests passed, $failed tests failed out of $total"
fi
known=0
if [[ -n $failing ]]; then
  known=$(($(test_names "$build" "$failing" | grep -Evc -- "$real_window" || true) +
    $(test_names "$linux" "$real_window" | grep -Ec -- "$failing" || true)))
fi
echo "Windows: $summary; não executáveis sob o Wine: $skipped; ainda falham sob o Wine: $known; instalador: $installer ($((SECONDS - start)) s)."
if [[ -z $summary ]] || ((failed)); then
  status=1
fi
exit $status
