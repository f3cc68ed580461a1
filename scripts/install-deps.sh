#!/usr/bin/env bash
# Installs the Debian packages the station needs to build, run and test.
# Idempotent: apt-get runs only when a package is missing.
set -euo pipefail

PACKAGES=(
  cmake g++ ninja-build pkg-config
  qt6-base-dev qt6-multimedia-dev
  # Charts of the reports; Debian's Qt Charts build files want the OpenGL module's.
  qt6-charts-dev libqt6opengl6-dev
  libxerces-c-dev libsqlite3-dev libssl-dev nlohmann-json3-dev
  # The tests run throw-away servers of their own; the cluster the postgresql package may set up
  # (and fail to start without systemd) is not used.
  libpq-dev postgresql
  # sd_notify: start-up, status, watchdog and stop of the service.
  libsystemd-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-aiosmtpd
  poppler-utils fonts-dejavu-core
  clang libclang-rt-14-dev
  dpkg-dev fakeroot lintian desktop-file-utils
  # systemd-analyze, for the package check's verdict on the service's hardening; what the
  # package's maintainer scripts call when the check installs and purges it.
  systemd adduser init-system-helpers
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -y
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
