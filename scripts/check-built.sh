#!/bin/sh
# Before make install, install-strip and uninstall, which build nothing: as
# root, any build step would leave root's files in the user's tree and the
# user's next make would fail on them. So these only copy what make built,
# and this stops them, saying why, when make has not built it or has not
# built it since the sources changed. It only reads.
#
#   check-built.sh TARGET BUILD_DIR PREFIX     (TARGET: install, install-strip, uninstall)
set -eu
target=$1
build=$2
prefix=$3

refuse() {
  echo "make $target: $1" >&2
  echo "Run make first, as yourself: make $target uses what make built and builds nothing." >&2
  exit 1
}

case "$prefix" in
  /*) ;;
  *)
    echo "make $target: PREFIX must be an absolute path; '$prefix' is not." >&2
    exit 2
    ;;
esac

# A user who may not write there is told so at once, in one line, before
# anything else: it is the likeliest reason for a make install to fail.
destination="${DESTDIR:-}$prefix"
existing=$destination
while [ ! -e "$existing" ]; do existing=$(dirname -- "$existing"); done
if [ ! -w "$existing" ]; then
  echo "make $target writes to PREFIX ($destination); run it with sudo, or set PREFIX to a folder you own" >&2
  exit 1
fi

if [ "$target" = uninstall ]; then
  [ -f "$build/packaging/uninstall.cmake" ] ||
    refuse "$build/packaging/uninstall.cmake, which lists the installed files, is missing."
  exit 0
fi

[ -f "$build/formpad" ] || refuse "$build/formpad is not built."
for made in build.ninja packaging/cmake_install.cmake; do
  [ -f "$build/$made" ] || refuse "$build/$made, which make's configure step writes, is missing."
done

# make compiles every .cpp and .h of these (main.cpp, the command line and
# the layers of CMakeLists.txt) into the program, and it re-runs CMake's
# configure step, which rewrites build.ninja, each time: a file newer than
# what it goes into was changed after the last make.
program="main.cpp command_line.cpp command_line.h platform form console lineedit print app terminal printers"
# shellcheck disable=SC2086
newer=$(find $program \( -name '*.cpp' -o -name '*.h' \) -newer "$build/formpad" | head -n 1)
[ -z "$newer" ] || refuse "$newer is newer than $build/formpad."
# shellcheck disable=SC2086
configure="CMakeLists.txt packaging/CMakeLists.txt packaging/changelog packaging/uninstall.cmake.in
  docs/formpad.1 $(find $program -name '*.in')"
# shellcheck disable=SC2086
newer=$(find $configure -newer "$build/build.ninja" | head -n 1)
[ -z "$newer" ] || refuse "$newer is newer than the last configure step ($build/build.ninja)."
