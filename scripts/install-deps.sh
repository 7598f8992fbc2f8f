#!/bin/sh
# Installs the Debian packages a make target needs, when any is missing. As
# root it runs apt-get itself; otherwise it prints the exact command and
# stops, so nothing is done behind the user's back.
#
#   install-deps.sh            build and run formpad (make, make run)
#   install-deps.sh --test     and test it (make test, make sanitize)
#   install-deps.sh --package  and build its .deb and check it (make package)
#   install-deps.sh --bench    and benchmark it (make bench)
#   install-deps.sh --tools    and lint and fuzz it (make lint, make fuzz);
#                              clang-tidy compiles the tests and benchmarks too
# Several options add up.
set -eu

# ncurses-base holds the terminfo entries of the common terminals; the
# program talks to the print scheduler through libcups.
build="g++ cmake ninja-build make pkg-config libncurses-dev ncurses-base libcups2-dev"
# The unit and end-to-end tests, the manual page check (groff-base), the .deb
# test (dpkg-dev and file for dpkg-shlibdeps, lintian) and the printing tests
# against a scheduler of their own (cupsd and the lp tools; cups-filters for a
# queue with a PDF driver, poppler-utils to read its pages back). Installing
# cups-daemon also starts the system's scheduler; the tests never use it.
test="libgtest-dev libgmock-dev python3 tmux ncurses-term \
xvfb xdotool xterm rxvt-unicode stterm sakura xfonts-base fonts-dejavu-core \
groff-base dpkg-dev file lintian cups-daemon cups-client cups-filters poppler-utils strace"
package="dpkg-dev file lintian"
# The whole-program figures compare against whiptail and count system calls.
bench="libbenchmark-dev python3 whiptail strace valgrind"
# clang alone brings no sanitizer or fuzzer runtime; gcovr reads make
# coverage's line counts.
tools="clang clang-tidy clang-format libclang-rt-dev gcovr"

packages="$build"
for option in "$@"; do
  case "$option" in
    --test) packages="$packages $test" ;;
    --package) packages="$packages $package" ;;
    --bench) packages="$packages $bench" ;;
    --tools) packages="$packages $test $bench $tools" ;;
    *)
      echo "install-deps.sh: unknown option $option (--test, --package, --bench, --tools)" >&2
      exit 2
      ;;
  esac
done

missing=""
for package in $packages; do
  case " $missing " in *" $package "*) continue ;; esac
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
