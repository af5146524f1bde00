# Sourced by the Wine test scripts: a Wine prefix inside the Windows build folder
# (made on first use) and drive D: mapped to a fresh folder, removed on exit.
# Needs $build (the Windows build folder); sets $drive.
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$build/wine-prefix}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wine64 wineboot -i >/dev/null 2>&1 || true
  wineserver -w
fi

drive=$(mktemp -d)
trap 'rm -rf "$drive"' EXIT
ln -sfn "$drive" "$WINEPREFIX/dosdevices/d:"
