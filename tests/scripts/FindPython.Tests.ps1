BeforeDiscovery {
    $variants = @(
        @{ Variant = 'Install'; Script = 'INSTALL_SOCIAL_POSTER.ps1' }
        @{ Variant = 'Requirements'; Script = 'setup_requirements.ps1' }
    )

    # Found: the path each variant returns, relative to the machine's root; $null for none.
    $machines = @(
        @{
            Has     = 'a working py.exe'
            Arrange = { param($m) $null = New-FakePython -Machine $m -Folder (Join-Path -Path $m.Root -ChildPath 'Elsewhere/Python3') -WithLauncher }
            Found   = @{ Install = 'Elsewhere/Python3/python.exe'; Requirements = 'Elsewhere/Python3/python.exe' }
        }
        # A path counts only when the file exists, in both variants: the
        # install variant used to take any output, so a path garbled on its way in stopped the install.
        @{
            Has     = 'a py.exe naming a file that does not exist'
            Arrange = { param($m) New-StandIn -Machine $m -Path (Join-Path -Path $m.Bin -ChildPath 'py.exe') -Output (Join-Path -Path $m.Root -ChildPath 'Gone/python.exe') }
            Found   = @{ Install = $null; Requirements = $null }
        }
        @{
            Has     = 'a py.exe naming a file that does not exist and a per-user Python 3'
            Arrange = {
                param($m)
                New-StandIn -Machine $m -Path (Join-Path -Path $m.Bin -ChildPath 'py.exe') -Output (Join-Path -Path $m.Root -ChildPath 'Gone/python.exe')
                $null = New-FakePython -Machine $m -Folder (Join-Path -Path $m.LocalAppData -ChildPath 'Programs/Python/Python313')
            }
            Found   = @{ Install = 'LocalAppData/Programs/Python/Python313/python.exe'; Requirements = 'LocalAppData/Programs/Python/Python313/python.exe' }
        }
        @{
            # It prints the same two lines whatever it is asked: the requirements variant, which asks for
            # the major version alone, rejects it for that.
            Has     = 'a python.exe on the path naming a file that does not exist and a per-user Python 3'
            Arrange = {
                param($m)
                New-StandIn -Machine $m -Path (Join-Path -Path $m.Bin -ChildPath 'python.exe') -Output (Join-Path -Path $m.Root -ChildPath 'Gone/python.exe'), '3'
                $null = New-FakePython -Machine $m -Folder (Join-Path -Path $m.LocalAppData -ChildPath 'Programs/Python/Python313')
            }
            Found   = @{ Install = 'LocalAppData/Programs/Python/Python313/python.exe'; Requirements = 'LocalAppData/Programs/Python/Python313/python.exe' }
        }
        @{
            Has     = 'a failing py.exe and a Python 3 on the path'
            Arrange = {
                param($m)
                New-StandIn -Machine $m -Path (Join-Path -Path $m.Bin -ChildPath 'py.exe') -ErrorOutput 'No suitable Python runtime found' -ExitCode 103
                $null = New-FakePython -Machine $m -Folder $m.Bin
            }
            Found   = @{ Install = 'bin/python.exe'; Requirements = 'bin/python.exe' }
        }
        @{
            Has     = 'only a python.exe under WindowsApps'
            Arrange = { param($m) $null = New-FakePython -Machine $m -Folder $m.WindowsApps }
            Found   = @{ Install = $null; Requirements = $null }
        }
        @{
            Has     = 'a WindowsApps python.exe ahead of a Python 3 on the path'
            Arrange = {
                param($m)
                $null = New-FakePython -Machine $m -Folder $m.WindowsApps
                $null = New-FakePython -Machine $m -Folder $m.Bin
            }
            Found   = @{ Install = 'bin/python.exe'; Requirements = 'bin/python.exe' }
        }
        @{
            Has     = 'a Python 2 on the path and a per-user Python 3'
            Arrange = {
                param($m)
                $null = New-FakePython -Machine $m -Folder $m.Bin -Version '2.7'
                $null = New-FakePython -Machine $m -Folder (Join-Path -Path $m.LocalAppData -ChildPath 'Programs/Python/Python313')
            }
            Found   = @{ Install = 'LocalAppData/Programs/Python/Python313/python.exe'; Requirements = 'LocalAppData/Programs/Python/Python313/python.exe' }
        }
        @{
            Has     = 'only a Python 2 on the path'
            Arrange = { param($m) $null = New-FakePython -Machine $m -Folder $m.Bin -Version '2.7' }
            Found   = @{ Install = $null; Requirements = $null }
        }
        # The controller needs 3.11: an older Python 3 counts as none, wherever it is found.
        @{
            Has     = 'only a Python 3.10 on the path'
            Arrange = { param($m) $null = New-FakePython -Machine $m -Folder $m.Bin -Version '3.10' }
            Found   = @{ Install = $null; Requirements = $null }
        }
        @{
            Has     = 'a py.exe running Python 3.9 and a per-user Python 3.12'
            Arrange = {
                param($m)
                $null = New-FakePython -Machine $m -Folder (Join-Path -Path $m.Root -ChildPath 'Elsewhere/Python39') -Version '3.9' -WithLauncher
                $null = New-FakePython -Machine $m -Folder (Join-Path -Path $m.LocalAppData -ChildPath 'Programs/Python/Python312') -Version '3.12'
            }
            Found   = @{ Install = 'LocalAppData/Programs/Python/Python312/python.exe'; Requirements = 'LocalAppData/Programs/Python/Python312/python.exe' }
        }
        @{
            Has     = 'a per-user Python 3.10 and a Python 3.13 under Program Files'
            Arrange = {
                param($m)
                $null = New-FakePython -Machine $m -Folder (Join-Path -Path $m.LocalAppData -ChildPath 'Programs/Python/Python310') -Version '3.10'
                $null = New-FakePython -Machine $m -Folder (Join-Path -Path $m.ProgramFiles -ChildPath 'Python313')
            }
            Found   = @{ Install = 'ProgramFiles/Python313/python.exe'; Requirements = 'ProgramFiles/Python313/python.exe' }
        }
        @{
            Has     = 'only a per-user Python 3.10'
            Arrange = { param($m) $null = New-FakePython -Machine $m -Folder (Join-Path -Path $m.LocalAppData -ChildPath 'Programs/Python/Python310') -Version '3.10' }
            Found   = @{ Install = $null; Requirements = $null }
        }
        @{
            Has     = 'only a per-user Python under Programs\Python'
            Arrange = { param($m) $null = New-FakePython -Machine $m -Folder (Join-Path -Path $m.LocalAppData -ChildPath 'Programs/Python/Python313') }
            Found   = @{ Install = 'LocalAppData/Programs/Python/Python313/python.exe'; Requirements = 'LocalAppData/Programs/Python/Python313/python.exe' }
        }
        @{
            Has     = 'Pythons 3.12 and 3.13 under Program Files'
            Arrange = {
                param($m)
                $null = New-FakePython -Machine $m -Folder (Join-Path -Path $m.ProgramFiles -ChildPath 'Python312')
                $null = New-FakePython -Machine $m -Folder (Join-Path -Path $m.ProgramFiles -ChildPath 'Python313')
            }
            Found   = @{ Install = 'ProgramFiles/Python313/python.exe'; Requirements = 'ProgramFiles/Python313/python.exe' }
        }
        @{
            Has     = 'only a Python 3.14 under Program Files'
            Arrange = { param($m) $null = New-FakePython -Machine $m -Folder (Join-Path -Path $m.ProgramFiles -ChildPath 'Python314') }
            Found   = @{ Install = 'ProgramFiles/Python314/python.exe'; Requirements = 'ProgramFiles/Python314/python.exe' }
        }
        @{
            Has     = 'nothing at all'
            Arrange = { param($m) }
            Found   = @{ Install = $null; Requirements = $null }
        }
    )

    # A Python whose path holds letters beyond ASCII, found by a probe. The folders lie
    # outside the machine's LOCALAPPDATA, so the folder search cannot make up for a failed probe.
    $folderNames = @(
        @{ Letters = 'e acute'; Name = 'José' }
        @{ Letters = 'o umlaut'; Name = 'Björn' }
        @{ Letters = 'Cyrillic letters'; Name = 'Иван' }
        @{ Letters = 'CJK letters'; Name = '陳大文' }
        @{ Letters = 'a blank'; Name = 'Ana Maria' }
    )
    $probes = @(
        @{
            Probe   = 'py.exe'
            Arrange = { param($m, $folder) $null = New-FakePython -Machine $m -Folder $folder -WithLauncher }
        }
        @{
            Probe   = 'python.exe on the search path'
            Arrange = {
                param($m, $folder)
                $null = New-FakePython -Machine $m -Folder $folder
                $env:PATH = $folder + [System.IO.Path]::PathSeparator + $env:PATH
            }
        }
    )
    $encodingCases = foreach ($folderName in $folderNames) {
        foreach ($probe in $probes) {
            $folderName + $probe
        }
    }
}

BeforeAll {
    Import-Module -Name (Join-Path -Path $PSScriptRoot -ChildPath 'TestMachine.psm1') -Force
    Import-Module -Name (Join-Path -Path $PSScriptRoot -ChildPath 'ScriptUnderTest.psm1') -Force
    $payload = Join-Path -Path $PSScriptRoot -ChildPath '../../payload'
}

Describe 'Find-Python of <Script>' -ForEach $variants {
    BeforeAll {
        $findPython = Get-ScriptFunction -Path (Join-Path -Path $payload -ChildPath $Script) -Name 'Find-Python'
    }

    BeforeEach {
        $machine = New-TestMachine
    }

    AfterEach {
        Remove-TestMachine -Machine $machine
    }

    It 'on a machine with <Has>' -ForEach $machines {
        & $Arrange $machine
        $expected = $null
        if ($Found[$Variant]) {
            $expected = Join-Path -Path $machine.Root -ChildPath $Found[$Variant]
        }

        $result = & $findPython

        $result | Should -Be $expected
    }

    It 'asks py.exe for a Python 3 and nothing else when it answers' {
        $null = New-FakePython -Machine $machine -Folder (Join-Path -Path $machine.ProgramFiles -ChildPath 'Python313') -WithLauncher

        $null = & $findPython

        Get-StandInCall -Machine $machine | Should -Be @("bin/py.exe [-3] [-c] [import sys;print(sys.executable);print('%d.%d'%sys.version_info[:2])]")
    }

    # The stand-in Pythons write in cp1252 unless asked for UTF-8, as Python for Windows does to a pipe,
    # and the console decodes with code page 850, as Windows PowerShell 5.1 does.
    Context 'under a console that decodes with the OEM code page' {
        BeforeEach {
            $consoleEncoding = [Console]::OutputEncoding
        }

        AfterEach {
            [Console]::OutputEncoding = $consoleEncoding
        }

        It 'returns the true path of a Python in a folder with <Letters> found through <Probe>' -ForEach $encodingCases {
            $folder = Join-Path -Path $machine.Root -ChildPath "Users/$Name/AppData/Local/Programs/Python/Python313"
            & $Arrange $machine $folder
            [Console]::OutputEncoding = [System.Text.Encoding]::GetEncoding(850)

            $result = & $findPython
            $afterwards = [Console]::OutputEncoding.CodePage

            $result | Should -Be (Join-Path -Path $folder -ChildPath 'python.exe')
            $afterwards | Should -Be 850
            $env:PYTHONIOENCODING | Should -BeNullOrEmpty
        }

        It 'puts back the PYTHONIOENCODING that was set' {
            $folder = Join-Path -Path $machine.Root -ChildPath 'Users/José/AppData/Local/Programs/Python/Python313'
            $null = New-FakePython -Machine $machine -Folder $folder -WithLauncher
            $env:PYTHONIOENCODING = 'cp1252'
            [Console]::OutputEncoding = [System.Text.Encoding]::GetEncoding(850)

            $result = & $findPython
            $afterwards = [Console]::OutputEncoding.CodePage

            $result | Should -Be (Join-Path -Path $folder -ChildPath 'python.exe')
            $afterwards | Should -Be 850
            $env:PYTHONIOENCODING | Should -Be 'cp1252'
        }
    }
}

# The encoding tests above mean something only while the stand-ins write as Python for Windows does.
Describe 'the stand-in Python' {
    BeforeEach {
        $machine = New-TestMachine
        $output = Join-Path -Path $machine.Root -ChildPath 'output'
    }

    AfterEach {
        Remove-TestMachine -Machine $machine
    }

    It 'run as <Command> writes <Writes>' -ForEach @(
        @{ Writes = 'its path in cp1252 with CRLF'; Name = 'José'; Command = 'python.exe'; Environment = @{}; CodePage = 1252 }
        @{ Writes = 'its path in cp1252 with CRLF'; Name = 'José'; Command = 'py.exe -3'; Environment = @{}; CodePage = 1252 }
        @{ Writes = 'nothing and fails when cp1252 lacks a letter'; Name = 'Иван'; Command = 'python.exe'; Environment = @{}; CodePage = $null }
        @{ Writes = 'UTF-8 under PYTHONIOENCODING=utf-8'; Name = 'Иван'; Command = 'python.exe'; Environment = @{ PYTHONIOENCODING = 'utf-8' }; CodePage = 65001 }
        @{ Writes = 'UTF-8 under PYTHONIOENCODING=utf-8'; Name = 'Иван'; Command = 'py.exe -3'; Environment = @{ PYTHONIOENCODING = 'utf-8' }; CodePage = 65001 }
        @{ Writes = 'UTF-8 under PYTHONUTF8=1'; Name = 'José'; Command = 'python.exe'; Environment = @{ PYTHONUTF8 = '1' }; CodePage = 65001 }
        @{ Writes = 'UTF-8 under -X utf8'; Name = '陳'; Command = 'python.exe -X utf8'; Environment = @{}; CodePage = 65001 }
    ) {
        $python = New-FakePython -Machine $machine -Folder (Join-Path -Path $machine.Root -ChildPath "Users/$Name") -WithLauncher
        $words = $Command -split ' '
        $program = @{ 'python.exe' = $python; 'py.exe' = (Join-Path -Path $machine.Bin -ChildPath 'py.exe') }[$words[0]]
        $arguments = @($words | Select-Object -Skip 1)
        foreach ($name in $Environment.Keys) {
            [System.Environment]::SetEnvironmentVariable($name, $Environment[$name])
        }

        # Through sh, so that the bytes land in the file as the program wrote them.
        & sh -c 'out=$1; shift; exec "$@" >"$out" 2>/dev/null' sh $output $program @arguments -c "import sys;print(sys.executable);print('%d.%d'%sys.version_info[:2])"

        if ($CodePage) {
            $LASTEXITCODE | Should -Be 0
            [System.IO.File]::ReadAllBytes($output) | Should -Be ([System.Text.Encoding]::GetEncoding($CodePage).GetBytes($python + "`r`n3.13`r`n"))
        }
        else {
            $LASTEXITCODE | Should -Be 1
            [System.IO.File]::ReadAllBytes($output) | Should -BeNullOrEmpty
        }
    }
}
