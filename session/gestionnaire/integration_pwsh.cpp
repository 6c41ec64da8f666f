/*
 * Builds the pwsh command for the shell integration: the script below, with its token filled in,
 * is passed with -EncodedCommand, and -NoExit keeps the shell open after it runs. The script keeps
 * the user's prompt function and frames its output with marks. It wraps PSConsoleHostReadLine only
 * when a function of that name exists, and it replaces Read-Host with a wrapper that marks the
 * wait.
 */
#include "session/gestionnaire/integration_pwsh.h"

#include "session/gestionnaire/script_integration.h"

namespace qv {

namespace {

constexpr std::string_view SCRIPT = R"__(# Quorvane shell integration for PowerShell.
# The prompt is framed by OSC 133 D, A and B; every accepted line is reported
# once as OSC 633 E (escaped line, token, number) then OSC 133 C; Read-Host is
# framed by OSC 633 P QuorAttente=1 and =0. The user's own prompt function,
# key bindings and history handler stay untouched.
$global:__QuorInvite = $function:prompt
function global:prompt {
    $e = [char]27
    $b = [char]7
    $t = (& $global:__QuorInvite) -join ''
    "$e]133;D$b$e]133;A$b$t$e]133;B$b"
}
Import-Module PSReadLine -ErrorAction SilentlyContinue
$global:__QuorJeton = '__QUOR_JETON__'
$global:__QuorNumero = 0
$global:__QuorLecture = (Get-Command PSConsoleHostReadLine -CommandType Function -ErrorAction SilentlyContinue).ScriptBlock
if ($global:__QuorLecture) {
    function global:PSConsoleHostReadLine {
        $ligne = & $global:__QuorLecture
        if ($ligne -and $ligne.Trim()) {
            $global:__QuorNumero++
            # One UTF-16 unit at a time: ';' and '\' are escaped too, so the
            # mark's fields can be split safely.
            $x = [regex]::Replace($ligne, '[^\x20-\x3a\x3c-\x5b\x5d-\x7e]', {
                param($m)
                $c = [int][char]$m.Value
                if ($c -lt 256) { '\x{0:x2}' -f $c } else { '\u{0:x4}' -f $c }
            })
            [Console]::Write("$([char]27)]633;E;$x;$global:__QuorJeton;$global:__QuorNumero$([char]7)$([char]27)]133;C$([char]7)")
        }
        $ligne
    }
}
function global:Read-Host {
    [CmdletBinding(DefaultParameterSetName = 'AsString')]
    param(
        [Parameter(Position = 0, ValueFromRemainingArguments = $true)]
        [AllowNull()]
        [object]$Prompt,
        [Parameter(ParameterSetName = 'AsSecureString')]
        [switch]$AsSecureString,
        [Parameter(ParameterSetName = 'AsString')]
        [switch]$MaskInput
    )
    [Console]::Write("$([char]27)]633;P;QuorAttente=1$([char]7)")
    try {
        Microsoft.PowerShell.Utility\Read-Host @PSBoundParameters
    } finally {
        [Console]::Write("$([char]27)]633;P;QuorAttente=0$([char]7)")
    }
}
)__";

}  // namespace

std::string script_integration_pwsh(std::string_view jeton) { return preparer_script(SCRIPT, jeton); }

std::string commande_pwsh_integree(std::string_view base, std::string_view jeton) {
    std::string c(base);
    c.append(" -NoExit -EncodedCommand ");
    // -EncodedCommand expects base64 of UTF-16LE text, so the script is converted before encoding.
    c.append(base64(utf16le(script_integration_pwsh(jeton))));
    return c;
}

}  // namespace qv
