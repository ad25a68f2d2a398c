#!/usr/bin/env bash
# Makes the prefix that every chain test copies: the bare end-to-end prefix, with PowerShell for
# Windows where Windows keeps PowerShell 7, shell folders of its own and no desktop integration.
# Usage: make_powershell_prefix.sh <bare prefix> <assembled PowerShell folder> <new prefix>
set -euo pipefail
bare=$1 powershell=$2 prefix=$3
if [ ! -f "$powershell/pwsh.exe" ]; then
  echo "no PowerShell for Windows in $powershell: tools/lib/ensure-windows-powershell assembles it" >&2
  exit 1
fi
rm -rf "$prefix"
cp -a "$bare" "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all

installed="$prefix/drive_c/Program Files/PowerShell/7"
mkdir -p "$installed"
cp -a "$powershell/." "$installed/"

# A prefix made by root links these folders to the home folder, where a shortcut would land.
for link in "$prefix"/drive_c/users/*/{Desktop,Documents,Downloads,Music,Pictures,Videos,Templates}; do
  if [ -L "$link" ]; then
    rm "$link"
    mkdir "$link"
  fi
done

# Without W^X off CoreCLR fails at random under Wine; winemenubuilder would write .desktop files
# for every shortcut into the home folder.
settings=$(mktemp --suffix=.reg)
trap 'rm -f "$settings"' EXIT
cat >"$settings" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Environment]
"DOTNET_EnableWriteXorExecute"="0"
"POWERSHELL_TELEMETRY_OPTOUT"="1"
"POWERSHELL_UPDATECHECK"="Off"

[HKEY_CURRENT_USER\Software\Wine\DllOverrides]
"winemenubuilder.exe"=""
REG
wine regedit /S "$(winepath -w "$settings")"
wineserver --wait
grep -q '"DOTNET_EnableWriteXorExecute"="0"' "$prefix/user.reg"
test -f "$installed/pwsh.exe"
