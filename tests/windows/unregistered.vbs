' After regsvr32 /u: no class can be created any more and the type library's
' registration is gone. Run by tests/windows/run-scripts.sh; prints
' "FAIL <what>" for each failed check and last "<n> passed, <m> failed".
Option Explicit

Dim passed, failed, progId, created, shell, value
passed = 0
failed = 0

Sub Check(what, condition)
    If condition Then
        passed = passed + 1
    Else
        failed = failed + 1
        WScript.Echo "FAIL " & what
    End If
End Sub

For Each progId In Array("Velmora.PukAdmin", "Velmora.PukAdmin.1", _
                         "Velmora.Pkcs10Checker", "Velmora.Pkcs10Checker.1", _
                         "Velmora.PukAdminHelper", "Velmora.PukAdminHelper.1", _
                         "Velmora.Pkcs10Checker2", "Velmora.Pkcs10Checker2.1")
    Set created = Nothing
    On Error Resume Next
    Set created = CreateObject(progId)
    Check "CreateObject " & progId & " fails (Err.Number " & Err.Number & ")", Err.Number <> 0
    On Error GoTo 0
    Check "no object " & progId, created Is Nothing
Next

Set shell = CreateObject("WScript.Shell")
On Error Resume Next
value = shell.RegRead("HKCR\TypeLib\{E5FE9141-E83E-46C9-B591-F817A84DAF1D}\1.0\")
Check "type library unregistered", Err.Number <> 0
Err.Clear
value = shell.RegRead("HKCR\TypeLib\{D8B1B0D9-612A-4B7B-B14C-1CEC929A7612}\1.0\")
Check "second type library unregistered", Err.Number <> 0
Err.Clear
value = shell.RegRead("HKCR\CLSID\{921AD396-D654-485C-956F-AA82EB97E43B}\InprocServer32\")
Check "class unregistered", Err.Number <> 0
On Error GoTo 0

WScript.Echo passed & " passed, " & failed & " failed"
WScript.Quit failed
