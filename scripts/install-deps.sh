#!/bin/sh
# Installs the Debian packages that building and testing formpad need, when
# any is missing. As root it runs apt-get itself; otherwise it prints the
# exact command and stops, so nothing is done behind the user's back.
set -eu

packages="g++ cmake ninja-build make pkg-config libncurses-dev libgtest-dev libgmock-dev \
libbenchmark-dev tmux python3 ncurses-base ncurses-term whiptail strace \
xvfb xdotool xterm rxvt-unicode stterm sakura xfonts-base fonts-dejavu-core"
# `install-deps.sh --tools`: also clang's checkers and libFuzzer, for `make
# lint` and `make fuzz` (clang alone brings no sanitizer or fuzzer runtime).
if [ "${1:-}" = "--tools" ]; then
  packages="$packages clang clang-tidy clang-format libclang-rt-dev"
fi

missing=""
for package in $packages; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing missing packages:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing
else
  echo "formpad needs these Debian packages:$missing"
  echo "Install them with:"
  echo "  sudo apt-get install -y$missing"
  exit 1
fi
