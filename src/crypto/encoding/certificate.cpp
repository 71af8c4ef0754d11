// X.509 certificates; documented in quillet/certificate.h.
#include "quillet/certificate.h"

#include "quillet/extension.h"
#include "quillet/name.h"

namespace Kestrav::Platform::Security::Crypto::Quillet {

namespace {

// [0] EXPLICIT INTEGER holding 0, 1 or 2.
bool ReadVersion(const CASN1Element& element, int32_t& out)
{
    // The [0] wrapper's content is read as a single child element, the INTEGER.
    CASN1Element integer[1];
    if (!ReadChildren(element, integer))
        return false;
    CBigInteger value;
    if (!value.ReadInteger(integer[0]))
        return false;
    // Negative values and magnitudes over 32 bits are refused before ToUInt32, so the converted
    // value fits.
    if (value.IsNegative() || value.magnitude.GetBitLength() > 32)
        return false;
    const uint32_t version = value.magnitude.ToUInt32();
    // 0, 1 and 2 stand for v1, v2 and v3.
    if (version > 2)
        return false;
    out = static_cast<int32_t>(version);
    return true;
}

// Validity ::= SEQUENCE { notBefore Time, notAfter Time }, in any order.
bool ReadValidity(const CASN1Element& element, CASN1Time& notBefore, CASN1Time& notAfter)
{
    if (element.tag != Asn1Tag::Sequence)
        return false;
    CASN1Element times[2];
    if (!ReadChildren(element, times))
        return false;
    // Both times are read into locals so that a failure leaves notBefore and notAfter untouched.
    // The first element becomes notBefore.
    CASN1Time first;
    CASN1Time second;
    if (!first.Read(times[0]))
        return false;
    if (!second.Read(times[1]))
        return false;
    notBefore = first;
    notAfter = second;
    return true;
}

// SubjectPublicKeyInfo ::= SEQUENCE { algorithm, subjectPublicKey BIT STRING }.
bool ReadSubjectPublicKeyInfo(const CASN1Element& element, CAlgorithmIdentifier& algorithm,
                              CBitString& key)
{
    if (element.tag != Asn1Tag::Sequence)
        return false;
    CASN1Element members[2];
    if (!ReadChildren(element, members))
        return false;
    // Locals again, so the outputs change only when both members read.
    CAlgorithmIdentifier readAlgorithm;
    CBitString readKey;
    if (!readAlgorithm.Read(members[0]))
        return false;
    if (!readKey.Read(members[1]))
        return false;
    algorithm = readAlgorithm;
    key = readKey;
    return true;
}

// An IMPLICIT [1] or [2] BIT STRING.
bool ReadUniqueIdentifier(const CASN1Element& element, CBitString& out)
{
    // Under IMPLICIT tagging the context tag replaces the BIT STRING tag, so a BitString-tagged
    // element built from this one is what gets read.
    return out.Read(CASN1Element(Asn1Tag::BitString, element));
}

} // namespace

bool CCertificate::Decode(const CASN1Element& element)
{
    // Certificate ::= SEQUENCE { tbsCertificate, signatureAlgorithm, signatureValue }
    if (element.tag != Asn1Tag::Sequence)
        return false;
    // The three parts are tbsCertificate, signatureAlgorithm and signatureValue, in that order.
    CASN1Element parts[3];
    if (!ReadChildren(element, parts))
        return false;
    // All reading goes into work, which is copied to *this only at the end, so any failure leaves
    // this certificate unchanged.
    CCertificate work;
    if (!work.signatureAlgorithm.Read(parts[1]))
        return false;
    if (!work.signatureValue.Read(parts[2]))
        return false;
    // tbsCertificate keeps the received encoding. tbsValid makes GetTBSCertificate return it as is
    // instead of rebuilding it from the fields.
    work.certificate = element;
    work.tbsCertificate = parts[0];
    work.tbsValid = true;

    // The members of the tbsCertificate are read in one pass: member holds
    // the next one while more is set.
    const CASN1Element& tbs = work.tbsCertificate;
    if (tbs.tag != Asn1Tag::Sequence)
        return false;
    CASN1Cursor members(tbs);
    CASN1Element member;
    if (!members.Next(member))
        return false;

    // The version is optional, and its absence means 0 (v1).
    if (member.tag == Asn1Tag::Context0) {
        if (!ReadVersion(member, work.version))
            return false;
        if (!members.Next(member))
            return false;
    } else {
        work.version = 0;
    }

    if (!work.serialNumber.ReadInteger(member))
        return false;
    if (!members.Next(member))
        return false;

    CAlgorithmIdentifier signature;
    if (!signature.Read(member))
        return false;
    // The algorithm inside tbsCertificate must equal the outer signatureAlgorithm already read.
    if (!(signature == work.signatureAlgorithm))
        return false;
    if (!members.Next(member))
        return false;

    if (!ReadName(work.issuer, member))
        return false;
    if (!members.Next(member))
        return false;

    if (!ReadValidity(member, work.notBefore, work.notAfter))
        return false;
    if (!members.Next(member))
        return false;

    if (!ReadName(work.subject, member))
        return false;
    if (!members.Next(member))
        return false;

    if (!ReadSubjectPublicKeyInfo(member, work.subjectPublicKeyAlgorithm, work.subjectPublicKey))
        return false;

    // Optional members: [1], [2], [3], in this order, each at most once,
    // and nothing after [3].
    work.hasIssuerUniqueID = false;
    work.hasSubjectUniqueID = false;
    work.hasExtensions = false;
    bool more = members.Next(member);
    // Unique identifiers are refused in a version 0 certificate.
    if (more && member.tag == Asn1Tag::Context1Primitive) {
        if (work.version == 0 || !ReadUniqueIdentifier(member, work.issuerUniqueID))
            return false;
        work.hasIssuerUniqueID = true;
        more = members.Next(member);
    }
    if (more && member.tag == Asn1Tag::Context2Primitive) {
        if (work.version == 0 || !ReadUniqueIdentifier(member, work.subjectUniqueID))
            return false;
        work.hasSubjectUniqueID = true;
        more = members.Next(member);
    }
    if (more) {
        // Whatever follows must be [3] extensions, which are allowed only when version is 2 (v3).
        if (member.tag != Asn1Tag::Context3 || work.version != 2)
            return false;
        CASN1Element explicitExtensions[1];
        if (!ReadChildren(member, explicitExtensions))
            return false;
        if (!ReadExtensions(work.extensions, explicitExtensions[0]))
            return false;
        work.hasExtensions = true;
        more = members.Next(member);
    }
    // A member after the extensions, or a tag not handled above, fails the whole decode.
    if (more)
        return false;

    *this = work;
    return true;
}

CASN1Element CCertificate::GetTBSCertificate()
{
    // After Decode this is the received encoding. Otherwise the element is built once from the
    // fields and cached in tbsCertificate.
    if (tbsValid)
        return tbsCertificate;

    CASN1Element tbs(Asn1Tag::Sequence);
    // Version 0 is left out, matching how Decode treats a missing [0].
    if (version != 0) {
        CASN1Element explicitVersion(Asn1Tag::Context0);
        explicitVersion.Append(CBigInteger(version).WriteInteger());
        tbs.Append(explicitVersion);
    }
    tbs.Append(serialNumber.WriteInteger());
    tbs.Append(signatureAlgorithm.Write());
    tbs.Append(issuer);
    CASN1Element validity(Asn1Tag::Sequence);
    // Each time chooses UTCTime or GeneralizedTime from its own year.
    validity.Append(notBefore.Write());
    validity.Append(notAfter.Write());
    tbs.Append(validity);
    tbs.Append(subject);
    CASN1Element publicKeyInfo(Asn1Tag::Sequence);
    publicKeyInfo.Append(subjectPublicKeyAlgorithm.Write());
    publicKeyInfo.Append(subjectPublicKey.Write());
    tbs.Append(publicKeyInfo);
    // Unique identifiers are written with the implicit context tags that Decode expects.
    if (hasIssuerUniqueID)
        tbs.Append(CASN1Element(Asn1Tag::Context1Primitive, issuerUniqueID.Write()));
    if (hasSubjectUniqueID)
        tbs.Append(CASN1Element(Asn1Tag::Context2Primitive, subjectUniqueID.Write()));
    if (hasExtensions) {
        CASN1Element explicitExtensions(Asn1Tag::Context3);
        explicitExtensions.Append(extensions);
        tbs.Append(explicitExtensions);
    }

    tbsCertificate = tbs;
    tbsValid = true;
    return tbsCertificate;
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
