# Runs the product for five seconds as a parent application would (three pipes), then ends its
# standard input, and checks what it said: either "ready", about 48000 bytes of PCM a second and
# exit code 0 once its input ended; or one "error:" line and exit code 3 (a machine without an
# audio service, or a Windows without process loopback).
param([Parameter(Mandatory = $true)][string]$Program)
$ErrorActionPreference = 'Stop'

$start = New-Object System.Diagnostics.ProcessStartInfo
$start.FileName = $Program
$start.UseShellExecute = $false
$start.RedirectStandardInput = $true
$start.RedirectStandardOutput = $true
$start.RedirectStandardError = $true
$process = [System.Diagnostics.Process]::Start($start)
$errorText = $process.StandardError.ReadToEndAsync()

$output = $process.StandardOutput.BaseStream
$buffer = New-Object byte[] 65536
$bytes = 0
$clock = [System.Diagnostics.Stopwatch]::StartNew()
$read = $output.ReadAsync($buffer, 0, $buffer.Length)
while ($clock.Elapsed.TotalSeconds -lt 5) {
  if (-not $read.Wait(100)) { continue }
  if ($read.Result -eq 0) { break }
  $bytes += $read.Result
  $read = $output.ReadAsync($buffer, 0, $buffer.Length)
}
$seconds = $clock.Elapsed.TotalSeconds

try { $process.StandardInput.Close() } catch { }  # it may have ended already
if (-not $process.WaitForExit(10000)) {
  $process.Kill()
  throw "still running 10 s after its standard input ended"
}
$process.WaitForExit()
$status = $errorText.Result
$code = $process.ExitCode
Write-Host ("exit code {0}; {1} bytes in {2:N1} s ({3:N0} bytes/s); standard error: {4}" -f `
    $code, $bytes, $seconds, ($bytes / $seconds), $status)

if ($status -eq "ready`n") {
  if ($code -ne 0) { throw "ended with $code after its standard input ended, not 0" }
  # The first second may go to the set-up; after it, 48000 bytes a second.
  $perSecond = $bytes / $seconds
  if ($perSecond -lt 0.75 * 48000 -or $perSecond -gt 1.25 * 48000) {
    throw "$perSecond bytes per second, not about 48000"
  }
} elseif ($status -match "^error:[^`n]+`n$") {
  if ($code -ne 3) { throw "an error line, but exit code $code instead of 3" }
  if ($bytes -ne 0) { throw "$bytes bytes of PCM before an error line" }
} else {
  throw "unexpected standard error: [$status]"
}
