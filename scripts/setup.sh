#!/usr/bin/env bash
# Installs the Debian packages Ostrell needs to build, test and run; skips what is already there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    clang-14 libclang-rt-14-dev
    qt6-base-dev qt6-serialport-dev libgl-dev
    libjpeg62-turbo-dev libicu-dev libavformat-dev libavcodec-dev libswscale-dev
    libvips-dev  # the tests' and the benchmark's JPEGs
    fonts-noto-color-emoji fonts-liberation
    fonts-noto-mono fonts-urw-base35 fonts-dejavu-extra fonts-droid-fallback
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo_cmd=(sudo)
    fi
    "${sudo_cmd[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
