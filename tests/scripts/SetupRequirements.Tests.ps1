BeforeDiscovery {
    # The calls every case shares, as Get-StandInCall reports them.
    $python313 = 'ProgramFiles/Python313/python.exe'
    $launcherProbe = "bin/py.exe [-3] [-c] [import sys;print(sys.executable);print('%d.%d'%sys.version_info[:2])]"
    $playwrightProbe = "$python313 [-c] [import playwright.sync_api]"
    $pipInstall = "$python313 [-m] [pip] [install] [--disable-pip-version-check] [playwright>=1.48,<2]"
    $wingetInstall = 'bin/winget.exe [install] [--exact] [--id] [Python.Python.3.13] [--source] [winget] [--accept-source-agreements] [--accept-package-agreements] [--disable-interactivity]'
    $perUserPython = 'LocalAppData/Programs/Python/Python313/python.exe'
    $perUserProbe = "$perUserPython [-c] [import sys;print(sys.executable);print('%d.%d'%sys.version_info[:2])]"

    $readyCases = @(
        @{
            Case    = 'nothing is missing'
            Arrange = {
                param($m)
                $null = New-FakePython -Machine $m -Folder (Join-Path -Path $m.ProgramFiles -ChildPath 'Python313') -WithLauncher
                New-Edge -Machine $m -Under ProgramFilesX86
            }
            Printed = @('[Green] Required components are ready.')
            Calls   = @($launcherProbe, $playwrightProbe, $playwrightProbe)
        }
        @{
            Case    = 'Python is missing and winget installs it'
            Arrange = {
                param($m)
                $download = Join-Path -Path $m.Root -ChildPath 'download/Python313'
                $null = New-FakePython -Machine $m -Folder $download
                New-StandIn -Machine $m -Path (Join-Path -Path $m.Bin -ChildPath 'winget.exe') -Output 'Successfully installed' -CopyFrom $download -CopyTo (Join-Path -Path $m.LocalAppData -ChildPath 'Programs/Python/Python313')
                New-Edge -Machine $m -Under ProgramFilesX86
            }
            Printed = @('[Cyan] Installing Python using Windows Package Manager (winget)...', '[Green] Required components are ready.')
            Calls   = @($wingetInstall, $perUserProbe, "$perUserPython [-c] [import playwright.sync_api]", "$perUserPython [-c] [import playwright.sync_api]")
        }
        @{
            # The controller cannot run on it: installed as for a missing Python, and the new one is used.
            Case    = 'only a Python 3.10 is installed and winget installs 3.13'
            Arrange = {
                param($m)
                $null = New-FakePython -Machine $m -Folder $m.Bin -Version '3.10'
                $download = Join-Path -Path $m.Root -ChildPath 'download/Python313'
                $null = New-FakePython -Machine $m -Folder $download
                New-StandIn -Machine $m -Path (Join-Path -Path $m.Bin -ChildPath 'winget.exe') -Output 'Successfully installed' -CopyFrom $download -CopyTo (Join-Path -Path $m.LocalAppData -ChildPath 'Programs/Python/Python313')
                New-Edge -Machine $m -Under ProgramFilesX86
            }
            Printed = @('[Cyan] Installing Python using Windows Package Manager (winget)...', '[Green] Required components are ready.')
            Calls   = @("bin/python.exe [-c] [import sys;print(sys.executable);print('%d.%d'%sys.version_info[:2])]", $wingetInstall,
                "bin/python.exe [-c] [import sys;print(sys.executable);print('%d.%d'%sys.version_info[:2])]", $perUserProbe,
                "$perUserPython [-c] [import playwright.sync_api]", "$perUserPython [-c] [import playwright.sync_api]")
        }
        @{
            Case    = 'Playwright is missing and pip installs it'
            Arrange = {
                param($m)
                $null = New-FakePython -Machine $m -Folder (Join-Path -Path $m.ProgramFiles -ChildPath 'Python313') -Playwright Missing -WithLauncher
                New-Edge -Machine $m -Under ProgramFilesX86
            }
            Printed = @('[Cyan] Installing Playwright for Python...', '[Green] Required components are ready.')
            Calls   = @($launcherProbe, $playwrightProbe, $pipInstall, $playwrightProbe)
        }
        @{
            Case    = 'Edge is missing'
            Arrange = { param($m) $null = New-FakePython -Machine $m -Folder (Join-Path -Path $m.ProgramFiles -ChildPath 'Python313') -WithLauncher }
            Printed = @('[Yellow] Microsoft Edge not detected at standard paths; install Edge before connecting Facebook.', '[Green] Required components are ready.')
            Calls   = @($launcherProbe, $playwrightProbe, $playwrightProbe)
        }
        @{
            Case    = 'Edge is only under Program Files'
            Arrange = {
                param($m)
                $null = New-FakePython -Machine $m -Folder (Join-Path -Path $m.ProgramFiles -ChildPath 'Python313') -WithLauncher
                New-Edge -Machine $m -Under ProgramFiles
            }
            Printed = @('[Green] Required components are ready.')
            Calls   = @($launcherProbe, $playwrightProbe, $playwrightProbe)
        }
    )

    # Before: what is printed ahead of the failure; the failure itself ends every transcript the same way.
    $failureCases = @(
        @{
            Case    = 'Python is missing and winget too'
            Arrange = { param($m) }
            Before  = @('[Cyan] Installing Python using Windows Package Manager (winget)...')
            Failure = 'Windows Package Manager unavailable. Install Python from https://www.python.org/downloads/ and rerun this setup.'
            Calls   = @()
        }
        @{
            Case    = 'winget fails'
            Arrange = { param($m) New-StandIn -Machine $m -Path (Join-Path -Path $m.Bin -ChildPath 'winget.exe') -ErrorOutput 'Installer failed' -ExitCode 1 }
            Before  = @('[Cyan] Installing Python using Windows Package Manager (winget)...')
            Failure = 'Automatic Python installation failed. See error above.'
            Calls   = @($wingetInstall)
        }
        @{
            Case    = 'winget succeeds but no Python can be found'
            Arrange = { param($m) New-StandIn -Machine $m -Path (Join-Path -Path $m.Bin -ChildPath 'winget.exe') -Output 'Successfully installed' }
            Before  = @('[Cyan] Installing Python using Windows Package Manager (winget)...')
            Failure = 'Python installed, but Windows cannot locate it yet. Restart Windows, then rerun this setup.'
            Calls   = @($wingetInstall)
        }
        @{
            Case    = 'pip fails'
            Arrange = { param($m) $null = New-FakePython -Machine $m -Folder (Join-Path -Path $m.ProgramFiles -ChildPath 'Python313') -Playwright Missing -Pip Fails -WithLauncher }
            Before  = @('[Cyan] Installing Playwright for Python...')
            Failure = 'Playwright installation failed; see details above.'
            Calls   = @($launcherProbe, $playwrightProbe, $pipInstall)
        }
        @{
            Case    = 'Playwright still fails to import after pip'
            Arrange = { param($m) $null = New-FakePython -Machine $m -Folder (Join-Path -Path $m.ProgramFiles -ChildPath 'Python313') -Playwright Missing -Pip InstallsElsewhere -WithLauncher }
            Before  = @('[Cyan] Installing Playwright for Python...')
            Failure = 'Playwright could not be imported after installation.'
            Calls   = @($launcherProbe, $playwrightProbe, $pipInstall, $playwrightProbe)
        }
        @{
            Case    = 'pythonw.exe is missing'
            Arrange = { param($m) $null = New-FakePython -Machine $m -Folder (Join-Path -Path $m.ProgramFiles -ChildPath 'Python313') -Playwright Missing -WithoutPythonw -WithLauncher }
            Before  = @('[Cyan] Installing Playwright for Python...', '[Yellow] Microsoft Edge not detected at standard paths; install Edge before connecting Facebook.')
            Failure = 'Pythonw not available; please reinstall Python.'
            Calls   = @($launcherProbe, $playwrightProbe, $pipInstall, $playwrightProbe)
        }
    )
}

BeforeAll {
    Import-Module -Name (Join-Path -Path $PSScriptRoot -ChildPath 'TestMachine.psm1') -Force
    Import-Module -Name (Join-Path -Path $PSScriptRoot -ChildPath 'ScriptUnderTest.psm1') -Force
    $setupScript = Join-Path -Path $PSScriptRoot -ChildPath '../../payload/setup_requirements.ps1'

    # What the user sees, in order: console lines as "[colour] text", prompts as "[Prompt] text".
    Mock Write-Host { $console.Add((ConvertTo-ConsoleLine -WriteHostParameters $PesterBoundParameters)) }
    Mock Read-Host { $console.Add("[Prompt] $Prompt") }
}

Describe 'setup_requirements.ps1' {
    BeforeEach {
        $machine = New-TestMachine
        $console = [System.Collections.Generic.List[string]]::new()
    }

    AfterEach {
        Remove-TestMachine -Machine $machine
    }

    It 'gets everything ready when <Case>' -ForEach $readyCases {
        & $Arrange $machine

        $null = & $setupScript

        $LASTEXITCODE | Should -Be 0
        $console | Should -Be $Printed
        Get-StandInCall -Machine $machine | Should -Be $Calls
    }

    It 'stops and waits for Enter when <Case>' -ForEach $failureCases {
        & $Arrange $machine

        $null = & $setupScript

        $LASTEXITCODE | Should -Be 1
        $console | Should -Be ($Before + @("[Red] Setup stopped: $Failure", '[Yellow] No Facebook posts were attempted.', '[Prompt] Press Enter to close'))
        Get-StandInCall -Machine $machine | Should -Be $Calls
    }
}
