' Pkcs10Checker, Pkcs10Checker2 and PukAdminHelper from VBScript, through the registered
' velmora.dll: run by tests/windows/run-scripts.sh as
'   cscript //nologo automation.vbs <data folder>
' The data folder holds the request and certificate fixtures
' (tests/data/checker, tests/data/checker-modern, tests/pukhelper/data) and the card values the runner
' made with OpenSSL (serial.txt, dp.txt, jn.txt, puk.txt, other-dp.txt).
'
' Prints "FAIL <what>" for each failed check, "ENCODE <text> <Base64>" for
' the runner to decrypt with OpenSSL, and last "<n> passed, <m> failed";
' the exit code is the number of failures. A script error stops the script
' before that line, which the runner counts as a failure.
Option Explicit

Const E_FAIL = &H80004005
Const E_INVALIDARG = &H80070057
' VBScript's own number for E_INVALIDARG without an error record (Pkcs10Checker
' sets none): "Invalid procedure call or argument".
Const INVALID_ARGUMENT = 5
Const WRONG_ARGUMENT_COUNT = 450

Dim passed, failed, data, fso
passed = 0
failed = 0
data = WScript.Arguments(0)
Set fso = CreateObject("Scripting.FileSystemObject")

Sub Check(what, condition)
    If condition Then
        passed = passed + 1
    Else
        failed = failed + 1
        WScript.Echo "FAIL " & what
    End If
End Sub

Sub CheckEqual(what, actual, expected)
    If actual = expected Then
        passed = passed + 1
    Else
        failed = failed + 1
        WScript.Echo "FAIL " & what & ": got [" & actual & "], expected [" & expected & "]"
    End If
End Sub

' A data file's text with LF line ends and no line end after the last line.
Function ReadText(name)
    Dim file, text
    Set file = fso.OpenTextFile(fso.BuildPath(data, name), 1)
    text = Replace(file.ReadAll, vbCr, "")
    file.Close
    Do While Right(text, 1) = vbLf
        text = Left(text, Len(text) - 1)
    Loop
    ReadText = text
End Function

' The Base64 body of a PEM text: the lines between the armour lines, joined.
Function PemBody(pem)
    Dim lines, line, body
    lines = Split(Replace(pem, vbCr, ""), vbLf)
    body = ""
    For Each line In lines
        If Left(line, 5) <> "-----" Then body = body & line
    Next
    PemBody = body
End Function

' --- Registration -----------------------------------------------------------

Dim shell, classes, progId
Set shell = CreateObject("WScript.Shell")
classes = Array( _
    Array("PukAdmin", "{DEC79B06-843C-43A4-81E4-D66A9960539E}"), _
    Array("Pkcs10Checker", "{921AD396-D654-485C-956F-AA82EB97E43B}"), _
    Array("PukAdminHelper", "{01FBF169-2C12-4EF2-81C4-9697C24D91F9}"), _
    Array("Pkcs10Checker2", "{E4196139-043B-49F7-AB07-D023615C9BDB}"))

Function RegistryValue(path)
    On Error Resume Next
    RegistryValue = shell.RegRead(path)
    If Err.Number <> 0 Then RegistryValue = "(missing)"
    On Error GoTo 0
End Function

Dim entry, created
For Each entry In classes
    For Each progId In Array("Velmora." & entry(0), "Velmora." & entry(0) & ".1")
        On Error Resume Next
        Set created = Nothing
        Set created = CreateObject(progId)
        CheckEqual "CreateObject " & progId, Err.Number, 0
        On Error GoTo 0
        Check "object " & progId, Not created Is Nothing
        If Not created Is Nothing Then
            ' Answered from the type library's type information.
            CheckEqual "TypeName " & progId, TypeName(created), "I" & entry(0)
        End If
    Next
    CheckEqual "ThreadingModel " & entry(0), _
        RegistryValue("HKCR\CLSID\" & entry(1) & "\InprocServer32\ThreadingModel"), "Apartment"
    CheckEqual "CurVer " & entry(0), _
        RegistryValue("HKCR\Velmora." & entry(0) & "\CurVer\"), "Velmora." & entry(0) & ".1"
Next
CheckEqual "type library registered", _
    RegistryValue("HKCR\TypeLib\{E5FE9141-E83E-46C9-B591-F817A84DAF1D}\1.0\"), _
    "Velmora 1.0 Type Library"
CheckEqual "second type library registered", _
    RegistryValue("HKCR\TypeLib\{D8B1B0D9-612A-4B7B-B14C-1CEC929A7612}\1.0\"), _
    "Velmora Modern 1.0 Type Library"
' Both libraries declare IPkcs10Checker; its entry names VelmoraLib.
CheckEqual "IPkcs10Checker's type library", _
    RegistryValue("HKCR\Interface\{72B2FDA8-4620-49E6-A65E-28576B095C53}\TypeLib\"), _
    "{E5FE9141-E83E-46C9-B591-F817A84DAF1D}"
CheckEqual "IPkcs10Checker2's type library", _
    RegistryValue("HKCR\Interface\{6C525B82-3669-4FDF-87FA-502B6C486777}\TypeLib\"), _
    "{D8B1B0D9-612A-4B7B-B14C-1CEC929A7612}"

' --- Pkcs10Checker: CheckEnroll ---------------------------------------------

Dim checker, request, code
Set checker = CreateObject("Velmora.Pkcs10Checker")
request = ReadText("full-sha1-1024.pem")

' The full fixtures' values in the order of CheckEnroll: UserId, CommonName,
' Organization, OrgUnit, Locality, Email, Country, LegalSubjectId,
' PersonalId, TransactionLimit.
Function Values()
    Values = Array("42", "Ann Example", "Org", "Unit", "Town", "ann@example.org", "SI", _
                   "1234", "99", "1000")
End Function

Function WithValue(index, value)
    Dim v
    v = Values()
    v(index) = value
    WithValue = v
End Function

' verify: "default" leaves VerifySignature out.
Function Enroll(text, v, verify)
    If verify = "default" Then
        Enroll = checker.CheckEnroll(text, v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7), _
                                     v(8), v(9))
    Else
        Enroll = checker.CheckEnroll(text, v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7), _
                                     v(8), v(9), verify)
    End If
End Function

' Each row: what, request text, values, code verified, code unverified.
Dim rows, row
rows = Array( _
    Array("full request", request, Values(), 0, 0), _
    Array("md5, 2048-bit key", ReadText("full-md5-2048.pem"), Values(), 0, 0), _
    Array("armour without NEW", ReadText("full-sha1-1024-plain-armour.pem"), Values(), 1, 1), _
    Array("truncated", Left(PemBody(request), 400), Values(), 2, 2), _
    Array("a certificate", ReadText("holder.b64"), Values(), 3, 3), _
    Array("sha256", ReadText("full-sha256-1024.pem"), Values(), 4, 0), _
    Array("no extensionRequest", ReadText("no-extension-request.pem"), Values(), 5, 5), _
    Array("common name", request, WithValue(1, "Ann"), 6, 6), _
    Array("organisation", request, WithValue(2, "Or"), 7, 7), _
    Array("unit", request, WithValue(3, ""), 8, 8), _
    Array("locality", request, WithValue(4, "town"), 9, 9), _
    Array("e-mail", request, WithValue(5, "ann@example.com"), 10, 10), _
    Array("country", request, WithValue(6, "HR"), 11, 11), _
    Array("user", request, WithValue(0, "43"), 12, 12), _
    Array("legal subject", request, WithValue(7, "1235"), 13, 13), _
    Array("personal", request, WithValue(8, "9"), 14, 14), _
    Array("limit", request, WithValue(9, "1000.00"), 15, 15))
For Each row In rows
    CheckEqual "CheckEnroll " & row(0) & " (default)", Enroll(row(1), row(2), "default"), row(3)
    CheckEqual "CheckEnroll " & row(0) & " (True)", Enroll(row(1), row(2), True), row(3)
    CheckEqual "CheckEnroll " & row(0) & " (False)", Enroll(row(1), row(2), False), row(4)
Next

' Names in any case; a missing required argument.
CheckEqual "checkenroll in lower case", _
    checker.checkenroll(request, "42", "Ann Example", "Org", "Unit", "Town", _
                        "ann@example.org", "SI", "1234", "99", "1000"), 0
On Error Resume Next
code = checker.CheckEnroll(request, "42", "Ann Example", "Org", "Unit", "Town", _
                           "ann@example.org", "SI", "1234", "99")
CheckEqual "CheckEnroll with ten arguments", Err.Number, WRONG_ARGUMENT_COUNT
On Error GoTo 0

' --- Pkcs10Checker: CheckRenew, AddCaCert ----------------------------------

Dim holder, expiry, initial
holder = ReadText("holder.b64")
initial = DateSerial(2000, 1, 1)

' No CA registered: the certificate is refused, Expiry stays.
expiry = initial
CheckEqual "CheckRenew without CA", checker.CheckRenew(request, holder, expiry), 17
CheckEqual "Expiry untouched without CA", expiry, initial

On Error Resume Next
checker.AddCaCert ReadText("ca.b64")
CheckEqual "AddCaCert", Err.Number, 0
Err.Clear
checker.AddCaCert ReadText("ca.pem")
CheckEqual "AddCaCert of PEM text", Err.Number, INVALID_ARGUMENT
Err.Clear
checker.AddCaCert ""
CheckEqual "AddCaCert of nothing", Err.Number, INVALID_ARGUMENT
On Error GoTo 0

' The holder certificate expires 2031-06-15 12:00 UTC; Expiry is local time
' (the runner sets the time zone to UTC).
Dim holderExpiry
holderExpiry = DateSerial(2031, 6, 15) + TimeSerial(12, 0, 0)
expiry = initial
CheckEqual "CheckRenew (default)", checker.CheckRenew(request, holder, expiry), 0
CheckEqual "Expiry written back", expiry, holderExpiry
CheckEqual "Expiry is a date", VarType(expiry), vbDate

expiry = initial
CheckEqual "CheckRenew sha256 (True)", _
    checker.CheckRenew(ReadText("full-sha256-1024.pem"), holder, expiry, True), 4
CheckEqual "Expiry untouched on failure", expiry, initial
CheckEqual "CheckRenew sha256 (False)", _
    checker.CheckRenew(ReadText("full-sha256-1024.pem"), holder, expiry, False), 0
CheckEqual "Expiry written back (False)", expiry, holderExpiry

expiry = initial
CheckEqual "CheckRenew other key", _
    checker.CheckRenew(ReadText("full-sha1-2048.pem"), holder, expiry), 16
CheckEqual "CheckRenew renamed holder", _
    checker.CheckRenew(request, ReadText("holder-renamed.b64"), expiry), 6
CheckEqual "CheckRenew other CA", _
    checker.CheckRenew(request, ReadText("holder-other-ca.b64"), expiry), 17
CheckEqual "Expiry untouched after failures", expiry, initial

' A DATE passed by value is accepted as well.
CheckEqual "CheckRenew with a literal date", checker.CheckRenew(request, holder, #1/1/2000#), 0

' --- Pkcs10Checker: ExtractCommonName --------------------------------------

CheckEqual "ExtractCommonName", checker.ExtractCommonName(request), "Ann Example"
CheckEqual "ExtractCommonName unverified sha256", _
    checker.ExtractCommonName(ReadText("full-sha256-1024.pem")), "Ann Example"
Dim name
For Each name In Array("no-cn.pem", "policy-no-user-id.pem", "holder.b64")
    On Error Resume Next
    code = checker.ExtractCommonName(ReadText(name))
    CheckEqual "ExtractCommonName " & name, Err.Number, E_FAIL
    On Error GoTo 0
Next

' --- Pkcs10Checker2 --------------------------------------------------------

Dim modern
Set modern = CreateObject("Velmora.Pkcs10Checker2")
CheckEqual "AlgorithmPolicy at first", modern.AlgorithmPolicy, 1
CheckEqual "LastRefusal at first", modern.LastRefusal, ""

' Each row: request file, policy, code, start of LastRefusal.
rows = Array( _
    Array("rsa3072-sha256.pem", 1, 0, ""), _
    Array("ec-p256-sha256.pem", 2, 0, ""), _
    Array("rsa2048-pss.pem", 1, 0, ""), _
    Array("ec-p384-sha384.pem", 0, 4, "signature algorithm ecdsa-with-SHA384 is not accepted"), _
    Array("full-sha1-2048.pem", 2, 4, "signature algorithm sha1WithRSAEncryption is not accepted"), _
    Array("full-sha1-2048.pem", 1, 0, ""))
For Each row In rows
    modern.AlgorithmPolicy = row(1)
    code = modern.CheckEnroll(ReadText(row(0)), "42", "Ann Example", "Org", "Unit", "Town", _
                              "ann@example.org", "SI", "1234", "99", "1000")
    CheckEqual "Pkcs10Checker2 " & row(0) & " policy " & row(1), code, row(2)
    If row(3) = "" Then
        CheckEqual "LastRefusal " & row(0) & " policy " & row(1), modern.LastRefusal, ""
    Else
        CheckEqual "LastRefusal " & row(0) & " policy " & row(1), _
            Left(modern.LastRefusal, Len(row(3))), row(3)
    End If
Next

For Each code In Array(-1, 3)
    modern.AlgorithmPolicy = 2
    On Error Resume Next
    modern.AlgorithmPolicy = code
    CheckEqual "AlgorithmPolicy = " & code, Err.Number, INVALID_ARGUMENT
    On Error GoTo 0
    CheckEqual "AlgorithmPolicy kept after " & code, modern.AlgorithmPolicy, 2
Next

' A modern renewal: a certificate of a P-384 CA, renewed by an RSA-2048
' request with sha256.
modern.AlgorithmPolicy = 1
On Error Resume Next
modern.AddCaCert ReadText("p521-ca.b64")
CheckEqual "AddCaCert P-521", Err.Number, INVALID_ARGUMENT
On Error GoTo 0
Check "LastRefusal of AddCaCert P-521", InStr(modern.LastRefusal, "secp521r1") > 0
modern.AddCaCert ReadText("p384-ca.b64")
CheckEqual "LastRefusal after AddCaCert", modern.LastRefusal, ""
expiry = initial
CheckEqual "Pkcs10Checker2 CheckRenew", _
    modern.CheckRenew(ReadText("rsa2048-sha256.pem"), ReadText("holder-p384-ca.b64"), expiry), 0
Check "Pkcs10Checker2 Expiry written back", expiry <> initial
modern.AlgorithmPolicy = 0
CheckEqual "Pkcs10Checker2 CheckRenew classic", _
    modern.CheckRenew(ReadText("rsa2048-sha256.pem"), ReadText("holder-p384-ca.b64"), expiry), 4

' --- PukAdminHelper --------------------------------------------------------

Dim helper, serial, dp, jn, puk, generated, i, digitsOnly
Set helper = CreateObject("Velmora.PukAdminHelper")
serial = ReadText("serial.txt")
dp = ReadText("dp.txt")
jn = ReadText("jn.txt")
CheckEqual "Compute", helper.Compute(serial, dp, jn), ReadText("puk.txt")

generated = helper.Generate(8)
CheckEqual "Generate length", Len(generated), 8
digitsOnly = True
For i = 1 To Len(generated)
    If InStr("0123456789", Mid(generated, i, 1)) = 0 Then digitsOnly = False
Next
Check "Generate gives digits: " & generated, digitsOnly
CheckEqual "Generate from a numeric string", Len(helper.generate("5")), 5

Dim cipher
cipher = helper.Encode("12345678", PemBody(ReadText("holder-1024.pem")))
CheckEqual "Encode length (1024-bit key)", Len(cipher), 172
WScript.Echo "ENCODE 12345678 " & cipher

' Failures: the error record's code, source and description.
Dim failures, failure
failures = Array( _
    Array("Compute", Array(serial, "AAAA*AAA", jn), "Invalid DP"), _
    Array("Compute", Array(serial, dp, "not base64!"), "Invalid JN"), _
    Array("Compute", Array(serial, ReadText("other-dp.txt"), jn), "Card signature is invalid"), _
    Array("Encode", Array("12345678", "-----BEGIN CERTIFICATE-----"), "Invalid certificate"), _
    Array("Encode", Array(String(87, "7"), PemBody(ReadText("holder-1024.pem"))), "Invalid PUK"))
Dim a, result
For Each failure In failures
    a = failure(1)
    result = "untouched"
    On Error Resume Next
    If failure(0) = "Compute" Then
        result = helper.Compute(a(0), a(1), a(2))
    Else
        result = helper.Encode(a(0), a(1))
    End If
    CheckEqual failure(2) & ": Err.Number", Err.Number, E_INVALIDARG
    CheckEqual failure(2) & ": Err.Source", Err.Source, "Velmora.PukAdminHelper.1"
    CheckEqual failure(2) & ": Err.Description", Err.Description, failure(2)
    On Error GoTo 0
    CheckEqual failure(2) & ": no result", result, "untouched"
Next

WScript.Echo passed & " passed, " & failed & " failed"
WScript.Quit failed
