#!/usr/bin/env bash
# Registers Varnholt with the desktop: the application entry and the NZB
# file type, so that opening an .nzb file in the file manager (or with
# xdg-open) starts Varnholt or hands the file to the running one.
#
#   scripts/install-desktop.sh [--system] [--exec PATH]
#
# By default the files go to the user's folders ($XDG_DATA_HOME or
# ~/.local/share); --system installs into /usr/local/share.  --exec names
# the program the entry starts (default: "varnholt" from PATH, or the
# optimised build of this tree when no varnholt is installed).
set -euo pipefail
cd "$(dirname "$0")/.."

share="${XDG_DATA_HOME:-$HOME/.local/share}"
exec_path=""
while [ $# -gt 0 ]; do
  case "$1" in
    --system) share=/usr/local/share ;;
    --exec) shift; exec_path="$1" ;;
    *) echo "usage: $0 [--system] [--exec PATH]" >&2; exit 2 ;;
  esac
  shift
done

if [ -z "$exec_path" ]; then
  if command -v varnholt >/dev/null 2>&1; then
    exec_path=varnholt
  elif [ -x build/release/varnholt ]; then
    exec_path="$(pwd)/build/release/varnholt"
  else
    exec_path=varnholt
  fi
fi
case "$exec_path" in
  *[[:space:]\"\'\`\$\\]*) echo "install-desktop: the program path may not hold blanks or quotes" >&2; exit 2 ;;
esac

mkdir -p "$share/applications" "$share/mime/packages"
tmp="$(mktemp "$share/applications/.varnholt.desktop.XXXXXX")"
sed "s|^Exec=varnholt |Exec=$exec_path |" resources/desktop/varnholt.desktop > "$tmp"
chmod 644 "$tmp"
mv -f "$tmp" "$share/applications/varnholt.desktop"
install -m 644 resources/desktop/varnholt-nzb.xml "$share/mime/packages/varnholt.xml"

if command -v update-mime-database >/dev/null 2>&1; then
  update-mime-database "$share/mime" || true
fi
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$share/applications" || true
fi
if [ "$share" != /usr/local/share ] && command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default varnholt.desktop application/x-nzb || true
fi
echo "Installed the Varnholt desktop entry and the NZB file type in $share"
