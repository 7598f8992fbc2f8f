#!/bin/sh
# The version the .deb gets for a commit of the tree. A release, a commit
# tagged vVERSION, is VERSION itself; any other commit, or the tree as
# checked out, is VERSION+gitDATE.COUNT.SHA: its commit day, how many
# commits lead to it, and its short hash. The count grows with every
# commit, so a newer build always orders after an older one (dpkg
# --compare-versions) and installing it upgrades. Without git, or outside a
# repository, it is VERSION. It only reads.
#
#   package-version.sh SOURCE_DIR VERSION [COMMIT]
set -eu
source_dir=$1
version=$2
commit=${3:-HEAD}

if ! git -C "$source_dir" rev-parse --verify -q "$commit^{commit}" >/dev/null 2>&1; then
  echo "$version"
  exit 0
fi
if git -C "$source_dir" describe --tags --exact-match --match "v$version" "$commit" \
  >/dev/null 2>&1; then
  echo "$version"
  exit 0
fi
day=$(TZ=UTC0 git -C "$source_dir" log -1 --date=format-local:%Y%m%d --format=%cd "$commit")
count=$(git -C "$source_dir" rev-list --count "$commit")
sha=$(git -C "$source_dir" rev-parse --short=7 "$commit")
echo "$version+git$day.$count.$sha"
