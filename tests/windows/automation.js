// Pkcs10Checker and PukAdminHelper from JScript, through the registered
// velmora.dll: run by tests/windows/run-scripts.sh as
//   cscript //nologo automation.js <data folder>
// with the same data folder as automation.vbs. JScript passes arguments by
// value, so Expiry is only read here (automation.vbs checks its write-back).
//
// Prints "FAIL <what>" for each failed check, "ENCODE <text> <Base64>" for
// the runner to decrypt with OpenSSL, and last "<n> passed, <m> failed";
// the exit code is the number of failures.

var E_FAIL = 0x80004005 | 0; // e.number is a signed 32-bit value
var E_INVALIDARG = 0x80070057 | 0;

var passed = 0;
var failed = 0;
var data = WScript.Arguments(0);
var fso = new ActiveXObject("Scripting.FileSystemObject");

function check(what, condition) {
    if (condition) {
        passed++;
    } else {
        failed++;
        WScript.Echo("FAIL " + what);
    }
}

function checkEqual(what, actual, expected) {
    check(what + ": got [" + actual + "], expected [" + expected + "]", actual === expected);
}

// A data file's text with LF line ends and no line end after the last line.
function readText(name) {
    var file = fso.OpenTextFile(fso.BuildPath(data, name), 1);
    var text = file.ReadAll().replace(/\r/g, "").replace(/\n+$/, "");
    file.Close();
    return text;
}

function pemBody(pem) {
    var lines = pem.split("\n");
    var body = "";
    for (var i = 0; i < lines.length; i++) {
        if (lines[i].indexOf("-----") !== 0)
            body += lines[i];
    }
    return body;
}

// Runs call and returns the error it throws (null when none).
function errorOf(call) {
    try {
        call();
    } catch (e) {
        return e;
    }
    return null;
}

// --- Creation ----------------------------------------------------------------

var names = ["PukAdmin", "Pkcs10Checker", "PukAdminHelper"];
for (var n = 0; n < names.length; n++) {
    var ids = ["Velmora." + names[n], "Velmora." + names[n] + ".1"];
    for (var k = 0; k < ids.length; k++) {
        var made = null;
        var error = errorOf(function () { made = new ActiveXObject(ids[k]); });
        check("new ActiveXObject(" + ids[k] + ")", error === null && made !== null);
    }
}

// --- Pkcs10Checker -------------------------------------------------------------

var checker = WScript.CreateObject("Velmora.Pkcs10Checker");
var request = readText("full-sha1-1024.pem");
var sha256 = readText("full-sha256-1024.pem");
var holder = readText("holder.b64");

// UserId, CommonName, Organization, OrgUnit, Locality, Email, Country,
// LegalSubjectId, PersonalId, TransactionLimit.
function values() {
    return ["42", "Ann Example", "Org", "Unit", "Town", "ann@example.org", "SI", "1234", "99",
            "1000"];
}
function withValue(index, value) {
    var v = values();
    v[index] = value;
    return v;
}
function enroll(text, v, verify) {
    if (verify === undefined)
        return checker.CheckEnroll(text, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                   v[9]);
    return checker.CheckEnroll(text, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                               verify);
}

var rows = [
    ["full request", request, values(), 0, 0],
    ["a certificate", holder, values(), 3, 3],
    ["sha256", sha256, values(), 4, 0],
    ["no extensionRequest", readText("no-extension-request.pem"), values(), 5, 5],
    ["common name", request, withValue(1, "Ann"), 6, 6],
    ["limit", request, withValue(9, "1000.00"), 15, 15]
];
for (var r = 0; r < rows.length; r++) {
    var row = rows[r];
    checkEqual("CheckEnroll " + row[0] + " (default)", enroll(row[1], row[2]), row[3]);
    checkEqual("CheckEnroll " + row[0] + " (true)", enroll(row[1], row[2], true), row[3]);
    checkEqual("CheckEnroll " + row[0] + " (false)", enroll(row[1], row[2], false), row[4]);
}
check("CheckEnroll with ten arguments fails", errorOf(function () {
    checker.CheckEnroll(request, "42", "Ann Example", "Org", "Unit", "Town", "ann@example.org",
                        "SI", "1234", "99");
}) !== null);

checkEqual("CheckRenew without CA", checker.CheckRenew(request, holder, 0), 17);
check("AddCaCert", errorOf(function () { checker.AddCaCert(readText("ca.b64")); }) === null);
var refused = errorOf(function () { checker.AddCaCert(readText("ca.pem")); });
checkEqual("AddCaCert of PEM text: e.number", refused === null ? 0 : refused.number,
           E_INVALIDARG);
checkEqual("CheckRenew (default)", checker.CheckRenew(request, holder, 0), 0);
checkEqual("CheckRenew sha256 (true)", checker.CheckRenew(sha256, holder, 0, true), 4);
checkEqual("CheckRenew sha256 (false)", checker.CheckRenew(sha256, holder, 0, false), 0);
checkEqual("CheckRenew other key",
           checker.CheckRenew(readText("full-sha1-2048.pem"), holder, 0), 16);

// Names in any case.
checkEqual("extractcommonname", checker.extractcommonname(request), "Ann Example");
var noName = errorOf(function () { checker.ExtractCommonName(readText("no-cn.pem")); });
checkEqual("ExtractCommonName without CN: e.number", noName === null ? 0 : noName.number, E_FAIL);

// --- PukAdminHelper -----------------------------------------------------------

var helper = new ActiveXObject("Velmora.PukAdminHelper");
var serial = readText("serial.txt");
var dp = readText("dp.txt");
var jn = readText("jn.txt");
checkEqual("Compute", helper.Compute(serial, dp, jn), readText("puk.txt"));

var generated = helper.generate(6);
check("Generate(6) gives six digits: " + generated, /^[0-9]{6}$/.test(generated));

var certificate = pemBody(readText("holder-1024.pem"));
var cipher = helper.Encode("87654321", certificate);
checkEqual("Encode length (1024-bit key)", cipher.length, 172);
WScript.Echo("ENCODE 87654321 " + cipher);

var failures = [
    [function () { return helper.Compute(serial, "AAAA*AAA", jn); }, "Invalid DP"],
    [function () { return helper.Compute(serial, readText("other-dp.txt"), jn); },
     "Card signature is invalid"],
    [function () { return helper.Encode("12345678", "not a certificate"); },
     "Invalid certificate"]
];
for (var f = 0; f < failures.length; f++) {
    var e = errorOf(failures[f][0]);
    check(failures[f][1] + ": thrown", e !== null);
    if (e !== null) {
        checkEqual(failures[f][1] + ": e.number", e.number, E_INVALIDARG);
        checkEqual(failures[f][1] + ": e.description", e.description, failures[f][1]);
    }
}

WScript.Echo(passed + " passed, " + failed + " failed");
WScript.Quit(failed);
