#!/usr/bin/env bash
# Installs the Debian packages dorvik needs to build, test and run; safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  unixodbc unixodbc-dev tdsodbc freetds-bin   # ODBC driver manager + SQL Server driver (TDS)
  libssl-dev                                   # TLS of the stand-in and the mail tests
  nettle-dev                                   # MD5 of the settings' scrambler key
  libsqlite3-dev                               # storage of the SQL Server stand-in
  libcurl4-openssl-dev                         # SMTP client
  libgtest-dev libgmock-dev                    # tests
  python3 python3-aiosmtpd openssl             # SMTP test peer (openssl makes its throw-away certificate)
  exim4-daemon-light                           # a second mail server the mail tests check against (run unprivileged)
  locales                                      # regional formats for date-time text
  procps                                       # pgrep, with which the demo waits for the runners
  util-linux                                   # unshare: the update test that runs without a network
  curl                                         # the curl tool the update benchmark compares downloads with
  qt6-base-dev                                 # the setup tool's window (Qt Widgets) and its GUI tests (Qt Test)
  qt6-translations-l10n                        # Qt's own dialog texts in Czech (qtbase_cs.qm), also shipped with the Windows build
  fonts-dejavu-core                            # a font for the setup tool on the offscreen platform (tests, screenshots)
  dpkg-dev file                                # the Debian package: dependencies from the linked libraries (dpkg-shlibdeps)
  lintian systemd desktop-file-utils adduser   # the package test: lint, systemd-analyze verify of the unit, the desktop entry, the package's user
)

. "$(dirname "$0")/lib/install-missing.sh"
install_missing "${packages[@]}"

# The stand-in's tests through a TDS client that does not use FreeTDS run on Node.js
# (its packages come from the npm registry at test time). A machine that already has
# a Node.js with npm keeps it.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  install_missing nodejs npm
fi

# The connection code asks unixODBC for the driver by the name "FreeTDS".
if ! odbcinst -q -d -n FreeTDS >/dev/null 2>&1; then
  echo "registering the FreeTDS ODBC driver"
  $SUDO odbcinst -i -d -f /usr/share/tdsodbc/odbcinst.ini
fi

# Tests pin the Czech regional format; generate that locale once.
if ! locale -a 2>/dev/null | grep -qi '^cs_CZ\.utf-\?8$'; then
  echo "generating locale cs_CZ.UTF-8"
  $SUDO localedef -i cs_CZ -f UTF-8 cs_CZ.UTF-8
fi
