// The expiry that a successful renewal check reports: the renewed
// certificate's notAfter as local wall-clock time in an automation DATE
// (days since 1899-12-30; for days before it the fraction counts the time
// of day forward, so -1.25 is 1899-12-29 06:00).
#pragma once

#include "quillet/asn1_time.h"

namespace Kestrav::Platform::Security::Crypto::Velmora {

// The notAfter fields (year to second; the written offset is not used) are
// taken as a UTC instant, moved once by the local time zone's offset in
// force now (the process's settings, TZ included), and written as a DATE.
// 0.0 when a conversion fails: automation dates cover the years 100 to 9999,
// and the turn into local time the years 1601 to 30827, for the UTC time as
// well as for the local time.
double ExpiryToLocalDate(const Quillet::CASN1Time& notAfter);

} // namespace Kestrav::Platform::Security::Crypto::Velmora
