#!/usr/bin/env bash
# The installed program under Wine, as a user gets it: scripts/test-windows.sh runs this after
# the test executables, with its X display in DISPLAY.
#
#   installer-test.sh <setup.exe> <work folder>
#
# In a fresh Wine prefix inside the work folder:
#  - setup.exe /S installs into %LOCALAPPDATA%\Programs with the Start-menu shortcut;
#  - the window program is a GUI-subsystem executable with its icon, version information and
#    manifest, and the .com beside it is its console companion;
#  - with no display and only the installed folder (no build DLLs, no Qt plugin path), the
#    .com's --check passes (the shipped platform and WebP plugins are enough) and a render
#    typed in cmd prints its progress and returns 0; a bad option returns 2;
#  - while the window is open, the installer and the uninstaller refuse with exit code 2 and
#    change nothing;
#  - with the window closed, desinstalar.exe /S returns 0, removes the program folder and the
#    shortcut, and keeps the settings in %APPDATA%.
# Prints one line per check and exits 1 when one fails (the work folder is kept then).
set -uo pipefail

setup=$1
work=$2
failed=0
check() { # check <description> <command...>
  local what=$1
  shift
  if "$@"; then
    echo "  [OK] $what"
  else
    echo "  [FALHOU] $what"
    failed=1
  fi
}

rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
display=$DISPLAY
wine wineboot --init >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
wineserver -w
unix_of() { winepath -u "$(wine cmd /c echo "$1" 2>/dev/null | tr -d '\r')" 2>/dev/null; }
local_app=$(unix_of '%LOCALAPPDATA%')
roaming=$(unix_of '%APPDATA%')
folder="$local_app/Programs/CadriLumen Editor"
start_menu="$roaming/Microsoft/Windows/Start Menu/Programs"

echo "Instalador sob o Wine ($work):"
wine "$setup" /S
check "setup.exe /S instala (código $?)" test -f "$folder/cadrilumen-editor.exe"
check "atalho no menu Iniciar" test -f "$start_menu/CadriLumen Editor.lnk"
for file in cadrilumen-editor.com desinstalar.exe bin/ffmpeg.exe bin/ffprobe.exe \
  platforms/qwindows.dll platforms/qoffscreen.dll imageformats/qwebp.dll; do
  check "instalado: $file" test -f "$folder/$file"
done

# The executables' kind and resources.
headers() { x86_64-w64-mingw32-objdump -p "$1" 2>/dev/null; }
check "cadrilumen-editor.exe é um programa de janela (sem console)" \
  grep -q 'Subsystem.*(Windows GUI)' <(headers "$folder/cadrilumen-editor.exe")
check "cadrilumen-editor.com é o programa de console" \
  grep -q 'Subsystem.*(Windows CUI)' <(headers "$folder/cadrilumen-editor.com")
resources=$(python3 "$(dirname "${BASH_SOURCE[0]}")/pe-resources.py" "$folder/cadrilumen-editor.exe")
for kind in group-icon version manifest; do
  check "cadrilumen-editor.exe traz o recurso $kind" grep -qx "$kind" <<<"$resources"
done
manifest=$(strings -a "$folder/cadrilumen-editor.exe")
for setting in PerMonitorV2 '<longPathAware[^>]*>true' '<activeCodePage[^>]*>UTF-8' \
  8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
  check "o manifesto pede $setting" grep -Eq -- "$setting" <<<"$manifest"
done

# The console program with no display, from the installed folder alone.
fixtures=$work/fixtures
mkdir -p "$fixtures"
ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc2=size=360x640:rate=30:duration=1 \
  -f lavfi -i sine=frequency=440:duration=1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
  -c:a aac -shortest "$fixtures/sample.mp4"
ffmpeg -hide_banner -loglevel error -f lavfi -i color=c=0x3050a0:s=540x960 -frames:v 1 \
  -vf "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='255*not(between(X,60,479)*between(Y,160,799))'" \
  "$fixtures/template.png"
fixtures_w=$(winepath -w "$fixtures")
report=$(env -u DISPLAY wine "$folder/cadrilumen-editor.com" --check --fixtures "$fixtures_w" 2>&1)
status=$?
report=$(tr -d '\r' <<<"$report")
check "--check sem tela imprime \"autoteste OK\"" grep -q 'autoteste OK' <<<"$report"
check "--check sem tela devolve 0 (código $status)" test "$status" = 0
grep -q '^  \[OK\] render real' <<<"$report" || printf '%s\n' "$report" | sed 's/^/      /'

out_w=$(winepath -w "$work/saida")
cat >"$work/render.bat" <<EOF
@echo off
cd /d "$(winepath -w "$folder")"
cadrilumen-editor render --frame "$(winepath -w "$fixtures/template.png")" --output "$out_w" "$(winepath -w "$fixtures/sample.mp4")"
echo codigo=%errorlevel%
cadrilumen-editor render --opcao-que-nao-existe
echo codigo=%errorlevel%
EOF
typed=$(env -u DISPLAY wine cmd /c "$(winepath -w "$work/render.bat")" 2>&1 | tr -d '\r')
codes=$(grep -o 'codigo=[0-9]*' <<<"$typed" | tr '\n' ' ')
check "render digitado no cmd imprime o progresso" grep -q 'sample.mp4' <<<"$typed"
check "render digitado no cmd devolve 0, uma opção errada 2 ($codes)" \
  test "$codes" = "codigo=0 codigo=2 "
check "render gravou o vídeo" test -s "$work/saida/sample.mp4"

# The window open: both refuse.
DISPLAY=$display wine "$folder/cadrilumen-editor.exe" >/dev/null 2>&1 &
window=$!
window_shown() { DISPLAY=$display xdotool search --name '^CadriLumen Editor' >/dev/null 2>&1; }
for _ in $(seq 240); do
  window_shown && break
  sleep 0.5
done
check "a janela abriu" window_shown
before=$(find "$folder" -type f | sort | md5sum)
wine "$setup" /S
status=$?
check "setup.exe /S recusa com a janela aberta (código $status)" test "$status" = 2
wine "$folder/desinstalar.exe" /S
status=$?
check "desinstalar.exe /S recusa com a janela aberta (código $status)" test "$status" = 2
check "nada mudou na pasta do programa" test "$(find "$folder" -type f | sort | md5sum)" = "$before"
kill "$window" 2>/dev/null
wait "$window" 2>/dev/null
wineserver -w

wine "$folder/desinstalar.exe" /S
status=$?
check "desinstalar.exe /S remove o programa (código $status)" test "$status" = 0
for _ in $(seq 40); do # the last of it goes once the uninstaller has ended
  [[ -e $folder ]] || break
  sleep 0.5
done
check "a pasta do programa sumiu" test ! -e "$folder"
[[ ! -e $folder ]] || find "$folder" | sed 's/^/      sobrou: /'
check "o atalho sumiu" test ! -e "$start_menu/CadriLumen Editor.lnk"
check "as configurações ficaram em %APPDATA%" test -d "$roaming/CadriLumen Editor"
wineserver -k 2>/dev/null
# Kept to look into when a check failed; it is a whole Wine prefix and an installed program.
((failed)) || rm -rf "$work"
exit $failed
