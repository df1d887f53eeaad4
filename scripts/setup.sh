# Sourced by ./test.sh and ./mirvel.sh: installs the Debian packages Mirvel needs, when missing.
MIRVEL_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  # Links the test programs several times faster than the default linker.
  mold
  qt6-base-dev qt6-svg-dev libvterm-dev qtkeychain-qt6-dev unicode-data
  # The output loops' regular expressions, with a match limit (Qt's have none).
  libpcre2-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  fonts-jetbrains-mono
  # Ideographs for the terminal tests and benchmarks: without a font that has them, every one is the same box.
  fonts-droid-fallback
  xvfb xauth x11-utils dbus dbus-daemon xdotool valgrind git gnome-keyring
  # Outside tests find controls through the accessibility bus, paste from the clipboard and take screenshots.
  at-spi2-core python3-pyatspi xclip imagemagick
  vim less htop procps
)

mirvel_install_packages() {
  local missing=()
  local pkg
  for pkg in "${MIRVEL_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
