BeforeDiscovery {
    $cancellingAnswers = @(
        @{ Answer = 'yes'; Shown = '"yes"' }
        @{ Answer = 'N'; Shown = '"N"' }
        @{ Answer = ''; Shown = 'an empty line' }
        @{ Answer = ' y'; Shown = '" y" (with a blank)' }
    )
    $acceptingAnswers = @(
        @{ Answer = 'Y' }
        @{ Answer = 'y' }
    )
}

BeforeAll {
    Import-Module -Name (Join-Path -Path $PSScriptRoot -ChildPath 'TestMachine.psm1') -Force
    Import-Module -Name (Join-Path -Path $PSScriptRoot -ChildPath 'ScriptUnderTest.psm1') -Force
    $payload = Join-Path -Path $PSScriptRoot -ChildPath '../../payload'
    $controllerName = 'Social_Media_Manager_Standalone.pyw'
    $introduction = @(
        '[Cyan] Quorvanta Social Media Poster — installation'
        '[Default] This installer may install Python and Playwright if missing. Internet connection required.'
        '[Default] It will create one desktop shortcut and keep data under this Windows user account.'
        '[Prompt] Continue? Type Y to install'
    )

    # A machine as the launcher leaves it: the three payload files in the setup folder (a small stand-in
    # for the controller), powershell.exe on PATH and, unless left out, a ready Python 3.13 with Edge.
    function New-InstallerMachine {
        param([switch]$WithoutPython)
        $machine = New-TestMachine
        $setupFolder = Join-Path -Path $machine.LocalAppData -ChildPath 'QuorvantaInstaller/setup-v1'
        $null = New-Item -ItemType Directory -Path $setupFolder
        Copy-Item -LiteralPath (Join-Path -Path $payload -ChildPath 'INSTALL_SOCIAL_POSTER.ps1') -Destination $setupFolder
        Copy-Item -LiteralPath (Join-Path -Path $payload -ChildPath 'setup_requirements.ps1') -Destination $setupFolder
        Set-Content -LiteralPath (Join-Path -Path $setupFolder -ChildPath $controllerName) -Value "print('controller')"
        New-PowerShellStandIn -Machine $machine
        if (-not $WithoutPython) {
            $null = New-FakePython -Machine $machine -Folder (Join-Path -Path $machine.ProgramFiles -ChildPath 'Python313') -WithLauncher
            New-Edge -Machine $machine -Under ProgramFilesX86
        }
        $machine | Add-Member -NotePropertyMembers @{
            SetupFolder = $setupFolder
            InstallFolder = Join-Path -Path $machine.LocalAppData -ChildPath 'Programs/Quorvanta Social Media Poster'
        } -PassThru
    }

    # Runs the install script from the setup folder, answering its questions with Reply, and tells
    # what came of it: exit code, console, saved shortcuts and controller starts.
    function Invoke-Installer {
        param([Parameter(Mandatory = $true)]$Machine, [AllowEmptyString()][string]$Reply = 'Y')
        $console = [System.Collections.Generic.List[string]]::new()
        $shell = New-RecordingShell
        $controllerStarts = [System.Collections.Generic.List[object]]::new()
        $null = & (Join-Path -Path $Machine.SetupFolder -ChildPath 'INSTALL_SOCIAL_POSTER.ps1')
        [pscustomobject]@{
            ExitCode         = $LASTEXITCODE
            Console          = $console.ToArray()
            Shortcuts        = $shell.Saved.ToArray()
            ControllerStarts = $controllerStarts.ToArray()
        }
    }

    # These stand-ins record into the lists Invoke-Installer makes: they are found up the call chain.
    Mock Write-Host { $console.Add((ConvertTo-ConsoleLine -WriteHostParameters $PesterBoundParameters)) }
    Mock Read-Host { $console.Add("[Prompt] $Prompt"); $Reply }
    # Only the controller's start is replaced; powershell.exe really runs the requirements script.
    Mock Start-Process -ParameterFilter { $FilePath -like '*pythonw.exe' } -MockWith {
        $controllerStarts.Add([pscustomobject]@{
                FilePath         = $FilePath
                ArgumentList     = $ArgumentList
                WorkingDirectory = $WorkingDirectory
                Waits            = $PesterBoundParameters.ContainsKey('Wait')
            })
    }
    # New-Object has no -ComObject outside Windows, so Mock cannot take its place; this function does.
    function New-Object {
        param([Parameter(Mandatory = $true)][string]$ComObject)
        if ($ComObject -ne 'WScript.Shell') { throw "unexpected COM object $ComObject" }
        $shell
    }
}

Describe 'INSTALL_SOCIAL_POSTER.ps1' {
    Context 'asking for consent' {
        BeforeEach {
            $machine = New-InstallerMachine
        }

        AfterEach {
            Remove-TestMachine -Machine $machine
        }

        It 'cancels on <Shown> without writing or running anything' -ForEach $cancellingAnswers {
            $run = Invoke-Installer -Machine $machine -Reply $Answer

            $run.ExitCode | Should -Be 0
            $run.Console | Should -Be ($introduction + '[Default] Canceled. Nothing installed.')
            Test-Path -LiteralPath $machine.InstallFolder | Should -BeFalse
            Get-StandInCall -Machine $machine | Should -BeNullOrEmpty
            $run.Shortcuts | Should -BeNullOrEmpty
            $run.ControllerStarts | Should -BeNullOrEmpty
        }

        It 'installs on <Answer>' -ForEach $acceptingAnswers {
            $run = Invoke-Installer -Machine $machine -Reply $Answer

            $run.ExitCode | Should -Be 0
            $run.Console | Should -Contain '[Green] Installed successfully. Desktop shortcut created.'
            $run.Shortcuts | Should -HaveCount 1
            $run.ControllerStarts | Should -HaveCount 1
        }
    }

    Context 'stopping' {
        AfterEach {
            Remove-TestMachine -Machine $machine
        }

        It 'stops before the question when the controller file is missing' {
            $machine = New-InstallerMachine
            Remove-Item -LiteralPath (Join-Path -Path $machine.SetupFolder -ChildPath $controllerName)

            $run = Invoke-Installer -Machine $machine

            $run.ExitCode | Should -Be 1
            $run.Console | Should -Be @(
                '[Red] INSTALLATION STOPPED: Controller file missing. Extract the entire ZIP first.'
                '[Yellow] No Facebook posts were attempted by the installer itself.'
                '[Prompt] Press Enter to close'
            )
            Test-Path -LiteralPath $machine.InstallFolder | Should -BeFalse
        }

        It 'stops without a shortcut when the requirements script fails' {
            $machine = New-InstallerMachine -WithoutPython

            $run = Invoke-Installer -Machine $machine

            $run.ExitCode | Should -Be 1
            $run.Console | Should -Be ($introduction + @(
                    '[Red] INSTALLATION STOPPED: Dependency setup failed; see messages above.'
                    '[Yellow] No Facebook posts were attempted by the installer itself.'
                    '[Prompt] Press Enter to close'
                ))
            Get-Content -LiteralPath (Join-Path -Path $machine.Root -ChildPath 'powershell-window.txt') |
                Should -Contain 'Setup stopped: Windows Package Manager unavailable. Install Python from https://www.python.org/downloads/ and rerun this setup.'
            $run.Shortcuts | Should -BeNullOrEmpty
            $run.ControllerStarts | Should -BeNullOrEmpty
        }

        # Past a requirements script that reports success (here a stand-in powershell.exe that exits 0),
        # the install script looks for Python on its own.
        It 'stops without a shortcut when <Case> after the requirements script' -ForEach @(
            @{
                Case    = 'no Python can be found'
                Arrange = { param($m) }
                Failure = 'Python not found after setup. Restart Windows and rerun installer.'
                Probes  = @()
            }
            @{
                Case    = 'the Python found has no pythonw.exe beside it'
                Arrange = { param($m) $null = New-FakePython -Machine $m -Folder (Join-Path -Path $m.ProgramFiles -ChildPath 'Python313') -WithoutPythonw -WithLauncher }
                Failure = 'pythonw.exe is missing.'
                Probes  = @("bin/py.exe [-3] [-c] [import sys;print(sys.executable);print('%d.%d'%sys.version_info[:2])]")
            }
        ) {
            $machine = New-InstallerMachine -WithoutPython
            New-StandIn -Machine $machine -Path (Join-Path -Path $machine.Bin -ChildPath 'powershell.exe')
            & $Arrange $machine

            $run = Invoke-Installer -Machine $machine

            $run.ExitCode | Should -Be 1
            $run.Console | Should -Be ($introduction + @(
                    "[Red] INSTALLATION STOPPED: $Failure"
                    '[Yellow] No Facebook posts were attempted by the installer itself.'
                    '[Prompt] Press Enter to close'
                ))
            $requirementsScript = 'LocalAppData/Programs/Quorvanta Social Media Poster/setup_requirements.ps1'
            Get-StandInCall -Machine $machine | Should -Be (@("bin/powershell.exe [-NoProfile] [-ExecutionPolicy] [Bypass] [-File] [$requirementsScript]") + $Probes)
            $run.Shortcuts | Should -BeNullOrEmpty
            $run.ControllerStarts | Should -BeNullOrEmpty
        }
    }

    Context 'a successful install over an earlier one' {
        BeforeAll {
            $machine = New-InstallerMachine
            $null = New-Item -ItemType Directory -Path $machine.InstallFolder
            Set-Content -LiteralPath (Join-Path -Path $machine.InstallFolder -ChildPath $controllerName) -Value "print('earlier controller')"
            $controller = Join-Path -Path $machine.InstallFolder -ChildPath $controllerName
            $quotedController = '"' + $controller + '"'
            $pythonw = Join-Path -Path $machine.ProgramFiles -ChildPath 'Python313/pythonw.exe'

            $run = Invoke-Installer -Machine $machine
        }

        AfterAll {
            Remove-TestMachine -Machine $machine
        }

        It 'tells the user and waits for Enter' {
            $run.ExitCode | Should -Be 0
            $run.Console | Should -Be ($introduction + @(
                    '[Green] Installed successfully. Desktop shortcut created.'
                    '[Default] You can use the shortcut next time. Closing the program does not erase campaigns.'
                    '[Default] The controller was launched. You may close this installer window.'
                    '[Prompt] Press Enter to close this installer'
                ))
        }

        It 'copies the controller and the requirements script, replacing earlier copies' {
            $names = @($controllerName, 'setup_requirements.ps1') | Sort-Object
            Get-ChildItem -LiteralPath $machine.InstallFolder -Name | Sort-Object | Should -Be $names
            foreach ($name in $names) {
                $copy = Get-FileHash -LiteralPath (Join-Path -Path $machine.InstallFolder -ChildPath $name)
                $copy.Hash | Should -Be (Get-FileHash -LiteralPath (Join-Path -Path $machine.SetupFolder -ChildPath $name)).Hash
            }
        }

        It 'runs the copied requirements script in powershell.exe and waits for it' {
            $requirementsScript = 'LocalAppData/Programs/Quorvanta Social Media Poster/setup_requirements.ps1'
            $launcherProbe = "bin/py.exe [-3] [-c] [import sys;print(sys.executable);print('%d.%d'%sys.version_info[:2])]"
            $playwrightProbe = 'ProgramFiles/Python313/python.exe [-c] [import playwright.sync_api]'
            # The requirements script's probes all come before the installer's own search for Python.
            Get-StandInCall -Machine $machine | Should -Be @(
                "bin/powershell.exe [-NoProfile] [-ExecutionPolicy] [Bypass] [-File] [$requirementsScript]"
                $launcherProbe, $playwrightProbe, $playwrightProbe
                $launcherProbe
            )
            Get-Content -LiteralPath (Join-Path -Path $machine.Root -ChildPath 'powershell-window.txt') | Should -Be 'Required components are ready.'
        }

        It 'creates the desktop shortcut to pythonw.exe with the quoted controller' {
            $run.Shortcuts | Should -HaveCount 1
            $shortcut = $run.Shortcuts[0]
            $shortcut.FullName | Should -Be (Join-Path -Path $machine.Home -ChildPath 'Desktop/Quorvanta Social Media Poster.lnk')
            $shortcut.TargetPath | Should -Be $pythonw
            $shortcut.Arguments | Should -Be $quotedController
            $shortcut.WorkingDirectory | Should -Be $machine.InstallFolder
            $shortcut.Description | Should -Be 'Quorvanta Social Media Poster — Facebook posting controller'
        }

        It 'starts the controller in the install folder without waiting' {
            $run.ControllerStarts | Should -HaveCount 1
            $start = $run.ControllerStarts[0]
            $start.FilePath | Should -Be $pythonw
            $start.ArgumentList | Should -Be @($quotedController)
            $start.WorkingDirectory | Should -Be $machine.InstallFolder
            $start.Waits | Should -BeFalse
        }
    }
}
