#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test the suite.
# Idempotent: packages that are already there are skipped.
set -euo pipefail

packages=(
  build-essential clang cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  sqlite3 libxml2-utils
  iproute2 util-linux
  libcurl4-openssl-dev python3-pyftpdlib
  iputils-ping traceroute
  zlib1g-dev gcab libmspack-dev qt6-base-dev qt6-qpa-plugins fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
