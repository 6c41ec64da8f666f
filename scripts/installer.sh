#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, as root. Safe to run
# again: it only installs what is missing.
set -euo pipefail

paquets=(build-essential cmake pkg-config git libgtest-dev libgmock-dev googletest
         libbenchmark-dev libutf8proc-dev bash dash procps util-linux passwd coreutils)
manquants=()
for p in "${paquets[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || manquants+=("$p")
done
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  manquants+=(nodejs npm)
fi
if [ "${#manquants[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${manquants[@]}"
fi

# Page-side packages (the reference emulator used by the model's tests).
if [ -f "$(dirname "$0")/../package.json" ]; then
  (cd "$(dirname "$0")/.." && { [ -d node_modules ] && npm ls --silent >/dev/null 2>&1 || npm ci --silent --no-audit --no-fund; })
fi
