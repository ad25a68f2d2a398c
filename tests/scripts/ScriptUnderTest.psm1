# Running the setup scripts inside the test's own PowerShell: one of their functions on its own, and the
# stand-ins for what they touch in-process (the console, the WScript.Shell object).

# The body of one function of a script file, to call without running the script.
function Get-ScriptFunction {
    param([Parameter(Mandatory = $true)][string]$Path, [Parameter(Mandatory = $true)][string]$Name)
    $tokens = $null
    $errors = $null
    $ast = [System.Management.Automation.Language.Parser]::ParseFile($Path, [ref]$tokens, [ref]$errors)
    if ($errors) { throw "$Path does not parse: $($errors[0])" }
    $function = $ast.Find({
            param($node)
            $node -is [System.Management.Automation.Language.FunctionDefinitionAst] -and $node.Name -eq $Name
        }, $false)
    if (-not $function) { throw "$Path defines no function $Name" }
    $function.Body.GetScriptBlock()
}

# How the tests write down one Write-Host call: "[colour] text", or "[Default] text" without a colour.
function ConvertTo-ConsoleLine {
    param([Parameter(Mandatory = $true)][System.Collections.IDictionary]$WriteHostParameters)
    $colour = 'Default'
    if ($WriteHostParameters.Contains('ForegroundColor')) {
        $colour = $WriteHostParameters['ForegroundColor']
    }
    "[$colour] $($WriteHostParameters['Object'])"
}

# Stands in for the WScript.Shell object: CreateShortcut gives a shortcut with only the properties
# the installer may set, and each Save() adds a copy of it to Saved.
function New-RecordingShell {
    $shell = [pscustomobject]@{ Saved = [System.Collections.Generic.List[object]]::new() }
    $shell | Add-Member -MemberType ScriptMethod -Name 'CreateShortcut' -Value {
        param([string]$Path)
        $shortcut = [pscustomobject]@{ FullName = $Path; TargetPath = ''; Arguments = ''; WorkingDirectory = ''; Description = '' }
        $saved = $this.Saved
        $shortcut | Add-Member -MemberType ScriptMethod -Name 'Save' -Value {
            $saved.Add(($this | Select-Object -Property FullName, TargetPath, Arguments, WorkingDirectory, Description))
        }.GetNewClosure()
        $shortcut
    }
    $shell
}

Export-ModuleMember -Function Get-ScriptFunction, ConvertTo-ConsoleLine, New-RecordingShell
