$ErrorActionPreference = 'Stop'
$ProgressPreference = 'SilentlyContinue'

function Find-Python {
    # Windows PowerShell 5.1 turns a probe's redirected error output into errors, which 'Stop' would make fatal.
    $ErrorActionPreference = 'Continue'

    # Runs one probe and returns the lines it prints. Python writes UTF-8 and this one call is read as
    # UTF-8, so a path with letters outside the console's code page (José, Иван, 陳) arrives intact.
    # The console's encoding and PYTHONIOENCODING are put back afterwards, whatever happens.
    function Invoke-PythonProbe {
        param([Parameter(Mandatory = $true)][string]$FilePath, [Parameter(Mandatory = $true)][string[]]$ArgumentList)
        $utf8 = $false
        try {
            try {
                $consoleEncoding = [Console]::OutputEncoding
                $pythonEncoding = $env:PYTHONIOENCODING
                [Console]::OutputEncoding = [System.Text.UTF8Encoding]::new($false)
                $utf8 = $true
                $env:PYTHONIOENCODING = 'utf-8'
            }
            catch {
                # A host without a console refuses the change: the probe runs as before, and a path that
                # arrives garbled fails the existence test, so the search goes on.
            }
            & $FilePath @ArgumentList 2>$null
        }
        finally {
            if ($utf8) {
                $env:PYTHONIOENCODING = $pythonEncoding
                [Console]::OutputEncoding = $consoleEncoding
            }
        }
    }

    # The controller needs Python 3.11 or later: an older Python is passed over as if it were missing,
    # so that the package manager installs a current one instead of the shortcut starting one that fails.
    $probe = "import sys;print(sys.executable);print('%d.%d'%sys.version_info[:2])"
    function Test-RecentPython {
        param([AllowEmptyCollection()][string[]]$Lines)
        $version = $null
        [version]::TryParse("$($Lines | Select-Object -Skip 1 -First 1)".Trim(), [ref]$version) -and $version -ge [version]'3.11'
    }

    $launcher = Get-Command -Name 'py.exe' -CommandType Application -ErrorAction SilentlyContinue | Select-Object -First 1
    if ($launcher) {
        $lines = @(Invoke-PythonProbe -FilePath $launcher.Source -ArgumentList '-3', '-c', $probe)
        $path = "$($lines | Select-Object -First 1)".Trim()
        if ($LASTEXITCODE -eq 0 -and $path -and (Test-Path -LiteralPath $path) -and (Test-RecentPython -Lines $lines)) {
            return $path
        }
    }

    # The WindowsApps python.exe only opens the Store; a real interpreter may follow it on the search path.
    $interpreter = Get-Command -Name 'python.exe' -CommandType Application -All -ErrorAction SilentlyContinue |
        Where-Object -FilterScript { $_.Source -notmatch 'WindowsApps' } |
        Select-Object -First 1
    if ($interpreter) {
        $lines = @(Invoke-PythonProbe -FilePath $interpreter.Source -ArgumentList '-c', $probe)
        $path = "$($lines | Select-Object -First 1)".Trim()
        if ($LASTEXITCODE -eq 0 -and $path -and (Test-Path -LiteralPath $path) -and (Test-RecentPython -Lines $lines)) {
            return $path
        }
    }

    # Python314 as well: the requirements script accepts a Python 3.14 found there.
    $folders = @(
        (Join-Path -Path $env:LOCALAPPDATA -ChildPath 'Programs\Python'),
        (Join-Path -Path $env:ProgramFiles -ChildPath 'Python313'),
        (Join-Path -Path $env:ProgramFiles -ChildPath 'Python312'),
        (Join-Path -Path $env:ProgramFiles -ChildPath 'Python314')
    )
    foreach ($folder in $folders) {
        if (Test-Path -LiteralPath $folder) {
            # Programs\Python holds every version installed per user: the first recent one is taken.
            foreach ($found in @(Get-ChildItem -LiteralPath $folder -Filter 'python.exe' -File -Recurse -ErrorAction SilentlyContinue)) {
                $lines = @(Invoke-PythonProbe -FilePath $found.FullName -ArgumentList '-c', $probe)
                if ($LASTEXITCODE -eq 0 -and (Test-RecentPython -Lines $lines)) {
                    return $found.FullName
                }
            }
        }
    }
    return $null
}

try {
    $src = $PSScriptRoot
    $dest = Join-Path -Path $env:LOCALAPPDATA -ChildPath 'Programs\Quorvanta Social Media Poster'
    $controllerName = 'Social_Media_Manager_Standalone.pyw'
    $setupName = 'setup_requirements.ps1'

    if (-not (Test-Path -LiteralPath (Join-Path -Path $src -ChildPath $controllerName))) {
        throw 'Controller file missing. Extract the entire ZIP first.'
    }

    Write-Host -Object 'Quorvanta Social Media Poster — installation' -ForegroundColor Cyan
    Write-Host -Object 'This installer may install Python and Playwright if missing. Internet connection required.'
    Write-Host -Object 'It will create one desktop shortcut and keep data under this Windows user account.'
    $answer = Read-Host -Prompt 'Continue? Type Y to install'
    if ($answer -cne 'Y' -and $answer -cne 'y') {
        Write-Host -Object 'Canceled. Nothing installed.'
        exit 0
    }

    $null = New-Item -ItemType Directory -Path $dest -Force
    foreach ($name in @($controllerName, $setupName)) {
        Copy-Item -LiteralPath (Join-Path -Path $src -ChildPath $name) -Destination (Join-Path -Path $dest -ChildPath $name) -Force
    }

    # The quotes keep the blanks of the install folder inside one argument.
    $setupScript = Join-Path -Path $dest -ChildPath $setupName
    $setup = Start-Process -FilePath 'powershell.exe' -ArgumentList @('-NoProfile', '-ExecutionPolicy', 'Bypass', '-File', "`"$setupScript`"") -Wait -PassThru
    if ($setup.ExitCode -ne 0) {
        throw 'Dependency setup failed; see messages above.'
    }

    $python = Find-Python
    if (-not $python) {
        throw 'Python not found after setup. Restart Windows and rerun installer.'
    }
    $pythonw = Join-Path -Path (Split-Path -Path $python -Parent) -ChildPath 'pythonw.exe'
    if (-not (Test-Path -LiteralPath $pythonw)) {
        throw 'pythonw.exe is missing.'
    }

    $controllerArgument = "`"$(Join-Path -Path $dest -ChildPath $controllerName)`""
    $desktop = [Environment]::GetFolderPath('Desktop')
    $shell = New-Object -ComObject 'WScript.Shell'
    $shortcut = $shell.CreateShortcut((Join-Path -Path $desktop -ChildPath 'Quorvanta Social Media Poster.lnk'))
    $shortcut.TargetPath = $pythonw
    $shortcut.Arguments = $controllerArgument
    $shortcut.WorkingDirectory = $dest
    $shortcut.Description = 'Quorvanta Social Media Poster — Facebook posting controller'
    $shortcut.Save()
    Write-Host -Object 'Installed successfully. Desktop shortcut created.' -ForegroundColor Green

    Start-Process -FilePath $pythonw -ArgumentList $controllerArgument -WorkingDirectory $dest
    Write-Host -Object 'You can use the shortcut next time. Closing the program does not erase campaigns.'
    Write-Host -Object 'The controller was launched. You may close this installer window.'
    $null = Read-Host -Prompt 'Press Enter to close this installer'
    exit 0
}
catch {
    Write-Host -Object "INSTALLATION STOPPED: $_" -ForegroundColor Red
    Write-Host -Object 'No Facebook posts were attempted by the installer itself.' -ForegroundColor Yellow
    $null = Read-Host -Prompt 'Press Enter to close'
    exit 1
}
