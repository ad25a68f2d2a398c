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
        @{
            Has     = 'a py.exe naming a file that does not exist'
            Arrange = { param($m) New-StandIn -Machine $m -Path (Join-Path -Path $m.Bin -ChildPath 'py.exe') -Output (Join-Path -Path $m.Root -ChildPath 'Gone/python.exe') }
            Found   = @{ Install = 'Gone/python.exe'; Requirements = $null }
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
                $null = New-FakePython -Machine $m -Folder $m.Bin -Major 2
                $null = New-FakePython -Machine $m -Folder (Join-Path -Path $m.LocalAppData -ChildPath 'Programs/Python/Python313')
            }
            Found   = @{ Install = 'LocalAppData/Programs/Python/Python313/python.exe'; Requirements = 'LocalAppData/Programs/Python/Python313/python.exe' }
        }
        @{
            Has     = 'only a Python 2 on the path'
            Arrange = { param($m) $null = New-FakePython -Machine $m -Folder $m.Bin -Major 2 }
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

        Get-StandInCall -Machine $machine | Should -Be @('bin/py.exe [-3] [-c] [import sys;print(sys.executable)]')
    }
}
