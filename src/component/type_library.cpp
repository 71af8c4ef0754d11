// The type descriptions of VelmoraLib 1.0 and VelmoraModernLib 1.0: see
// type_library.h.
#include "component/type_library.h"

#include "velmora/guids.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

namespace {

using EK = EMemberKind;
using EV = EValueType;
using SF = SCallFrame;

// Builds a required BSTR parameter. The name may be null for the value of a property put.
constexpr SParameterDescription S(const OLECHAR* name) noexcept
{
    return {name, EV::vtString, false, VARIANT_FALSE};
}

// --- IPukAdmin --------------------------------------------------------------

IPukAdmin* PukAdmin(IDispatch* instance) noexcept { return static_cast<IPukAdmin*>(instance); }

// Parameter order is argument order, because the call functions below read f.arguments by
// position. For ChangePuk, OldPuk is arguments[0] and NewPuk is arguments[1].
constexpr SParameterDescription kChangePukParameters[] = {S(OLESTR("OldPuk")), S(OLESTR("NewPuk"))};
constexpr SParameterDescription kSwitchPukParameters[] = {S(OLESTR("NewPuk"))};
constexpr SParameterDescription kUnblockCardParameters[] = {
    S(OLESTR("Puk")), S(OLESTR("NewUsername")), S(OLESTR("NewPassword")), S(OLESTR("NewPin"))};
// The unnamed value of the DefaultCryptoLibrary put, which GetNames skips.
constexpr SParameterDescription kPutLibraryParameters[] = {S(nullptr)};

// DISPIDs run from 1 to 10. DefaultCryptoLibrary appears twice under DISPID 9, once as get and
// once as put, told apart by kind. Property gets return through retvalFlag or retvalText, matching
// their EValueType.
const SMemberDescription kPukAdminMembers[] = {
    {OLESTR("ChangePuk"), 1, EK::mkMethod, kChangePukParameters, EV::vtNone, nullptr,
     OLESTR("method ChangePuk"),
     [](IDispatch* p, SF& f) {
         // Each call function casts instance to IPukAdmin and passes the frame's converted BSTRs.
         // The method's HRESULT is returned unchanged.
         return PukAdmin(p)->ChangePuk(f.arguments[0].text, f.arguments[1].text);
     }},
    {OLESTR("CloseSession"),
     2,
     EK::mkMethod,
     {},
     EV::vtNone,
     nullptr,
     OLESTR("method CloseSession"),
     [](IDispatch* p, SF&) { return PukAdmin(p)->CloseSession(); }},
    {OLESTR("PukRepaired"),
     3,
     EK::mkPropertyGet,
     {},
     EV::vtBool,
     OLESTR("pVal"),
     OLESTR("property PukRepaired"),
     [](IDispatch* p, SF& f) { return PukAdmin(p)->get_PukRepaired(&f.retvalFlag); }},
    {OLESTR("SessionOpen"),
     4,
     EK::mkPropertyGet,
     {},
     EV::vtBool,
     OLESTR("pVal"),
     OLESTR("property SessionOpen"),
     [](IDispatch* p, SF& f) { return PukAdmin(p)->get_SessionOpen(&f.retvalFlag); }},
    {OLESTR("Serial"),
     5,
     EK::mkPropertyGet,
     {},
     EV::vtString,
     OLESTR("pVal"),
     OLESTR("property Serial"),
     [](IDispatch* p, SF& f) { return PukAdmin(p)->get_Serial(&f.retvalText); }},
    {OLESTR("OpenSession"),
     6,
     EK::mkMethod,
     {},
     EV::vtNone,
     nullptr,
     OLESTR("method OpenSession"),
     [](IDispatch* p, SF&) { return PukAdmin(p)->OpenSession(); }},
    {OLESTR("SwitchPuk"), 7, EK::mkMethod, kSwitchPukParameters, EV::vtNone, nullptr,
     OLESTR("method SwitchPuk"),
     [](IDispatch* p, SF& f) { return PukAdmin(p)->SwitchPuk(f.arguments[0].text); }},
    {OLESTR("UnblockCard"), 8, EK::mkMethod, kUnblockCardParameters, EV::vtNone, nullptr,
     OLESTR("method UnblockCard"),
     [](IDispatch* p, SF& f) {
         // The four strings go in parameter order: Puk, NewUsername, NewPassword, NewPin.
         return PukAdmin(p)->UnblockCard(f.arguments[0].text, f.arguments[1].text,
                                         f.arguments[2].text, f.arguments[3].text);
     }},
    {OLESTR("DefaultCryptoLibrary"),
     9,
     EK::mkPropertyGet,
     {},
     EV::vtString,
     OLESTR("pVal"),
     OLESTR("property DefaultCryptoLibrary"),
     [](IDispatch* p, SF& f) { return PukAdmin(p)->get_DefaultCryptoLibrary(&f.retvalText); }},
    {OLESTR("DefaultCryptoLibrary"), 9, EK::mkPropertyPut, kPutLibraryParameters, EV::vtNone,
     nullptr, OLESTR("property DefaultCryptoLibrary"),
     [](IDispatch* p, SF& f) {
         // The put takes its single value from arguments[0], matching kPutLibraryParameters.
         return PukAdmin(p)->put_DefaultCryptoLibrary(f.arguments[0].text);
     }},
    {OLESTR("base64Cert"),
     10,
     EK::mkPropertyGet,
     {},
     EV::vtString,
     OLESTR("pVal"),
     OLESTR("property Certificate"),
     [](IDispatch* p, SF& f) { return PukAdmin(p)->get_base64Cert(&f.retvalText); }},
};

// --- IPkcs10Checker ---------------------------------------------------------

IPkcs10Checker* Checker(IDispatch* instance) noexcept
{
    // A static_cast from IDispatch is valid only when instance points at an object implementing
    // IPkcs10Checker.
    return static_cast<IPkcs10Checker*>(instance);
}

// Optional, with default VARIANT_TRUE, so a caller who leaves it out gets signature verification.
// It is shared by CheckEnroll (index 11) and CheckRenew (index 3).
constexpr SParameterDescription kVerifySignature = {OLESTR("VerifySignature"), EV::vtBool, true,
                                                    VARIANT_TRUE};

// Twelve parameters, exactly SCallFrame::kMaxParameters. One more would fit neither the frame nor
// the name list of GetNames.
constexpr SParameterDescription kCheckEnrollParameters[] = {
    S(OLESTR("Pkcs10")),       S(OLESTR("UserId")),           S(OLESTR("CommonName")),
    S(OLESTR("Organization")), S(OLESTR("OrgUnit")),          S(OLESTR("Locality")),
    S(OLESTR("Email")),        S(OLESTR("Country")),          S(OLESTR("LegalSubjectId")),
    S(OLESTR("PersonalId")),   S(OLESTR("TransactionLimit")), kVerifySignature,
};
// Expiry is the only in/out parameter. Its call passes the frame's DATE* pointer, not a copied
// value.
constexpr SParameterDescription kCheckRenewParameters[] = {
    S(OLESTR("Pkcs10")),
    S(OLESTR("OldCert")),
    {OLESTR("Expiry"), EV::vtDateInOut, false, VARIANT_FALSE},
    kVerifySignature};
constexpr SParameterDescription kExtractCommonNameParameters[] = {S(OLESTR("Pkcs10"))};
constexpr SParameterDescription kAddCaCertParameters[] = {S(OLESTR("CaCert"))};

// Check results go to retvalCheck, which is carried as a long in variants. ExtractCommonName's
// string goes to retvalText.
const SMemberDescription kPkcs10CheckerMembers[] = {
    {OLESTR("CheckEnroll"), 1, EK::mkMethod, kCheckEnrollParameters, EV::vtCheckResult,
     OLESTR("Retv"), OLESTR("method CheckEnroll"),
     [](IDispatch* p, SF& f) {
         const auto& a = f.arguments;
         // a[0] to a[10] are the texts in parameter order. a[11] is VerifySignature, read from
         // flag.
         return Checker(p)->CheckEnroll(a[0].text, a[1].text, a[2].text, a[3].text, a[4].text,
                                        a[5].text, a[6].text, a[7].text, a[8].text, a[9].text,
                                        a[10].text, a[11].flag, &f.retvalCheck);
     }},
    {OLESTR("CheckRenew"), 2, EK::mkMethod, kCheckRenewParameters, EV::vtCheckResult,
     OLESTR("Retv"), OLESTR("method CheckRenew"),
     [](IDispatch* p, SF& f) {
         const auto& a = f.arguments;
         // a[2].date is the Expiry pointer and a[3].flag is VerifySignature.
         return Checker(p)->CheckRenew(a[0].text, a[1].text, a[2].date, a[3].flag, &f.retvalCheck);
     }},
    {OLESTR("ExtractCommonName"), 3, EK::mkMethod, kExtractCommonNameParameters, EV::vtString,
     OLESTR("Retv"), OLESTR("method ExtractCommonName"),
     [](IDispatch* p, SF& f) {
         // The common name comes back through retvalText, named Retv in GetNames after Pkcs10.
         return Checker(p)->ExtractCommonName(f.arguments[0].text, &f.retvalText);
     }},
    {OLESTR("AddCaCert"), 4, EK::mkMethod, kAddCaCertParameters, EV::vtNone, nullptr,
     OLESTR("method AddCaCert"),
     [](IDispatch* p, SF& f) { return Checker(p)->AddCaCert(f.arguments[0].text); }},
};

// --- IPkcs10Checker2 --------------------------------------------------------

IPkcs10Checker2* Checker2(IDispatch* instance) noexcept
{
    // The same cast rule as Checker applies: instance must point at an IPkcs10Checker2.
    return static_cast<IPkcs10Checker2*>(instance);
}

// The unnamed long of the AlgorithmPolicy put, read from arguments[0].number.
constexpr SParameterDescription kPutPolicyParameters[] = {
    {nullptr, EV::vtLong, false, VARIANT_FALSE}};

// The members of IPkcs10Checker keep their DISPIDs and are called through the
// base of the interface.
const SMemberDescription kPkcs10Checker2Members[] = {
    kPkcs10CheckerMembers[0],
    kPkcs10CheckerMembers[1],
    kPkcs10CheckerMembers[2],
    kPkcs10CheckerMembers[3],
    {OLESTR("AlgorithmPolicy"),
     5,
     EK::mkPropertyGet,
     {},
     EV::vtLong,
     OLESTR("pVal"),
     OLESTR("property AlgorithmPolicy"),
     [](IDispatch* p, SF& f) { return Checker2(p)->get_AlgorithmPolicy(&f.retvalNumber); }},
    {OLESTR("AlgorithmPolicy"), 5, EK::mkPropertyPut, kPutPolicyParameters, EV::vtNone, nullptr,
     OLESTR("property AlgorithmPolicy"),
     [](IDispatch* p, SF& f) { return Checker2(p)->put_AlgorithmPolicy(f.arguments[0].number); }},
    {OLESTR("LastRefusal"),
     6,
     EK::mkPropertyGet,
     {},
     EV::vtString,
     OLESTR("pVal"),
     OLESTR("property LastRefusal"),
     [](IDispatch* p, SF& f) { return Checker2(p)->get_LastRefusal(&f.retvalText); }},
};

// --- IPukAdminHelper --------------------------------------------------------

IPukAdminHelper* Helper(IDispatch* instance) noexcept
{
    return static_cast<IPukAdminHelper*>(instance);
}

constexpr SParameterDescription kComputeParameters[] = {S(OLESTR("Serial")), S(OLESTR("DP")),
                                                        S(OLESTR("JN"))};
// GenSize is a long, read from arguments[0].number rather than from text.
constexpr SParameterDescription kGenerateParameters[] = {
    {OLESTR("GenSize"), EV::vtLong, false, VARIANT_FALSE}};
constexpr SParameterDescription kEncodeParameters[] = {S(OLESTR("New")), S(OLESTR("Cert"))};

// DISPIDs run from 1 to 3. Each member returns a string through retvalText, named Retv in
// GetNames.
const SMemberDescription kPukAdminHelperMembers[] = {
    {OLESTR("Compute"), 1, EK::mkMethod, kComputeParameters, EV::vtString, OLESTR("Retv"),
     OLESTR("method Compute"),
     [](IDispatch* p, SF& f) {
         // Serial, DP and JN go in as arguments[0] to arguments[2].
         return Helper(p)->Compute(f.arguments[0].text, f.arguments[1].text, f.arguments[2].text,
                                   &f.retvalText);
     }},
    {OLESTR("Generate"), 2, EK::mkMethod, kGenerateParameters, EV::vtString, OLESTR("Retv"),
     OLESTR("method Generate"),
     [](IDispatch* p, SF& f) { return Helper(p)->Generate(f.arguments[0].number, &f.retvalText); }},
    {OLESTR("Encode"), 3, EK::mkMethod, kEncodeParameters, EV::vtString, OLESTR("Retv"),
     OLESTR("method Encode"),
     [](IDispatch* p, SF& f) {
         return Helper(p)->Encode(f.arguments[0].text, f.arguments[1].text, &f.retvalText);
     }},
};

} // namespace

// Each description pairs an interface's name and IID with its member table. TypeInfoOf tells these
// objects apart by address, so it must be given these objects themselves, not copies.
const SInterfaceDescription PukAdminDescription = {OLESTR("IPukAdmin"), &IID_IPukAdmin,
                                                   OLESTR("IPukAdmin Interface"), kPukAdminMembers};
const SInterfaceDescription Pkcs10CheckerDescription = {
    OLESTR("IPkcs10Checker"), &IID_IPkcs10Checker, OLESTR("IPkcs10Checker Interface"),
    kPkcs10CheckerMembers};
const SInterfaceDescription PukAdminHelperDescription = {
    OLESTR("IPukAdminHelper"), &IID_IPukAdminHelper, OLESTR("IPukAdminHelper Interface"),
    kPukAdminHelperMembers};
const SInterfaceDescription Pkcs10Checker2Description = {
    OLESTR("IPkcs10Checker2"), &IID_IPkcs10Checker2, OLESTR("IPkcs10Checker2 Interface"),
    kPkcs10Checker2Members};

namespace {
// VelmoraLib's interfaces in type-library order. IPkcs10Checker2 is not among them.
const SInterfaceDescription* const kInterfaces[] = {&PukAdminDescription, &Pkcs10CheckerDescription,
                                                    &PukAdminHelperDescription};
// VelmoraModernLib holds only IPkcs10Checker2, whose table already repeats the four IPkcs10Checker
// members.
const SInterfaceDescription* const kModernInterfaces[] = {&Pkcs10Checker2Description};
} // namespace

// Version 1.0 with LCID 1033, which is 0x409, the locale of the 409 key in the registry entries.
// The name and help string are narrow text, unlike the OLECHAR names of the interfaces.
const STypeLibraryDescription VelmoraLibDescription = {
    &LIBID_VelmoraLib, "VelmoraLib", "Velmora 1.0 Type Library", 1, 0, 1033, kInterfaces};
const STypeLibraryDescription VelmoraModernLibDescription = {
    &LIBID_VelmoraModernLib, "VelmoraModernLib", "Velmora Modern 1.0 Type Library", 1, 0, 1033,
    kModernInterfaces};

} // namespace Kestrav::Platform::Security::Crypto::Velmora
