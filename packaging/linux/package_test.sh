#!/usr/bin/env bash
# The Debian package as an admin meets it: lint, install, upgrade from an older version with the
# settings kept, the unit verified, removal (settings kept) and purge.
#
# dpkg runs inside a mount namespace whose /etc, /opt, /usr and /var are overlays on the machine's
# own folders: everything it writes lands in a temporary folder, the machine stays untouched.
# Skipped (exit 77) where that cannot be made: not root, no unshare, no overlay mounts.
set -euo pipefail
build="$(cd "$1" && pwd)"
work="$build/package-test"

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root for the mount namespace"
command -v unshare >/dev/null || skip "no unshare"
command -v dpkg-deb >/dev/null || skip "no dpkg-deb"

rm -rf "$work"
mkdir -p "$work/old" "$work/new"
# The package of this build, and one of an older version to upgrade from.
(cd "$build" && cpack -G DEB -B "$work/new" >/dev/null)
(cd "$build" && cpack -G DEB -B "$work/old" -D CPACK_PACKAGE_VERSION=0.9.0.0 >/dev/null)
new="$(ls "$work"/new/dorvik_*_amd64.deb)"
old="$(ls "$work"/old/dorvik_0.9.0.0_amd64.deb)"
echo "package: $(basename "$new"), $(stat -c %s "$new") bytes"
dpkg-deb --contents "$new" | awk '{print $6}'

fail() { echo "FAILED: $*"; exit 1; }

# libcurl is loaded by name at the first mail or download, so dpkg-shlibdeps cannot see it: the
# package names it itself.
depends="$(dpkg-deb --field "$new" Depends)"
echo "Depends: $depends"
grep -Eq '(^|, )libcurl4( |,|$)' <<<"$depends" || fail "the package does not depend on libcurl4"

# Lint: no error and no warning is left unexplained (the overrides say why).
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning --suppress-tags binary-without-manpage "$new" || fail "lintian reports the package"
else
  echo "lintian not installed: the package is not linted"
fi

if ! unshare -m true 2>/dev/null; then skip "cannot make a mount namespace"; fi
export DORVIK_PACKAGE_TEST_WORK="$work" DORVIK_OLD="$old" DORVIK_NEW="$new"
unshare -m --propagation private bash -euo pipefail -c '
  fail() { echo "FAILED: $*"; exit 1; }
  for d in etc opt usr var; do
    mkdir -p "$DORVIK_PACKAGE_TEST_WORK/overlay/$d/upper" "$DORVIK_PACKAGE_TEST_WORK/overlay/$d/work"
    mount -t overlay overlay -o "lowerdir=/$d,upperdir=$DORVIK_PACKAGE_TEST_WORK/overlay/$d/upper,workdir=$DORVIK_PACKAGE_TEST_WORK/overlay/$d/work" "/$d" \
      || { echo "SKIP: no overlay mount for /$d"; exit 77; }
  done
  # A package of this name already on the machine would make this no first installation.
  dpkg -s dorvik >/dev/null 2>&1 && dpkg --purge dorvik >/dev/null

  dpkg -i "$DORVIK_OLD" >/dev/null
  [ -x /opt/dorvik/uloha ] && [ -x /opt/dorvik/dvsc/dvsc ] || fail "programs missing after the installation"
  getent passwd dorvik >/dev/null || fail "no user dorvik"
  [ "$(stat -c %U:%G /opt/dorvik)" = dorvik:dorvik ] || fail "/opt/dorvik is not the user dorvik'"'"'s"
  [ "$(stat -c %U:%G /opt/dorvik/dvsc)" = dorvik:dorvik ] || fail "/opt/dorvik/dvsc is not the user dorvik'"'"'s"
  [ "$(stat -c %U /opt/dorvik/uloha)" = root ] || fail "the runner is not root'"'"'s"
  [ -f /lib/systemd/system/dvservice.service ] || fail "no unit"
  grep -qx "User=dorvik" /lib/systemd/system/dvservice.service || fail "the unit runs as root"
  [ ! -e /etc/systemd/system/multi-user.target.wants/dvservice.service ] || fail "enabled before any settings exist"
  if [ -x /opt/dorvik/dorvik-setup ]; then
    [ -f /usr/share/applications/dorvik.desktop ] || fail "no desktop entry"
    if command -v desktop-file-validate >/dev/null; then desktop-file-validate /usr/share/applications/dorvik.desktop; fi
  fi
  odbcinst -q -d -n FreeTDS >/dev/null || fail "the FreeTDS driver is not registered"
  if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify /lib/systemd/system/dvservice.service || fail "systemd-analyze verify"
  else
    echo "systemd-analyze not installed: the unit is not verified"
  fi

  # The shop sets up; an upgrade keeps the settings and the logs.
  printf "settings" > /opt/dorvik/dorvik
  printf "log\r\n" > /opt/dorvik/dvlog.txt
  dpkg -i "$DORVIK_NEW" >/dev/null
  [ "$(dpkg-query -W -f="\${Version}" dorvik)" != 0.9.0.0 ] || fail "not upgraded"
  [ "$(cat /opt/dorvik/dorvik)" = settings ] || fail "the upgrade lost the settings"
  [ -f /opt/dorvik/dvlog.txt ] || fail "the upgrade lost the log"
  [ "$(stat -c %U /opt/dorvik/dorvik)" = dorvik ] || fail "the settings are not the user dorvik'"'"'s"

  # A removal keeps the settings, a purge takes them.
  dpkg -r dorvik >/dev/null
  [ ! -e /opt/dorvik/uloha ] && [ ! -e /lib/systemd/system/dvservice.service ] || fail "programs left after the removal"
  [ "$(cat /opt/dorvik/dorvik)" = settings ] || fail "the removal took the settings"
  dpkg --purge dorvik >/dev/null
  [ ! -e /opt/dorvik ] || fail "/opt/dorvik left after the purge: $(ls -A /opt/dorvik)"
  echo "installed, upgraded, removed and purged"
'
