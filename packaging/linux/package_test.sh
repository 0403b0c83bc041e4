#!/usr/bin/env bash
# The Debian package as an admin meets it: lint, install, upgrade from an older version and from the
# older layout (everything in /opt/dorvik, which the user dorvik owned) with the settings and logs
# moved, links planted by dorvik left unfollowed, the unit verified, removal (settings kept) and
# purge. Throughout, the user dorvik can write nothing that root runs or trusts.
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

  as_dorvik() { runuser -u dorvik -- "$@"; }
  owner() { stat -c %U:%G:%a "$1"; }
  # What root runs or trusts must stay out of the user dorvik'"'"'s reach: every folder on the
  # way to the programs, the programs, the settings and their folder, the unit and the menu entry.
  check_layout() {
    [ "$(owner /opt/dorvik)" = root:root:755 ] || fail "/opt/dorvik is $(owner /opt/dorvik)"
    [ "$(owner /opt/dorvik/dvsc)" = root:root:755 ] || fail "/opt/dorvik/dvsc is $(owner /opt/dorvik/dvsc)"
    [ "$(owner /var/lib/dorvik)" = root:dorvik:2750 ] || fail "/var/lib/dorvik is $(owner /var/lib/dorvik)"
    [ "$(owner /var/lib/dorvik/dvsc)" = dorvik:dorvik:750 ] || fail "/var/lib/dorvik/dvsc is $(owner /var/lib/dorvik/dvsc)"
    [ "$(owner /var/log/dorvik)" = root:adm:755 ] || fail "/var/log/dorvik is $(owner /var/log/dorvik)"
    for log in /var/log/dorvik/dvlog.txt /var/log/dorvik/dvsc.log; do
      [ "$(owner "$log")" = dorvik:adm:640 ] || fail "$log is $(owner "$log")"
    done
    for path in / /opt /opt/dorvik /opt/dorvik/uloha /opt/dorvik/dorvik-setup /opt/dorvik/dvsc /opt/dorvik/dvsc/dvsc \
                /var /var/lib /var/lib/dorvik /var/lib/dorvik/dorvik /var/lib/dorvik/dvgrid.ini /var/log /var/log/dorvik \
                /lib /lib/systemd/system /lib/systemd/system/dvservice.service /usr/share/applications/dorvik.desktop; do
      if [ -e "$path" ] && as_dorvik test -w "$path"; then fail "the user dorvik may write $path"; fi
    done
    # What the scheduler and its tasks write.
    for path in /var/lib/dorvik/dvsc /var/log/dorvik/dvlog.txt /var/log/dorvik/dvsc.log; do
      as_dorvik test -w "$path" || fail "the user dorvik cannot write $path"
    done
  }
  # A root file that links planted by dorvik point to: nothing may change it.
  decoy=/etc/dorvik-decoy
  printf "root only\n" > "$decoy"
  chmod 0600 "$decoy"
  decoy_state() { echo "$(owner "$decoy") $(md5sum < "$decoy")"; }
  decoy_before="$(decoy_state)"

  dpkg -i "$DORVIK_OLD" >/dev/null
  [ -x /opt/dorvik/uloha ] && [ -x /opt/dorvik/dvsc/dvsc ] || fail "programs missing after the installation"
  getent passwd dorvik >/dev/null || fail "no user dorvik"
  [ "$(stat -c %U /opt/dorvik/uloha)" = root ] || fail "the runner is not root'"'"'s"
  check_layout
  [ -f /lib/systemd/system/dvservice.service ] || fail "no unit"
  grep -qx "User=dorvik" /lib/systemd/system/dvservice.service || fail "the unit runs as root"
  grep -qx "ConditionPathExists=/var/lib/dorvik/dorvik" /lib/systemd/system/dvservice.service || fail "the unit waits for another settings file"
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

  # The programs of the package find their files in the package'"'"'s folders: the runner started
  # without a task logs the missing hand-off file, the service takes its lock.
  as_dorvik /opt/dorvik/uloha >/dev/null 2>&1 || fail "the runner failed as the user dorvik"
  grep -q "/var/lib/dorvik/dvsc/paramsc" /var/log/dorvik/dvlog.txt || fail "the runner did not log to /var/log/dorvik/dvlog.txt: $(cat /var/log/dorvik/dvlog.txt)"
  setpriv --reuid=dorvik --regid=dorvik --init-groups /opt/dorvik/dvsc/dvsc >/dev/null 2>&1 &
  service=$!
  for _ in $(seq 100); do [ -e /var/lib/dorvik/dvsc/dvsc.lock ] && break; sleep 0.1; done
  kill "$service"; wait "$service" || true
  [ -e /var/lib/dorvik/dvsc/dvsc.lock ] || fail "the service took no lock in /var/lib/dorvik/dvsc"
  [ ! -e /opt/dorvik/dvsc/dvsc.lock ] && [ ! -e /opt/dorvik/dvlog.txt ] || fail "a program wrote into /opt/dorvik"

  # Links that dorvik plants in its own folder change nothing on a reinstallation.
  as_dorvik ln -s "$decoy" /var/lib/dorvik/dvsc/x
  as_dorvik ln -sf "$decoy" /var/lib/dorvik/dvsc/paramsc
  dpkg -i "$DORVIK_OLD" >/dev/null
  [ "$(decoy_state)" = "$decoy_before" ] || fail "the reinstallation changed $decoy through a link: $(decoy_state)"
  check_layout

  # An installation of the older layout: its files in /opt/dorvik, which belonged to dorvik like its
  # dvsc, and links planted there; the upgrade moves the files and follows no link.
  rm -rf /var/lib/dorvik /var/log/dorvik
  chown dorvik:dorvik /opt/dorvik /opt/dorvik/dvsc
  as_dorvik sh -c '"'"'
    printf settings > /opt/dorvik/dorvik
    printf "log\r\n" > /opt/dorvik/dvlog.txt
    printf "service log\r\n" > /opt/dorvik/dvsc/dvsc.log
    printf 7 > /opt/dorvik/paramsc
    ln -s "$1" /opt/dorvik/dvgrid.ini
    ln -s "$1" /opt/dorvik/dvsc/dvsc.lock
  '"'"' sh "$decoy"
  dpkg -i "$DORVIK_NEW" >/dev/null
  [ "$(dpkg-query -W -f="\${Version}" dorvik)" != 0.9.0.0 ] || fail "not upgraded"
  [ "$(cat /var/lib/dorvik/dorvik)" = settings ] || fail "the upgrade lost the settings"
  [ "$(owner /var/lib/dorvik/dorvik)" = root:dorvik:640 ] || fail "the settings are $(owner /var/lib/dorvik/dorvik)"
  as_dorvik cat /var/lib/dorvik/dorvik >/dev/null || fail "the user dorvik cannot read the settings"
  [ "$(cat /var/log/dorvik/dvlog.txt)" = "$(printf "log\r\n")" ] || fail "the upgrade lost the run log"
  [ "$(cat /var/log/dorvik/dvsc.log)" = "$(printf "service log\r\n")" ] || fail "the upgrade lost the service log"
  for old in dorvik dvlog.txt paramsc dvgrid.ini dvsc/dvsc.log dvsc/dvsc.lock; do
    [ ! -e "/opt/dorvik/$old" ] && [ ! -L "/opt/dorvik/$old" ] || fail "/opt/dorvik/$old left after the upgrade"
  done
  [ ! -e /var/lib/dorvik/dvgrid.ini ] || fail "a planted link was moved as dvgrid.ini"
  [ "$(decoy_state)" = "$decoy_before" ] || fail "the upgrade changed $decoy through a link: $(decoy_state)"
  check_layout

  # The older layout with the service'"'"'s folder swapped for a link: the program goes into the real folder.
  chown dorvik:dorvik /opt/dorvik
  as_dorvik mkdir /var/tmp/dorvik-trap
  as_dorvik mv /opt/dorvik/dvsc /opt/dorvik/dvsc.moved
  as_dorvik ln -s /var/tmp/dorvik-trap /opt/dorvik/dvsc
  dpkg -i "$DORVIK_NEW" >/dev/null
  [ -d /opt/dorvik/dvsc ] && [ ! -L /opt/dorvik/dvsc ] && [ -x /opt/dorvik/dvsc/dvsc ] || fail "the service'"'"'s folder is not the package'"'"'s"
  [ -z "$(ls -A /var/tmp/dorvik-trap)" ] || fail "the upgrade wrote through a planted link: $(ls -A /var/tmp/dorvik-trap)"
  rm -rf /opt/dorvik/dvsc.moved /var/tmp/dorvik-trap
  check_layout

  # A removal keeps the settings and logs, a purge takes them.
  dpkg -r dorvik >/dev/null
  [ ! -e /opt/dorvik/uloha ] && [ ! -e /lib/systemd/system/dvservice.service ] || fail "programs left after the removal"
  [ "$(cat /var/lib/dorvik/dorvik)" = settings ] || fail "the removal took the settings"
  [ -f /var/log/dorvik/dvlog.txt ] || fail "the removal took the run log"
  dpkg --purge dorvik >/dev/null
  [ ! -e /opt/dorvik ] || fail "/opt/dorvik left after the purge: $(ls -A /opt/dorvik)"
  [ ! -e /var/lib/dorvik ] && [ ! -e /var/log/dorvik ] || fail "/var/lib/dorvik or /var/log/dorvik left after the purge"
  [ "$(decoy_state)" = "$decoy_before" ] || fail "the purge changed $decoy through a link"
  echo "installed, reinstalled, upgraded from the older layout, removed and purged"
'
