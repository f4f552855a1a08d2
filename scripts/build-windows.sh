#!/usr/bin/env bash
# Builds the program for 64-bit Windows on Debian 12 and packages it:
#   dist/windows/CadriLumen-Editor-<version>-win64.zip   the program folder as a user runs it
#   dist/windows/CadriLumen-Editor-<version>-setup.exe   its per-user installer
#
#   bash scripts/build-windows.sh            everything
#   bash scripts/build-windows.sh --deps     only the libraries and tools in the cache
#
# Qt (qtbase, qtimageformats), GoogleTest, x264, libwebp and ffmpeg are cross-built from Debian's
# own source packages with Debian's MinGW-w64, once: each goes into a folder of the cache named
# by its version and by a digest of the recipe below, and is reused while both stay the same.
# The cache is CL_WINDOWS_CACHE (default ~/.cache/cadrilumen-windows), outside the checkout so a
# fresh clone reuses it. <cache>/READY is written when every library is there: one line
# "<name>=<folder>" each, read by scripts that need them (the Windows test run waits for it).
# The program and its tests are built in CL_WINDOWS_BUILD_DIR (default build-windows).
# CL_JOBS sets how many compilers run at once (default 8).
set -euo pipefail

start=$SECONDS
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${CL_WINDOWS_CACHE:-$HOME/.cache/cadrilumen-windows}
build=${CL_WINDOWS_BUILD_DIR:-$top/build-windows}
jobs=${CL_JOBS:-8}
triple=x86_64-w64-mingw32
toolchain=$top/cmake/mingw-w64.cmake
patches=$top/scripts/windows

# Debian's source packages come from a deb-src list beside the binary one, with the same
# addresses, suites and key. apt-get update only ever runs while debian.sources, with its
# binary entries, is in place: an update from a list without them deletes the package lists.
enable_sources() {
  local binary=/etc/apt/sources.list.d/debian.sources
  local sources=/etc/apt/sources.list.d/cadrilumen-deb-src.sources
  if apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package: qt6-base'; then
    return
  fi
  if [[ $(id -u) -ne 0 ]]; then
    echo "Faltam as fontes do Debian (deb-src); rode este script como root uma vez." >&2
    exit 1
  fi
  if ! grep -q '^Types:.*\bdeb\b' "$binary" 2>/dev/null; then
    echo "$binary não tem as entradas 'deb'; apt-get update não foi rodado." >&2
    exit 1
  fi
  sed 's/^Types:.*/Types: deb-src/' "$binary" >"$sources.new"
  mv "$sources.new" "$sources"
  apt-get update -qq
}

# The cross compiler, Wine (the Windows tests), NSIS, and what the source packages build with.
extra=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 nsis
  dpkg-dev nasm zip)
CL_EXTRA_PACKAGES="${extra[*]}" CL_SETUP_PACKAGES_ONLY=1 bash "$top/scripts/setup.sh"
enable_sources

sources=$cache/src
mkdir -p "$sources" "$cache/build"
export PKG_CONFIG_LIBDIR=$cache/none # never the machine's own (Linux) libraries

# The newest version of source package $1 that the lists offer.
source_version() {
  apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -V | tail -n 1
}

# The unpacked Debian source of package $1 (its patches applied); prints its folder.
source_of() {
  local package=$1 version folder
  version=$(source_version "$package")
  # dpkg-source names the folder by the upstream version: no epoch, no Debian revision.
  folder=$sources/$package-${version#*:}
  folder=${folder%-*}
  if [[ ! -d $folder ]]; then
    (cd "$sources" && apt-get source -qq "$package=$version" >/dev/null 2>&1)
  fi
  echo "$folder"
}

# The folder of component $1 in the cache: its source version and a digest of its recipe (the
# function build_$1, the patches it applies and the folders of the components it is built with).
prefix_of() {
  local name=$1 version digest
  version=$(source_version "${packages[$name]}")
  version=${version#*:}
  digest=$({
    declare -f "build_$name"
    cat "$patches/$name"-*.patch 2>/dev/null || true
    for dependency in ${depends[$name]:-}; do
      echo "${prefix[$dependency]}"
    done
  } | sha256sum | cut -c1-10)
  echo "$cache/$name-$version-$digest"
}

declare -A packages=(
  [qtbase]=qt6-base [qtimageformats]=qt6-imageformats [googletest]=googletest
  [x264]=x264 [libwebp]=libwebp [ffmpeg]=ffmpeg [nlohmann]=nlohmann-json3
)

# Runs build_$1 in a scratch folder unless its cache folder is complete; a failed build leaves
# no cache folder behind, and its scratch folder, so that the next run continues it. The log
# stays in <cache>/build/$1.log.
build_component() {
  local name=$1 out=${prefix[$1]} work=$cache/build/$1
  [[ -f $out/.complete ]] && return
  local began=$SECONDS
  echo "Windows: compilando $name..."
  # Only now is the cache incomplete: while nothing is rebuilt, READY stays for other readers.
  rm -f "$cache/READY"
  rm -rf "$out"
  mkdir -p "$work"
  if ! (cd "$work" && "build_$name" "$(source_of "${packages[$name]}")" "$out") \
    >"$cache/build/$name.log" 2>&1; then
    echo "Windows: $name falhou; veja $cache/build/$name.log" >&2
    tail -n 30 "$cache/build/$name.log" >&2
    rm -rf "$out"
    return 1
  fi
  rm -rf "$work"
  touch "$out/.complete"
  echo "Windows: $name pronto em $((SECONDS - began)) s."
}

build_qtbase() {
  local src=$1 out=$2 patch
  for patch in "$patches"/qtbase-*.patch; do
    patch -d "$src" -p1 -N -r - <"$patch" || patch -d "$src" -p1 -R --dry-run <"$patch"
  done
  cmake -S "$src" -B . -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF \
    -DFEATURE_pkg_config=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DINPUT_opengl=no \
    -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_openssl=OFF -DFEATURE_schannel=ON \
    -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_fontconfig=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_freetype=ON \
    -DFEATURE_tabletevent=OFF # Debian's source leaves out the Wintab header it needs
  ninja -j "$jobs"
  ninja install
}

# Only the WebP plugin; its libwebp is the copy qtimageformats bundles.
build_qtimageformats() {
  local src=$1 out=$2
  cmake -S "$src" -B . -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCL_WINDOWS_PREFIXES="${prefix[qtbase]}" -DCMAKE_PREFIX_PATH="${prefix[qtbase]}" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" -DQT_BUILD_TESTS=OFF \
    -DQT_BUILD_EXAMPLES=OFF -DFEATURE_system_webp=OFF -DFEATURE_webp=ON -DFEATURE_tiff=OFF \
    -DFEATURE_mng=OFF -DFEATURE_jasper=OFF -DFEATURE_wbmp=OFF -DFEATURE_tga=OFF \
    -DFEATURE_icns=OFF
  ninja -j "$jobs"
  ninja install
}

build_googletest() {
  local src=$1 out=$2
  cmake -S "$src" -B . -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" -DBUILD_SHARED_LIBS=OFF
  ninja -j "$jobs"
  ninja install
}

# Header-only; its own copy, so the Windows build never reads the machine's /usr/include.
build_nlohmann() {
  local src=$1 out=$2
  cmake -S "$src" -B . -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$out" -DJSON_BuildTests=OFF -DJSON_Install=ON
  ninja install
}

build_x264() {
  local src=$1 out=$2
  cp -a "$src"/. .
  ./configure --host=$triple --cross-prefix=$triple- --prefix="$out" --enable-static \
    --disable-cli --disable-opencl --enable-strip
  make -j "$jobs"
  make install
}

build_libwebp() {
  local src=$1 out=$2
  "$src/configure" --host=$triple --prefix="$out" --enable-static --disable-shared \
    --disable-gl --disable-sdl --disable-png --disable-jpeg --disable-tiff --disable-gif \
    --disable-wic
  make -j "$jobs"
  make install
}

# A static, GPL ffmpeg.exe and ffprobe.exe with libx264, libwebp and zlib (the PNG decoder and
# encoder need it): the decoders, demuxers, filters and encoders are ffmpeg's own defaults,
# nothing from the network or the machine.
build_ffmpeg() {
  local src=$1 out=$2
  PKG_CONFIG_LIBDIR="${prefix[x264]}/lib/pkgconfig:${prefix[libwebp]}/lib/pkgconfig" \
    "$src/configure" --prefix="$out" --enable-cross-compile --target-os=mingw32 \
    --arch=x86_64 --cross-prefix=$triple- --cc=$triple-gcc-posix --cxx=$triple-g++-posix \
    --pkg-config=pkg-config --pkg-config-flags=--static --disable-autodetect \
    --enable-w32threads --enable-gpl --enable-version3 --enable-libx264 --enable-libwebp \
    --enable-zlib \
    --disable-network --disable-doc --disable-ffplay --disable-debug --enable-static \
    --disable-shared --extra-ldflags=-static --extra-cflags="-I${prefix[x264]}/include"
  make -j "$jobs"
  make install
}

declare -A depends=([qtimageformats]=qtbase [ffmpeg]="x264 libwebp")
declare -A prefix
for name in qtbase qtimageformats googletest nlohmann x264 libwebp ffmpeg; do
  prefix[$name]=$(prefix_of "$name")
done

# qtbase beside the ffmpeg chain: they share the processors while both are built.
jobs_all=$jobs
if [[ ! -f ${prefix[qtbase]}/.complete ]]; then
  jobs=$((jobs_all * 3 / 4))
fi
build_component qtbase &
qt_job=$!
jobs=$((jobs_all - jobs > 0 ? jobs_all - jobs : jobs_all))
chain_failed=0
build_component x264 && build_component libwebp && build_component ffmpeg &&
  build_component googletest && build_component nlohmann || chain_failed=1
wait "$qt_job"
((chain_failed == 0))
jobs=$jobs_all
build_component qtimageformats

{
  for name in qtbase qtimageformats googletest nlohmann ffmpeg; do
    echo "$name=${prefix[$name]}"
  done
} >"$cache/READY.new"
mv "$cache/READY.new" "$cache/READY"
echo "Windows: bibliotecas prontas em $cache ($((SECONDS - start)) s)."
[[ ${1:-} == --deps ]] && exit 0

# The program and its tests. Test discovery runs when CTest does (the executables cannot run
# here at build time), through CL_WINDOWS_EMULATOR (default wine).
libraries="${prefix[qtbase]};${prefix[qtimageformats]};${prefix[googletest]};${prefix[nlohmann]}"
# Optimised as the Linux build, without debug information: PE files cannot compress it, and with
# it every test executable is nearly twenty times larger.
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCL_WINDOWS_PREFIXES="$libraries" \
  -DCMAKE_PREFIX_PATH="$libraries" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCL_BUILD_BENCH=OFF -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
  -DCMAKE_CROSSCOMPILING_EMULATOR="${CL_WINDOWS_EMULATOR:-wine}" >/dev/null
# The program first and packaged, the tests afterwards: a test that fails to build for Windows
# still leaves the zip and the installer.
cmake --build "$build" -j "$jobs" --target cadrilumen-editor cadrilumen-editor-console

# The program folder as a user runs it.
version=$(sed -n 's/.*VERSION\[\] = "\([0-9.]*\)".*/\1/p' "$top/src/version/version.h")
dist=$top/dist/windows
program=$build/program
rm -rf "$program"
mkdir -p "$program"/{platforms,styles,imageformats,tls,translations,assets,bin,licencas} "$dist"
cp "$build/app/cadrilumen-editor.exe" "$build/app/cadrilumen-editor.com" "$program/"
qt=${prefix[qtbase]}
# platforms: the window's, and the offscreen one that `render` and `--check` use, which needs
# no display and runs in services too.
cp "$qt/plugins/platforms/"{qwindows,qoffscreen}.dll "$program/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$program/styles/"
cp "$qt/plugins/imageformats/"{qgif,qico,qjpeg}.dll "$program/imageformats/"
cp "${prefix[qtimageformats]}/plugins/imageformats/qwebp.dll" "$program/imageformats/"
cp "$qt/plugins/tls/qschannelbackend.dll" "$program/tls/"
cp /usr/share/qt6/translations/qtbase_pt_BR.qm "$program/translations/"
cp "$top/assets/icon.ico" "$program/assets/"
cp "${prefix[ffmpeg]}/bin/"{ffmpeg,ffprobe}.exe "$program/bin/"
# Every DLL the executables and plugins import, found among Qt's and the MinGW runtime's;
# Windows' own DLLs are not in those folders and are left out.
dll_folders=("$qt/bin" /usr/lib/gcc/$triple/12-posix /usr/$triple/lib)
pending=("$program"/*.exe "$program"/*.com "$program"/*/*.dll "$program"/bin/*.exe)
while ((${#pending[@]})); do
  file=${pending[0]}
  pending=("${pending[@]:1}")
  while read -r dll; do
    [[ -f $program/$dll ]] && continue
    for folder in "${dll_folders[@]}"; do
      if [[ -f $folder/$dll ]]; then
        cp "$folder/$dll" "$program/"
        pending+=("$program/$dll")
        break
      fi
    done
  done < <($triple-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
done
find "$program" -name '*.exe' -o -name '*.com' -o -name '*.dll' |
  xargs $triple-strip --strip-unneeded
# The licences of everything shipped, and the written offer of its sources that the GPL (ffmpeg,
# x264) and the LGPL (Qt) ask for.
for name in "${!packages[@]}"; do
  [[ $name == googletest ]] && continue # only in the tests
  cp "$(source_of "${packages[$name]}")/debian/copyright" "$program/licencas/$name.txt"
done
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$program/licencas/mingw-w64-gcc.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$program/licencas/mingw-w64-runtime.txt"
cp /usr/share/common-licenses/{GPL-2,GPL-3,LGPL-3} "$program/licencas/"
cp "$patches"/qtbase-*.patch "$program/licencas/"
# The DejaVu Sans files inside the program (its frame texts and text marks).
cp "$top/assets/fonts/LICENSE.txt" "$program/licencas/dejavu-fonts.txt"
{
  echo "CadriLumen Editor $version para Windows: código-fonte dos componentes"
  echo
  echo "Este programa inclui software livre sob a GPL e a LGPL. Os componentes foram compilados"
  echo "a partir destes pacotes-fonte do Debian 12 (arquivos .dsc, .orig.tar e"
  echo ".debian.tar em https://snapshot.debian.org e https://sources.debian.org):"
  echo
  for name in qtbase qtimageformats ffmpeg x264 libwebp nlohmann; do
    echo "  ${packages[$name]} $(source_version "${packages[$name]}")"
  done
  echo
  echo "O Qt recebeu uma única mudança, o arquivo $(cd "$patches" && ls qtbase-*.patch) nesta"
  echo "pasta. O ffmpeg foi configurado como GPL com libx264 e libwebp, ligado de forma estática."
  echo "Os licenciamentos estão nos outros arquivos desta pasta. Durante três anos a partir"
  echo "desta versão, quem recebeu o programa pode pedir uma cópia completa desses códigos-fonte,"
  echo "pelo custo da mídia, ao distribuidor de quem o recebeu."
} >"$program/licencas/LEIA-ME-codigo-fonte.txt"

zip_file=$dist/CadriLumen-Editor-$version-win64.zip
rm -f "$zip_file"
staging=$build/zip
rm -rf "$staging"
mkdir -p "$staging"
ln -s "$program" "$staging/CadriLumen Editor"
(cd "$staging" && zip -qr -9 "$zip_file" "CadriLumen Editor")

# The uninstaller's list: every file, then every folder deepest first.
files_list=$build/installed-files.nsh
(
  cd "$program"
  find . -type f | sort | sed 's|^\./||; s|/|\\|g; s|.*|  Delete "$INSTDIR\\&"|'
  find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|  RMDir "$INSTDIR\\&"|'
) >"$files_list"
uninstaller=$build/desinstalar.exe
makensis -V2 -DVERSION="$version" -DFILES="$files_list" -DOUTFILE="$uninstaller" \
  -DICON="$top/assets/icon.ico" "$patches/uninstaller.nsi"
setup_file=$dist/CadriLumen-Editor-$version-setup.exe
makensis -V2 -DVERSION="$version" -DPROGRAM="$program" -DUNINSTALLER="$uninstaller" \
  -DOUTFILE="$setup_file" -DICON="$top/assets/icon.ico" "$patches/installer.nsi"
echo "Windows: $zip_file e $setup_file prontos ($((SECONDS - start)) s)."
cmake --build "$build" -j "$jobs"
echo "Windows: testes compilados em $build ($((SECONDS - start)) s)."
