// AlgorithmIdentifier; documented in quillet/algorithm_identifier.h.
#include "quillet/algorithm_identifier.h"

#include "quillet/object_identifier.h"

namespace Kestrav::Platform::Security::Crypto::Quillet {

// Read parses into locals and assigns the members only after every check passes, so a failed read
// leaves the identifier as it was.
bool CAlgorithmIdentifier::Read(const CASN1Element& element)
{
    if (element.tag != Asn1Tag::Sequence)
        return false;
    // One or two members: the algorithm and, optionally, its parameters.
    CASN1Cursor members(element);
    CASN1Element oid;
    if (!members.Next(oid))
        return false;
    CASN1Element readParameters;
    // A second member, if there is one, is taken as the parameters; withParameters is false when
    // the sequence holds only the algorithm.
    const bool withParameters = members.Next(readParameters);
    if (!members.AtEnd())
        return false;
    CBuffer readAlgorithm;
    if (!ReadObjectIdentifier(oid, readAlgorithm))
        return false;

    valid = true;
    hasParameters = withParameters;
    algorithm = readAlgorithm;
    parameters = readParameters;
    return true;
}

CASN1Element CAlgorithmIdentifier::Write() const
{
    CASN1Element sequence(Asn1Tag::Sequence);
    sequence.Append(WriteObjectIdentifier(algorithm));
    if (hasParameters)
        sequence.Append(parameters);
    return sequence;
}

// Two invalid identifiers compare equal whatever else they hold; parameters count only when both
// sides have them, and the algorithms are compared with EqualsString.
bool CAlgorithmIdentifier::operator==(const CAlgorithmIdentifier& other) const noexcept
{
    if (valid != other.valid)
        return false;
    if (!valid)
        return true;
    if (!algorithm.EqualsString(other.algorithm))
        return false;
    if (hasParameters != other.hasParameters)
        return false;
    return !hasParameters || parameters == other.parameters;
}

} // namespace Kestrav::Platform::Security::Crypto::Quillet
