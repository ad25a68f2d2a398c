#!/usr/bin/env bash
# Runs one Pester test file with the PowerShell and Pester that tools/lib/ensure-powershell installs;
# exits non-zero unless every test in it passed.
set -euo pipefail
test_file=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../tools/lib/ensure-powershell
source "$here/../../tools/lib/ensure-powershell"
pwsh=$(find_pwsh) || { echo "pwsh not found: run tools/lib/ensure-powershell" >&2; exit 1; }
pester=$(find_pester_manifest) || { echo "Pester $PESTER_VERSION not found: run tools/lib/ensure-powershell" >&2; exit 1; }
# The tests' stand-in powershell.exe starts pwsh by name.
PATH="$(dirname "$pwsh"):$PATH"
export PATH PESTER_MANIFEST="$pester" PESTER_TEST_FILE="$test_file"
exec "$pwsh" -NoProfile -NonInteractive -Command '
  Import-Module -Name $env:PESTER_MANIFEST
  $configuration = New-PesterConfiguration
  $configuration.Run.Path = $env:PESTER_TEST_FILE
  $configuration.Run.PassThru = $true
  $configuration.Output.Verbosity = "Detailed"
  $configuration.Output.RenderMode = "Plaintext"
  $result = Invoke-Pester -Configuration $configuration
  if ($result.Result -ne "Passed") { exit 1 }
' </dev/null
