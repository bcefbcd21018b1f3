#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Idempotent and non-interactive: packages already present are skipped, and
# apt is only consulted when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  # The unity build lists the files it compiles on their own with a script.
  python3
  # A faster linker for the large test programs, and a compiler cache for
  # repeated builds on one machine.
  mold ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev libicu-dev zlib1g-dev libxml2-dev
  qt6-base-dev libcompfaceg1-dev
  # Web pages (web search, message display): Qt WebEngine and WebChannel.
  qt6-webengine-dev qt6-webchannel-dev
  # The windows: sounds through the desktop's sound theme, and the fixed
  # font the interface tests draw with.
  libcanberra-dev fonts-dejavu-core
  libsecret-1-dev
  libisal-dev
  # Post-processing tools: our unrar command extracts with unar/lsar; PAR2
  # checks run par2, ZIP expansion unzip (the tests make archives with zip).
  unar par2 unzip zip
  # ZIP archives with a password are expanded in-process.
  libarchive-dev
  # The NNTP tests start a real INN on loopback, and NServ (nzbget) for
  # several servers and fail-over.
  inn2 nzbget
  # The mail-sending tests start aiosmtpd on loopback (Debian's python3).
  python3-aiosmtpd
  # The mail tests start a real Dovecot POP3 server on loopback.
  dovecot-core dovecot-pop3d
  # The yEnc decode benchmark times the python3-sabyenc decoder beside ours.
  python3-sabyenc
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -q
if ! $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"; then
  # inn2's configure step fails on a host whose name has no domain part (the
  # network tests start their own INN and never use the system's).
  if [ -f /etc/news/inn.conf ]; then
    $SUDO sed -i 's/^#*domain:.*/domain: localdomain/' /etc/news/inn.conf
    $SUDO env DEBIAN_FRONTEND=noninteractive dpkg --configure -a
  else
    exit 1
  fi
fi
