#!/usr/bin/env bash
# Checks that every source of the program compiles for Windows, its Q_OS_WIN blocks included:
# Debian's MinGW-w64 cross compiler reads each file of the build (src/, app/ and the moc and
# resource files generated for them) with -fsyntax-only, with the include folders, definitions
# and options CMake gives the real build, taken from the compile_commands.json of a build folder
# configured here without tests and benchmarks. Nothing is compiled to code or linked. Prints
# every error with its file and line and exits with 1 when any file has one.
#
#   bash scripts/check-windows.sh
#
# CL_WINDOWS_CHECK_DIR names the build folder (default build-windows-check), CL_JOBS how many
# files are read at the same time (default: one per processor).
set -euo pipefail

start=$SECONDS
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CL_WINDOWS_CHECK_DIR:-$top/build-windows-check}
jobs=${CL_JOBS:-$(nproc)}
compiler=x86_64-w64-mingw32-g++-posix
config=RelWithDebInfo

# The packages of the build and the cross compiler, then the build folder.
CL_EXTRA_PACKAGES=g++-mingw-w64-x86-64-posix CL_BUILD_DIR=$build bash "$top/scripts/setup.sh" \
  -DCMAKE_BUILD_TYPE=$config -DCL_BUILD_TESTS=OFF -DCL_BUILD_BENCH=OFF
build=$(cd "$build" && pwd)
work=$build/windows-check
rm -rf "$work"
mkdir -p "$work/host-include"

# Third-party headers the native compiler finds in /usr/include, which CMake therefore leaves
# out of the command lines. Only these are made visible: the whole of /usr/include would let a
# Linux-only system header pass for Windows.
host_headers=(nlohmann)
for name in "${host_headers[@]}"; do
  ln -s "/usr/include/$name" "$work/host-include/$name"
done

# Added to every file: Windows 10 as the target version, and what a Qt built with MinGW adds to
# every target that links it (the Qt headers here are the Linux ones).
windows_flags=(
  -fsyntax-only -D_WIN32_WINNT=0x0A00
  -DWIN32 -DWIN64 -D_ENABLE_EXTENDED_ALIGNED_STORAGE -DMINGW_HAS_SECURE_API=1
  -DUNICODE -D_UNICODE
  -isystem "$work/host-include"
)

# One response file per compile command: the Windows flags, the command's own include folders,
# definitions, standard and options (not its output, optimisation, debug or position-independent
# code flags), then the source. sources.txt lists "<number>\t<source>" in the build's order.
cat >"$work/split.cmake" <<'EOF'
function(quoted out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  set(${out} "\"${value}\"\n" PARENT_SCOPE)
endfunction()

file(READ "${build}/compile_commands.json" commands)
string(JSON count LENGTH "${commands}")
set(sources "")
set(index 0)
while(index LESS count)
  string(JSON source GET "${commands}" ${index} file)
  string(JSON command GET "${commands}" ${index} command)
  separate_arguments(arguments UNIX_COMMAND "${command}")
  list(POP_FRONT arguments)
  set(text "")
  foreach(flag IN LISTS windows_flags)
    quoted(line "${flag}")
    string(APPEND text "${line}")
  endforeach()
  set(value_follows FALSE)
  foreach(argument IN LISTS arguments)
    if(value_follows)
      set(value_follows FALSE)
    elseif(argument MATCHES "^-([DUI]|isystem|iquote|idirafter|include|imacros)$")
      set(value_follows TRUE)
    elseif(NOT argument MATCHES "^-([DUI]|isystem|iquote|idirafter|std=|pedantic|W|f)"
           OR argument MATCHES "^-(W[lap],|f(PIC|PIE|pic|pie|sanitize))")
      continue()
    endif()
    # Qt's folder for the platform's qplatformdefs.h: the MinGW one instead of Linux's.
    string(REGEX REPLACE "/mkspecs/[^/]+$" "/mkspecs/win32-g++" argument "${argument}")
    # Warnings in headers from outside the sources and the build (Qt's) are not ours to fix. CMake
    # writes -I joined to its folder.
    if(argument MATCHES "^-I(.+)$")
      set(folder "${CMAKE_MATCH_1}")
      cmake_path(IS_PREFIX top "${folder}" in_sources)
      cmake_path(IS_PREFIX build "${folder}" in_build)
      if(NOT in_sources AND NOT in_build)
        quoted(line "-isystem")
        string(APPEND text "${line}")
        set(argument "${folder}")
      endif()
    endif()
    quoted(line "${argument}")
    string(APPEND text "${line}")
  endforeach()
  quoted(line "${source}")
  string(APPEND text "${line}")
  file(WRITE "${work}/${index}.rsp" "${text}")
  string(APPEND sources "${index}\t${source}\n")
  math(EXPR index "${index} + 1")
endwhile()
file(WRITE "${work}/sources.txt" "${sources}")
EOF
cmake -Dtop="$top" -Dbuild="$build" -Dwork="$work" \
  -Dwindows_flags="$(IFS=';' && echo "${windows_flags[*]}")" -P "$work/split.cmake"

# The generated sources. Each target's moc step is run directly: through the build it would wait
# for every library the target links to, compiled natively for nothing. The rest (the resource
# files) come from the build.
find "$build" -path '*_autogen.dir/AutogenInfo.json' -print0 |
  xargs -0 -r -P "$jobs" -I '{}' cmake -E cmake_autogen '{}' "$config"
generated=()
while IFS=$'\t' read -r index source; do
  if [[ $source == "$build"/* && $source != */mocs_compilation.cpp ]]; then
    generated+=("${source#"$build"/}")
  fi
done <"$work/sources.txt"
if ((${#generated[@]})); then
  cmake --build "$build" --target "${generated[@]}" >/dev/null
fi

# Every file at once, each one's messages kept apart and printed afterwards in the build's order.
# shellcheck disable=SC2016  # the inner script expands its own arguments
cut -f1 "$work/sources.txt" |
  xargs -r -n 1 -P "$jobs" sh -c '"$0" "@$1/$2.rsp" >"$1/$2.log" 2>&1; echo $? >"$1/$2.rc"' \
    "$compiler" "$work"

failed=()
total=0
while IFS=$'\t' read -r index source; do
  total=$((total + 1))
  cat "$work/$index.log" >&2
  if [[ $(cat "$work/$index.rc" 2>/dev/null) != 0 ]]; then
    failed+=("${source#"$top"/}")
  fi
done <"$work/sources.txt"

seconds=$((SECONDS - start))
if ((${#failed[@]})); then
  echo "Windows: ${#failed[@]} de $total arquivos com erro (${seconds} s):" >&2
  printf '  %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "Windows: os $total arquivos compilam (${seconds} s)."
