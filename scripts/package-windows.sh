#!/usr/bin/env bash
# A zip for a lab PC with no installer: hpcs330pro.exe, lightcalc.exe and tavrelo-series.exe
# (statically linked, nothing else to install), the lightcalc data beside
# them and a short README. Builds build-windows/ first when needed.
# Writes build-windows/tavrelo-vadozu-<version>-windows-x86_64.zip.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build-windows/tools/lightcalc/lightcalc.exe ] || scripts/build-windows.sh
cmake --build build-windows --target hpcs330pro_command lightcalc_command tavrelo_series_command
version=$(sed -n 's/^project(tavrelo_vadozu VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=tavrelo-vadozu-$version-windows-x86_64
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name/data"
for exe in build-windows/hpcs330pro/hpcs330pro.exe build-windows/tools/lightcalc/lightcalc.exe \
    build-windows/series/cli/tavrelo-series.exe; do
    x86_64-w64-mingw32-strip -o "$stage/$name/$(basename "$exe")" "$exe"
done
cp lightcalc/data/cies026.csv "$stage/$name/data/"
cp docs/windows-readme.txt "$stage/$name/README.txt"
# CR LF for Notepad of any age; the data and programs stay as they are.
sed -i 's/$/\r/' "$stage/$name/README.txt"
sed -i "s/@VERSION@/$version/" "$stage/$name/README.txt"
rm -f "build-windows/$name.zip"
(cd "$stage" && TZ=UTC zip -q -X -r "$OLDPWD/build-windows/$name.zip" "$name")
echo "build-windows/$name.zip"
