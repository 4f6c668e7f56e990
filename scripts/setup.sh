#!/usr/bin/env bash
# Installs every Debian package the project needs, then builds everything.
set -euo pipefail
cd "$(dirname "$0")/.."

PKGS=(build-essential cmake pkg-config git python3
      dpf-source libx11-dev libx11-xcb-dev libxcb1-dev libxcb-shm0-dev libxext-dev libxrandr-dev libxcursor-dev libgl-dev libdbus-1-dev
      googletest libgtest-dev libbenchmark-dev
      clang libclang-rt-14-dev clang-tidy
      xvfb xauth x11-utils mesa-utils libgl1-mesa-dri zam-plugins libxtst-dev libpng-dev
      libcairo2-dev libjpeg62-turbo-dev
      locales ardour liblilv-dev lilv-utils lsp-plugins-lv2 x42-plugins calf-plugins
      jalv jackd2 libjack-jackd2-dev libxdamage-dev nlohmann-json3-dev libxsimd-dev)

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  # jackd2 asks whether to allow realtime priority: no (the benchmarks run a dummy server).
  echo "jackd2 jackd2/tweak-rt-limits boolean false" | $SUDO debconf-set-selections
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" </dev/null
fi

# A comma-decimal locale lets the tests check that texts ignore LC_NUMERIC.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  # localedef is libc-bin's; the definitions it reads come with the locales package above.
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 ||
    echo "setup: de_DE.UTF-8 could not be generated; the comma-locale tests will skip" >&2
fi

t0=$SECONDS
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
echo "setup: build took $(((SECONDS - t0) / 60)):$(printf '%02d' $(((SECONDS - t0) % 60))) (wall)"
