#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, as root. Safe to run
# again: it only installs what is missing.
set -euo pipefail

paquets=(build-essential cmake pkg-config git clang-format libgtest-dev libgmock-dev googletest
         libbenchmark-dev libutf8proc-dev bash dash procps util-linux passwd coreutils
         # The window programs: GTK, WebKitGTK, JSON, brotli, GLib, cairo and pango.
         libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libbrotli-dev libglib2.0-dev
         # Artwork rendered at build time.
         librsvg2-bin webp
         # Windows under test: a display, a window manager, input and clipboard tools,
         # screenshots, the page's browser, fonts, the elevation launcher.
         xvfb openbox xdotool wmctrl x11-utils xclip imagemagick chromium
         fonts-dejavu-core fonts-dejavu-extra fonts-noto-color-emoji pkexec acl
         # A program that asks the terminal its colours at start-up.
         vim
         # Benchmarks' reference multiplexer.
         tmux
         # An XSETTINGS owner: the administrator window's tests change the dpi under it.
         xsettingsd)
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

# The desktop interface starts the administrator window through pkexec, which
# clears the environment: this action, for the program's absolute path in
# the build of scripts/lancer.sh, lets it keep the display.
racine=$(cd "$(dirname "$0")/.." && pwd)
action=/usr/share/polkit-1/actions/org.quorvane.administrateur.policy
mkdir -p "$(dirname "$action")"
cat > "$action.tmp" <<POLITIQUE
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE policyconfig PUBLIC "-//freedesktop//DTD PolicyKit Policy Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/PolicyKit/1/policyconfig.dtd">
<policyconfig>
  <action id="org.quorvane.administrateur">
    <description>Quorvane Administrateur</description>
    <message>Quorvane Administrateur demande les droits d'administrateur</message>
    <defaults>
      <allow_any>auth_admin</allow_any>
      <allow_inactive>auth_admin</allow_inactive>
      <allow_active>auth_admin</allow_active>
    </defaults>
    <annotate key="org.freedesktop.policykit.exec.path">$racine/build/prod/programmes/quor-admin</annotate>
    <annotate key="org.freedesktop.policykit.exec.allow_gui">true</annotate>
  </action>
</policyconfig>
POLITIQUE
mv "$action.tmp" "$action"
