#!/bin/sh
# Compiles printers/ against CUPS 2.5's headers, with the build's warnings
# as errors. 2.5 deprecates calls that Debian's 2.4 does not, and the program
# must build on both. The headers are kept in tests/cups-2.5 as test data
# only: OpenPrinting/cups at 2.5b1 (commit d19bccfed), Apache License 2.0,
# LICENSE and NOTICE beside them. -isystem puts them ahead of the system's
# own and keeps their own warnings out, while a deprecated call in the
# program's code is still an error.
set -eu
cd "$(dirname "$0")/.."
for source in printers/*.cpp; do
  ${CXX:-c++} -std=c++20 -fsyntax-only -Werror -Wall -Wextra -Wpedantic -Wshadow \
    -Wconversion -Wsign-conversion -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual \
    -isystem tests/cups-2.5 -I . "$source"
done
echo "printers/ builds against CUPS 2.5's headers"
