#!/usr/bin/env bash
# Installs what the build, the program and the tests need on Debian 12, then configures the
# build folder. Re-running it on a ready machine installs nothing.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-image-formats-plugins qt6-wayland
  nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg fonts-dejavu-core openssl locales
  time  # /usr/bin/time: peak memory of ffmpeg in bench/still_inputs_bench
  qt6-translations-l10n
  xvfb xauth xdotool
  libxcb1-dev  # cl_xshot sends window-system close requests through its own X connection
  # The close test's screen reader: a session bus, the desktop accessibility bus, pyatspi
  dbus-daemon at-spi2-core python3-pyatspi
)
# Packages a calling script needs besides these, separated by spaces (check-windows.sh: the
# Windows cross compiler; build-windows.sh: also Wine, NSIS and the source packages' tools).
read -ra extra_packages <<<"${CL_EXTRA_PACKAGES:-}"
PACKAGES+=("${extra_packages[@]}")

missing=()
for package in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  if [[ $(id -u) -eq 0 ]]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Faltam pacotes. Instale com:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

# The tests check that number handling ignores a Brazilian Portuguese system locale.
if ! locale -a 2>/dev/null | grep -qi '^pt_BR\.utf-\?8$'; then
  if [[ $(id -u) -eq 0 ]]; then
    sed -i 's/^# *pt_BR.UTF-8 UTF-8/pt_BR.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^pt_BR.UTF-8 UTF-8' /etc/locale.gen || echo 'pt_BR.UTF-8 UTF-8' >>/etc/locale.gen
    locale-gen >/dev/null
  else
    echo "Aviso: a localidade pt_BR.UTF-8 não existe; os testes de localidade vão falhar." >&2
  fi
fi

# CL_SETUP_PACKAGES_ONLY=1: only the packages (build-windows.sh configures a build of its own).
if [[ -n ${CL_SETUP_PACKAGES_ONLY:-} ]]; then
  exit 0
fi
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${CL_BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
