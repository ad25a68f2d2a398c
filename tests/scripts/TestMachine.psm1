# A throwaway Windows-like machine for the setup scripts: its own folders and environment, and
# stand-in programs (small sh scripts) that log every call to one file.

# PYTHONIOENCODING and PYTHONUTF8 are cleared, as on a fresh Windows: either would make the stand-in
# Pythons write UTF-8 whatever the scripts ask for.
$script:EnvironmentNames = @('PATH', 'LOCALAPPDATA', 'ProgramFiles', 'ProgramFiles(x86)', 'HOME', 'XDG_CONFIG_HOME', 'PYTHONIOENCODING', 'PYTHONUTF8')

function ConvertTo-ShellLiteral {
    param([Parameter(Mandatory = $true)][AllowEmptyString()][string]$Text)
    "'" + $Text.Replace("'", "'\''") + "'"
}

function Write-Executable {
    param([Parameter(Mandatory = $true)][string]$Path, [Parameter(Mandatory = $true)][string]$Text)
    $null = New-Item -ItemType Directory -Path (Split-Path -Path $Path -Parent) -Force
    [System.IO.File]::WriteAllText($Path, $Text)
    [System.IO.File]::SetUnixFileMode($Path, [System.IO.UnixFileMode]'UserRead, UserWrite, UserExecute')
}

# The sh lines that append "<own path> [arg1] [arg2] ..." to the call log.
function Get-CallLogLine {
    param([Parameter(Mandatory = $true)][string]$CallLog)
    "{ printf '%s' `"`$0`"; for a in `"`$@`"; do printf ' [%s]' `"`$a`"; done; printf '\n'; } >> $(ConvertTo-ShellLiteral -Text $CallLog)"
}

# Makes the folders, points the environment at them and puts bin and the WindowsApps folder on PATH.
function New-TestMachine {
    $root = Join-Path -Path ([System.IO.Path]::GetTempPath()) -ChildPath ('setup-scripts-' + [System.Guid]::NewGuid().ToString('N'))
    $localAppData = Join-Path -Path $root -ChildPath 'LocalAppData'
    $machine = [pscustomobject]@{
        Root            = $root
        Bin             = Join-Path -Path $root -ChildPath 'bin'
        LocalAppData    = $localAppData
        WindowsApps     = Join-Path -Path $localAppData -ChildPath 'Microsoft/WindowsApps'
        ProgramFiles    = Join-Path -Path $root -ChildPath 'ProgramFiles'
        ProgramFilesX86 = Join-Path -Path $root -ChildPath 'ProgramFilesX86'
        Home            = Join-Path -Path $root -ChildPath 'home'
        CallLog         = Join-Path -Path $root -ChildPath 'calls.log'
        Pwsh            = (Get-Command -Name 'pwsh' -CommandType Application | Select-Object -First 1).Source
        SavedEnvironment = @{}
    }
    foreach ($folder in @($machine.Bin, $machine.WindowsApps, $machine.ProgramFiles, $machine.ProgramFilesX86, (Join-Path -Path $machine.Home -ChildPath 'Desktop'))) {
        $null = New-Item -ItemType Directory -Path $folder -Force
    }
    $null = New-Item -ItemType File -Path $machine.CallLog
    foreach ($name in $script:EnvironmentNames) {
        $machine.SavedEnvironment[$name] = [System.Environment]::GetEnvironmentVariable($name)
    }
    $separator = [System.IO.Path]::PathSeparator
    [System.Environment]::SetEnvironmentVariable('PATH', $machine.WindowsApps + $separator + $machine.Bin + $separator + $env:PATH)
    [System.Environment]::SetEnvironmentVariable('LOCALAPPDATA', $machine.LocalAppData)
    [System.Environment]::SetEnvironmentVariable('ProgramFiles', $machine.ProgramFiles)
    [System.Environment]::SetEnvironmentVariable('ProgramFiles(x86)', $machine.ProgramFilesX86)
    # The desktop folder is found through HOME (and the user-dirs file under the config folder).
    [System.Environment]::SetEnvironmentVariable('HOME', $machine.Home)
    [System.Environment]::SetEnvironmentVariable('XDG_CONFIG_HOME', (Join-Path -Path $machine.Home -ChildPath '.config'))
    [System.Environment]::SetEnvironmentVariable('PYTHONIOENCODING', $null)
    [System.Environment]::SetEnvironmentVariable('PYTHONUTF8', $null)
    $machine
}

function Remove-TestMachine {
    param([Parameter(Mandatory = $true)]$Machine)
    foreach ($name in $script:EnvironmentNames) {
        [System.Environment]::SetEnvironmentVariable($name, $Machine.SavedEnvironment[$name])
    }
    Remove-Item -LiteralPath $Machine.Root -Recurse -Force
}

# A program that logs its call, prints Output (and ErrorOutput on stderr), optionally copies a
# folder into place (an installer's effect) and exits with ExitCode.
function New-StandIn {
    param(
        [Parameter(Mandatory = $true)]$Machine,
        [Parameter(Mandatory = $true)][string]$Path,
        [string[]]$Output = @(),
        [string[]]$ErrorOutput = @(),
        [int]$ExitCode = 0,
        [string]$CopyFrom,
        [string]$CopyTo
    )
    $lines = @('#!/bin/sh', (Get-CallLogLine -CallLog $Machine.CallLog))
    foreach ($line in $Output) {
        $lines += "printf '%s\n' $(ConvertTo-ShellLiteral -Text $line)"
    }
    foreach ($line in $ErrorOutput) {
        $lines += "printf '%s\n' $(ConvertTo-ShellLiteral -Text $line) >&2"
    }
    if ($CopyFrom) {
        $lines += "mkdir -p $(ConvertTo-ShellLiteral -Text (Split-Path -Path $CopyTo -Parent)) && cp -R $(ConvertTo-ShellLiteral -Text $CopyFrom) $(ConvertTo-ShellLiteral -Text $CopyTo)"
    }
    $lines += "exit $ExitCode"
    Write-Executable -Path $Path -Text (($lines -join "`n") + "`n")
}

# powershell.exe: logs its call and runs pwsh with the same arguments. Nobody sits at that window:
# end of input answers its Enter prompt, and what it prints is kept in powershell-window.txt.
# sh drops ProgramFiles(x86) from the environment (not a shell name), so env hands it on again.
function New-PowerShellStandIn {
    param([Parameter(Mandatory = $true)]$Machine)
    $window = Join-Path -Path $Machine.Root -ChildPath 'powershell-window.txt'
    $programFilesX86 = ConvertTo-ShellLiteral -Text "ProgramFiles(x86)=$($Machine.ProgramFilesX86)"
    Write-Executable -Path (Join-Path -Path $Machine.Bin -ChildPath 'powershell.exe') -Text @"
#!/bin/sh
$(Get-CallLogLine -CallLog $Machine.CallLog)
exec env $programFilesX86 $(ConvertTo-ShellLiteral -Text $Machine.Pwsh) "`$@" </dev/null >>$(ConvertTo-ShellLiteral -Text $window) 2>&1

"@
}

# The sh lines of a stand-in Python that define print_executable: it prints the path in the variable
# executable as print(sys.executable) does in Python 3 for Windows when its output is a pipe: in the
# ANSI code page, cp1252, with CRLF; in UTF-8 when asked for through PYTHONIOENCODING, PYTHONUTF8=1
# or -X utf8 (which the lines drop from the arguments). A path that cp1252 cannot write fails as
# Python does: UnicodeEncodeError on stderr, nothing on stdout, exit code 1.
function Get-PrintExecutableFunction {
    @(
        'utf8='
        'case "$PYTHONIOENCODING" in [Uu][Tt][Ff]-8*|[Uu][Tt][Ff]8*) utf8=1 ;; esac'
        '[ "$PYTHONUTF8" = 1 ] && utf8=1'
        'if [ "$1" = -X ] && [ "$2" = utf8 ]; then utf8=1; shift 2; fi'
        'print_executable() {'
        '  if [ -n "$utf8" ]; then printf ''%s\r\n'' "$executable"; return; fi'
        '  ansi=$(printf ''%s'' "$executable" | iconv -f UTF-8 -t CP1252 2>/dev/null) ||'
        '    { echo "UnicodeEncodeError: ''charmap'' codec can''t encode characters: character maps to <undefined>" >&2; exit 1; }'
        '  printf ''%s\r\n'' "$ansi"'
        '}'
    ) -join "`n"
}

# A Python in Folder (python.exe, and pythonw.exe unless left out) that answers the setup scripts'
# probe (its path, then its version) as an interpreter of that Version would, and any other call with exit code 2. It prints its
# path as Python for Windows does (Get-PrintExecutableFunction); so does the py.exe that WithLauncher adds.
# Playwright: already importable or not. Pip: what "pip install playwright" does: Installs makes it
# importable, Fails exits 1, InstallsElsewhere exits 0 and leaves it unimportable.
function New-FakePython {
    param(
        [Parameter(Mandatory = $true)]$Machine,
        [Parameter(Mandatory = $true)][string]$Folder,
        [ValidatePattern('^\d+\.\d+$')][string]$Version = '3.13',
        [ValidateSet('Installed', 'Missing')][string]$Playwright = 'Installed',
        [ValidateSet('Installs', 'Fails', 'InstallsElsewhere')][string]$Pip = 'Installs',
        [switch]$WithoutPythonw,
        [switch]$WithLauncher
    )
    $pipAction = @{
        Installs          = 'mkdir -p "$packages/playwright"; echo "Successfully installed playwright"'
        Fails             = 'echo "ERROR: No matching distribution found for playwright" >&2; exit 1'
        InstallsElsewhere = 'echo "Successfully installed playwright"'
    }[$Pip]
    $python = Join-Path -Path $Folder -ChildPath 'python.exe'
    $program = @"
packages="`$(dirname "`$executable")/Lib/site-packages"
$(Get-PrintExecutableFunction)
case "`$(for a in "`$@"; do printf '[%s]' "`$a"; done)" in
"[-c][import sys;print(sys.executable);print('%d.%d'%sys.version_info[:2])]") print_executable; printf '%s\r\n' $Version ;;
'[-c][import playwright.sync_api]')
  [ -d "`$packages/playwright" ] || { echo "ModuleNotFoundError: No module named 'playwright'" >&2; exit 1; } ;;
'[-m][pip][install][--disable-pip-version-check][playwright>=1.48,<2]') $pipAction ;;
*) echo "stand-in python: unexpected arguments" >&2; exit 2 ;;
esac

"@
    Write-Executable -Path $python -Text (@('#!/bin/sh', (Get-CallLogLine -CallLog $Machine.CallLog), 'executable="$0"', $program) -join "`n")
    if ($Playwright -eq 'Installed') {
        $null = New-Item -ItemType Directory -Path (Join-Path -Path $Folder -ChildPath 'Lib/site-packages/playwright') -Force
    }
    if (-not $WithoutPythonw) {
        $null = New-Item -ItemType File -Path (Join-Path -Path $Folder -ChildPath 'pythonw.exe')
    }
    if ($WithLauncher) {
        # py.exe -3 runs this Python with the remaining arguments.
        $launcher = @('#!/bin/sh', (Get-CallLogLine -CallLog $Machine.CallLog),
            '[ "$1" = -3 ] || { echo "stand-in py.exe: unexpected arguments" >&2; exit 2; }', 'shift',
            "executable=$(ConvertTo-ShellLiteral -Text $python)", $program)
        Write-Executable -Path (Join-Path -Path $Machine.Bin -ChildPath 'py.exe') -Text ($launcher -join "`n")
    }
    $python
}

# An empty msedge.exe where Edge installs under ProgramFiles or ProgramFilesX86.
function New-Edge {
    param([Parameter(Mandatory = $true)]$Machine, [Parameter(Mandatory = $true)][ValidateSet('ProgramFiles', 'ProgramFilesX86')][string]$Under)
    $null = New-Item -ItemType File -Path (Join-Path -Path $Machine.$Under -ChildPath 'Microsoft/Edge/Application/msedge.exe') -Force
}

# The logged calls, oldest first, with the machine's root left off every path.
function Get-StandInCall {
    param([Parameter(Mandatory = $true)]$Machine)
    $prefix = $Machine.Root + [System.IO.Path]::DirectorySeparatorChar
    @(Get-Content -LiteralPath $Machine.CallLog | ForEach-Object -Process { $_.Replace($prefix, '') })
}

Export-ModuleMember -Function New-TestMachine, Remove-TestMachine, New-StandIn, New-PowerShellStandIn, New-FakePython, New-Edge, Get-StandInCall
