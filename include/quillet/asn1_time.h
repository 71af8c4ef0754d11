// CASN1Time: a UTCTime or GeneralizedTime value as written.
//
// The fields hold the time exactly as the encoding states it, with the
// written time-zone offset alongside; nothing converts it to UTC.
//
// Accepted forms (Read): UTCTime YYMMDDhhmmss and GeneralizedTime
// YYYYMMDDhhmmss, each followed by "Z" or by "+hhmm" / "-hhmm". Every other
// character must be a decimal digit: fractional seconds, a lower-case "z"
// and forms without seconds are rejected. A UTCTime year YY below 50 is
// 20YY, otherwise 19YY. The value must pass IsValid.
#pragma once

#include "quillet/asn1_element.h"

#include <cstdint>

namespace Kestrav::Platform::Security::Crypto::Quillet {

class CASN1Time {
public:
    // Tag 0x17 or 0x18 in one of the forms above; on failure the time is
    // unchanged.
    [[nodiscard]] bool Read(const CASN1Element& element);

    // Year at least 1; month 1 to 12; day 1 to the length of the month
    // (February 29 in Gregorian leap years); hour below 24; minute and
    // second below 60; offsetMinutes from -720 to 720 inclusive.
    [[nodiscard]] bool IsValid() const noexcept;

    // Tag 0x18: "YYYYMMDDhhmmss" with a four-digit year; any other tag gives
    // a UTCTime (0x17) "YYMMDDhhmmss" with the year modulo 100. The suffix
    // is "Z" for offset 0, otherwise the sign and the absolute offset as
    // hhmm ("+0100", "-0130"). The text is the content, without a zero.
    CASN1Element Write(uint8_t tag) const;
    // UTCTime for the years 1950 to 2049, GeneralizedTime otherwise.
    CASN1Element Write() const;

    uint32_t year = 2000; // full four digits
    uint32_t month = 1;
    uint32_t day = 1;
    uint32_t hour = 0;
    uint32_t minute = 0;
    uint32_t second = 0;
    int32_t offsetMinutes = 0; // offset of the written form; 0 for "Z"
};

} // namespace Kestrav::Platform::Security::Crypto::Quillet
