// The type description of VelmoraLib 1.0: see type_library.h.
#include "component/type_library.h"

#include "velmora/guids.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

namespace {

using EK = EMemberKind;
using EV = EValueType;
using SF = SCallFrame;

constexpr SParameterDescription S(const char16_t* name) noexcept
{
    return {name, EV::vtString, false, VARIANT_FALSE};
}

// --- IPukAdmin --------------------------------------------------------------

IPukAdmin* PukAdmin(IDispatch* instance) noexcept { return static_cast<IPukAdmin*>(instance); }

constexpr SParameterDescription kChangePukParameters[] = {S(u"OldPuk"), S(u"NewPuk")};
constexpr SParameterDescription kSwitchPukParameters[] = {S(u"NewPuk")};
constexpr SParameterDescription kUnblockCardParameters[] = {S(u"Puk"), S(u"NewUsername"),
                                                            S(u"NewPassword"), S(u"NewPin")};
constexpr SParameterDescription kPutLibraryParameters[] = {S(nullptr)};

const SMemberDescription kPukAdminMembers[] = {
    {u"ChangePuk", 1, EK::mkMethod, kChangePukParameters, EV::vtNone, nullptr, u"method ChangePuk",
     [](IDispatch* p, SF& f) {
         return PukAdmin(p)->ChangePuk(f.arguments[0].text, f.arguments[1].text);
     }},
    {u"CloseSession",
     2,
     EK::mkMethod,
     {},
     EV::vtNone,
     nullptr,
     u"method CloseSession",
     [](IDispatch* p, SF&) { return PukAdmin(p)->CloseSession(); }},
    {u"PukRepaired",
     3,
     EK::mkPropertyGet,
     {},
     EV::vtBool,
     u"pVal",
     u"property PukRepaired",
     [](IDispatch* p, SF& f) { return PukAdmin(p)->get_PukRepaired(&f.retvalFlag); }},
    {u"SessionOpen",
     4,
     EK::mkPropertyGet,
     {},
     EV::vtBool,
     u"pVal",
     u"property SessionOpen",
     [](IDispatch* p, SF& f) { return PukAdmin(p)->get_SessionOpen(&f.retvalFlag); }},
    {u"Serial",
     5,
     EK::mkPropertyGet,
     {},
     EV::vtString,
     u"pVal",
     u"property Serial",
     [](IDispatch* p, SF& f) { return PukAdmin(p)->get_Serial(&f.retvalText); }},
    {u"OpenSession",
     6,
     EK::mkMethod,
     {},
     EV::vtNone,
     nullptr,
     u"method OpenSession",
     [](IDispatch* p, SF&) { return PukAdmin(p)->OpenSession(); }},
    {u"SwitchPuk", 7, EK::mkMethod, kSwitchPukParameters, EV::vtNone, nullptr, u"method SwitchPuk",
     [](IDispatch* p, SF& f) { return PukAdmin(p)->SwitchPuk(f.arguments[0].text); }},
    {u"UnblockCard", 8, EK::mkMethod, kUnblockCardParameters, EV::vtNone, nullptr,
     u"method UnblockCard",
     [](IDispatch* p, SF& f) {
         return PukAdmin(p)->UnblockCard(f.arguments[0].text, f.arguments[1].text,
                                         f.arguments[2].text, f.arguments[3].text);
     }},
    {u"DefaultCryptoLibrary",
     9,
     EK::mkPropertyGet,
     {},
     EV::vtString,
     u"pVal",
     u"property DefaultCryptoLibrary",
     [](IDispatch* p, SF& f) { return PukAdmin(p)->get_DefaultCryptoLibrary(&f.retvalText); }},
    {u"DefaultCryptoLibrary", 9, EK::mkPropertyPut, kPutLibraryParameters, EV::vtNone, nullptr,
     u"property DefaultCryptoLibrary",
     [](IDispatch* p, SF& f) {
         return PukAdmin(p)->put_DefaultCryptoLibrary(f.arguments[0].text);
     }},
    {u"base64Cert",
     10,
     EK::mkPropertyGet,
     {},
     EV::vtString,
     u"pVal",
     u"property Certificate",
     [](IDispatch* p, SF& f) { return PukAdmin(p)->get_base64Cert(&f.retvalText); }},
};

// --- IPkcs10Checker ---------------------------------------------------------

IPkcs10Checker* Checker(IDispatch* instance) noexcept
{
    return static_cast<IPkcs10Checker*>(instance);
}

constexpr SParameterDescription kVerifySignature = {u"VerifySignature", EV::vtBool, true,
                                                    VARIANT_TRUE};

constexpr SParameterDescription kCheckEnrollParameters[] = {
    S(u"Pkcs10"),       S(u"UserId"),           S(u"CommonName"),
    S(u"Organization"), S(u"OrgUnit"),          S(u"Locality"),
    S(u"Email"),        S(u"Country"),          S(u"LegalSubjectId"),
    S(u"PersonalId"),   S(u"TransactionLimit"), kVerifySignature,
};
constexpr SParameterDescription kCheckRenewParameters[] = {
    S(u"Pkcs10"),
    S(u"OldCert"),
    {u"Expiry", EV::vtDateInOut, false, VARIANT_FALSE},
    kVerifySignature};
constexpr SParameterDescription kExtractCommonNameParameters[] = {S(u"Pkcs10")};
constexpr SParameterDescription kAddCaCertParameters[] = {S(u"CaCert")};

const SMemberDescription kPkcs10CheckerMembers[] = {
    {u"CheckEnroll", 1, EK::mkMethod, kCheckEnrollParameters, EV::vtCheckResult, u"Retv",
     u"method CheckEnroll",
     [](IDispatch* p, SF& f) {
         const auto& a = f.arguments;
         return Checker(p)->CheckEnroll(a[0].text, a[1].text, a[2].text, a[3].text, a[4].text,
                                        a[5].text, a[6].text, a[7].text, a[8].text, a[9].text,
                                        a[10].text, a[11].flag, &f.retvalCheck);
     }},
    {u"CheckRenew", 2, EK::mkMethod, kCheckRenewParameters, EV::vtCheckResult, u"Retv",
     u"method CheckRenew",
     [](IDispatch* p, SF& f) {
         const auto& a = f.arguments;
         return Checker(p)->CheckRenew(a[0].text, a[1].text, a[2].date, a[3].flag, &f.retvalCheck);
     }},
    {u"ExtractCommonName", 3, EK::mkMethod, kExtractCommonNameParameters, EV::vtString, u"Retv",
     u"method ExtractCommonName",
     [](IDispatch* p, SF& f) {
         return Checker(p)->ExtractCommonName(f.arguments[0].text, &f.retvalText);
     }},
    {u"AddCaCert", 4, EK::mkMethod, kAddCaCertParameters, EV::vtNone, nullptr, u"method AddCaCert",
     [](IDispatch* p, SF& f) { return Checker(p)->AddCaCert(f.arguments[0].text); }},
};

// --- IPukAdminHelper --------------------------------------------------------

IPukAdminHelper* Helper(IDispatch* instance) noexcept
{
    return static_cast<IPukAdminHelper*>(instance);
}

constexpr SParameterDescription kComputeParameters[] = {S(u"Serial"), S(u"DP"), S(u"JN")};
constexpr SParameterDescription kGenerateParameters[] = {
    {u"GenSize", EV::vtLong, false, VARIANT_FALSE}};
constexpr SParameterDescription kEncodeParameters[] = {S(u"New"), S(u"Cert")};

const SMemberDescription kPukAdminHelperMembers[] = {
    {u"Compute", 1, EK::mkMethod, kComputeParameters, EV::vtString, u"Retv", u"method Compute",
     [](IDispatch* p, SF& f) {
         return Helper(p)->Compute(f.arguments[0].text, f.arguments[1].text, f.arguments[2].text,
                                   &f.retvalText);
     }},
    {u"Generate", 2, EK::mkMethod, kGenerateParameters, EV::vtString, u"Retv", u"method Generate",
     [](IDispatch* p, SF& f) { return Helper(p)->Generate(f.arguments[0].number, &f.retvalText); }},
    {u"Encode", 3, EK::mkMethod, kEncodeParameters, EV::vtString, u"Retv", u"method Encode",
     [](IDispatch* p, SF& f) {
         return Helper(p)->Encode(f.arguments[0].text, f.arguments[1].text, &f.retvalText);
     }},
};

} // namespace

const SInterfaceDescription PukAdminDescription = {u"IPukAdmin", &IID_IPukAdmin,
                                                   u"IPukAdmin Interface", kPukAdminMembers};
const SInterfaceDescription Pkcs10CheckerDescription = {
    u"IPkcs10Checker", &IID_IPkcs10Checker, u"IPkcs10Checker Interface", kPkcs10CheckerMembers};
const SInterfaceDescription PukAdminHelperDescription = {
    u"IPukAdminHelper", &IID_IPukAdminHelper, u"IPukAdminHelper Interface", kPukAdminHelperMembers};

namespace {
const SInterfaceDescription* const kInterfaces[] = {&PukAdminDescription, &Pkcs10CheckerDescription,
                                                    &PukAdminHelperDescription};
} // namespace

const STypeLibraryDescription VelmoraLibDescription = {
    &LIBID_VelmoraLib, "VelmoraLib", "Velmora 1.0 Type Library", 1, 0, 1033, kInterfaces};

} // namespace Kestrav::Platform::Security::Crypto::Velmora
