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
        if ($LASTEXITCODE -eq 0 -and (Test-RecentPython -Lines $lines)) {
            return $interpreter.Source
        }
    }

    foreach ($folder in @("$env:LOCALAPPDATA\Programs\Python", "$env:ProgramFiles\Python313", "$env:ProgramFiles\Python312", "$env:ProgramFiles\Python314")) {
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

function Test-PlaywrightImport {
    param([Parameter(Mandatory = $true)][string]$Python)
    # Same reason as in Find-Python: the import error goes to stderr, which is discarded here.
    $ErrorActionPreference = 'Continue'
    & $Python -c 'import playwright.sync_api' 2>$null | Out-Host
    return ($LASTEXITCODE -eq 0)
}

try {
    $python = Find-Python
    if (-not $python) {
        Write-Host -Object 'Installing Python using Windows Package Manager (winget)...' -ForegroundColor Cyan
        $winget = Get-Command -Name 'winget.exe' -CommandType Application -ErrorAction SilentlyContinue | Select-Object -First 1
        if (-not $winget) {
            throw 'Windows Package Manager unavailable. Install Python from https://www.python.org/downloads/ and rerun this setup.'
        }
        & $winget.Source install --exact --id Python.Python.3.13 --source winget --accept-source-agreements --accept-package-agreements --disable-interactivity
        if ($LASTEXITCODE -ne 0) {
            throw 'Automatic Python installation failed. See error above.'
        }
        $python = Find-Python
        if (-not $python) {
            throw 'Python installed, but Windows cannot locate it yet. Restart Windows, then rerun this setup.'
        }
    }

    if (-not (Test-PlaywrightImport -Python $python)) {
        Write-Host -Object 'Installing Playwright for Python...' -ForegroundColor Cyan
        & $python -m pip install --disable-pip-version-check 'playwright>=1.48,<2'
        if ($LASTEXITCODE -ne 0) {
            throw 'Playwright installation failed; see details above.'
        }
    }
    if (-not (Test-PlaywrightImport -Python $python)) {
        throw 'Playwright could not be imported after installation.'
    }

    # The controller drives the Edge that is installed; without it the setup still succeeds.
    $edge = @("${env:ProgramFiles(x86)}\Microsoft\Edge\Application\msedge.exe", "$env:ProgramFiles\Microsoft\Edge\Application\msedge.exe") |
        Where-Object -FilterScript { Test-Path -LiteralPath $_ } |
        Select-Object -First 1
    if (-not $edge) {
        Write-Host -Object 'Microsoft Edge not detected at standard paths; install Edge before connecting Facebook.' -ForegroundColor Yellow
    }

    $pythonw = Join-Path -Path (Split-Path -Path $python -Parent) -ChildPath 'pythonw.exe'
    if (-not (Test-Path -LiteralPath $pythonw)) {
        throw 'Pythonw not available; please reinstall Python.'
    }

    Write-Host -Object 'Required components are ready.' -ForegroundColor Green
    exit 0
}
catch {
    Write-Host -Object "Setup stopped: $_" -ForegroundColor Red
    Write-Host -Object 'No Facebook posts were attempted.' -ForegroundColor Yellow
    $null = Read-Host -Prompt 'Press Enter to close'
    exit 1
}
