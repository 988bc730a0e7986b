#!/usr/bin/env bash
# Installs every Debian and npm package that the build and the tests need.
# Idempotent: when everything is present it only checks, in a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

# One package a line; later folders add theirs here.
debian_packages=(
  build-essential cmake ninja-build ccache lld pkg-config git
  libfmt-dev libexpected-dev nlohmann-json3-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libcairo2-dev libpixman-1-dev libpango1.0-dev librsvg2-dev
  libwebkit2gtk-4.1-dev
  libsqlite3-dev libicu-dev libpcre2-dev
  libxkbcommon-dev libxkbcommon-x11-dev x11-xkb-utils
  xvfb xauth imagemagick
  openbox wmctrl xdotool x11-utils xclip
  ripgrep
  xdg-utils libglib2.0-bin libglib2.0-dev-bin
  fonts-dejavu-core
  dbus-daemon
  dbus
  zlib1g-dev libbz2-dev liblzma-dev libzstd-dev
  zip unzip p7zip-full libarchive-tools tar gzip bzip2 xz-utils zstd xorriso
  libgumbo-dev cmark-gfm
  opentype-sanitizer libfreetype-dev
  libmimalloc-dev
  libcurl4-openssl-dev librnp-dev
  vsftpd openssl libsecret-1-dev gnome-keyring
  libvterm-dev zsh stterm
  ffmpeg libmpv-dev libmpv2 webp-pixbuf-loader libjpeg-dev libwebp-dev
  libgit2-dev
  clangd
  libpugixml-dev
  libonig-dev
  samba smbclient libsmbclient-dev
)
# The machine's own Node.js may come with npm from elsewhere; take Debian's only when none is there.
command -v npm >/dev/null 2>&1 || debian_packages+=(nodejs npm)

missing=()
for pkg in "${debian_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]})); then
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  echo "install-deps: installing ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages from the committed lock file; skipped while node_modules was made from it.
stamp=node_modules/.ostrel-lock.sha256
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
  echo "install-deps: npm ci"
  npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
  echo "$want" > "$stamp"
fi
