/*
 * Tests CASN1Time parsing of UTCTime and GeneralizedTime text, validation of every field, and
 * writing back. Helpers build a primitive element from a C string, build a time field by field,
 * compare all seven fields, and pull element content back out as a string. Read must either fill
 * every field or fail leaving the target unchanged. Write without a tag picks UTCTime or
 * GeneralizedTime from the year, and Write with a tag forces the form.
 */
#include "quillet/quillet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Kestrav::Platform::Security::Crypto::Quillet;

namespace {

CASN1Element TimeElement(uint8_t tag, const char* text)
{
    // The length comes from strlen, so the terminator is not part of the content, and an empty
    // string gives empty content.
    return CASN1Element(tag, text, static_cast<uint32_t>(std::strlen(text)));
}

CASN1Time Make(uint32_t y, uint32_t mo, uint32_t d, uint32_t h, uint32_t mi, uint32_t s,
               int32_t off)
{
    CASN1Time t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    t.offsetMinutes = off;
    return t;
}

// The offset is compared too, so the same instant written with different offsets does not count as
// Same.
bool Same(const CASN1Time& a, const CASN1Time& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
        a.minute == b.minute && a.second == b.second && a.offsetMinutes == b.offsetMinutes;
}

std::string Text(const CASN1Element& element)
{
    return std::string(reinterpret_cast<const char*>(element.content.GetData()),
                       element.content.GetLength());
}

constexpr uint8_t kUtc = Asn1Tag::UtcTime;
constexpr uint8_t kGen = Asn1Tag::GeneralizedTime;

} // namespace

TEST(Asn1Time, DefaultIsStartOf2000)
{
    EXPECT_TRUE(Same(CASN1Time(), Make(2000, 1, 1, 0, 0, 0, 0)));
}

TEST(Asn1Time, ReadsAcceptedForms)
{
    const struct {
        uint8_t tag;
        const char* text;
        CASN1Time expected;
    } cases[] = {
        {kUtc, "491231235959Z", Make(2049, 12, 31, 23, 59, 59, 0)},
        {kUtc, "500101000000Z", Make(1950, 1, 1, 0, 0, 0, 0)},
        {kUtc, "240229120000Z", Make(2024, 2, 29, 12, 0, 0, 0)},
        {kUtc, "000229120000Z", Make(2000, 2, 29, 12, 0, 0, 0)},
        {kUtc, "240101120000+0100", Make(2024, 1, 1, 12, 0, 0, 60)},
        {kUtc, "240101120000-0130", Make(2024, 1, 1, 12, 0, 0, -90)},
        {kUtc, "240101120000+1200", Make(2024, 1, 1, 12, 0, 0, 720)},
        {kUtc, "240101120000-0099", Make(2024, 1, 1, 12, 0, 0, -99)}, // minutes part unchecked
        {kGen, "20500101000000Z", Make(2050, 1, 1, 0, 0, 0, 0)},
        {kGen, "00010101000000Z", Make(1, 1, 1, 0, 0, 0, 0)},
        {kGen, "99991231235959Z", Make(9999, 12, 31, 23, 59, 59, 0)},
        {kGen, "20000229000000-1200", Make(2000, 2, 29, 0, 0, 0, -720)},
    };
    for (const auto& c : cases) {
        // A start value with every field set to something else proves that Read overwrites all
        // seven.
        CASN1Time t = Make(1, 2, 3, 4, 5, 6, 7);
        EXPECT_TRUE(t.Read(TimeElement(c.tag, c.text))) << c.text;
        EXPECT_TRUE(Same(t, c.expected)) << c.text;
    }
}

TEST(Asn1Time, RejectsOtherFormsLeavingTimeUnchanged)
{
    const struct {
        uint8_t tag;
        const char* text;
    } cases[] = {
        {kUtc, "230229120000Z"},   // not a leap year
        {kGen, "21000229120000Z"}, // centuries are leap years only by 400
        {kUtc, "2401011200Z"},     // no seconds
        {kUtc, "240101120000.5Z"}, // fractional seconds
        {kGen, "20240101120000.5Z"},
        {kUtc, "240101120000z"},   // lower-case zone
        {kUtc, "240101120000"},    // no zone
        {kUtc, "240101120000Z0"},  // trailing character
        {kUtc, "240101120000+01"}, // short offset
        {kUtc, "240101120000+01000"},
        {kUtc, "240101120000-1300"}, // beyond 720 minutes
        {kUtc, "240101120000+1201"},
        {kUtc, "24010112000AZ"}, // not a digit
        {kUtc, "2401011200 0Z"},
        {kUtc, "240101120000+01:0"},
        {kUtc, "241301120000Z"},   // month 13
        {kUtc, "240001120000Z"},   // month 0
        {kUtc, "240100120000Z"},   // day 0
        {kUtc, "240431120000Z"},   // 31 April
        {kUtc, "240101240000Z"},   // hour 24
        {kUtc, "240101126000Z"},   // minute 60
        {kUtc, "240101120060Z"},   // second 60 (no leap second)
        {kGen, "00000101000000Z"}, // year 0
        {kGen, "240101120000Z"},   // UTCTime text under the GeneralizedTime tag
        {kUtc, "20240101120000Z"}, // and the other way round
        {kUtc, ""},
        {Asn1Tag::OctetString, "240101120000Z"},
        {0x37, "240101120000Z"}, // constructed UTCTime
    };
    for (const auto& c : cases) {
        CASN1Time t = Make(1999, 9, 9, 9, 9, 9, 9);
        EXPECT_FALSE(t.Read(TimeElement(c.tag, c.text))) << c.text;
        // The target is compared against a fresh copy of its starting value, so any partial write
        // before the failure would show.
        EXPECT_TRUE(Same(t, Make(1999, 9, 9, 9, 9, 9, 9))) << c.text;
    }
}

TEST(Asn1Time, IsValidChecksEveryField)
{
    EXPECT_TRUE(Make(2024, 2, 29, 23, 59, 59, 0).IsValid());
    EXPECT_TRUE(Make(2000, 2, 29, 0, 0, 0, -720).IsValid());
    // Offsets may reach plus or minus 720 minutes and no further; years have a lower bound of 1
    // but no upper one.
    EXPECT_TRUE(Make(10000, 12, 31, 0, 0, 0, 720).IsValid()); // no upper bound on the year
    const CASN1Time invalid[] = {
        Make(0, 1, 1, 0, 0, 0, 0),       Make(2024, 0, 1, 0, 0, 0, 0),
        Make(2024, 13, 1, 0, 0, 0, 0),   Make(2024, 1, 0, 0, 0, 0, 0),
        Make(2024, 1, 32, 0, 0, 0, 0),   Make(2023, 2, 29, 0, 0, 0, 0),
        Make(1900, 2, 29, 0, 0, 0, 0),   Make(2024, 6, 31, 0, 0, 0, 0),
        Make(2024, 1, 1, 24, 0, 0, 0),   Make(2024, 1, 1, 0, 60, 0, 0),
        Make(2024, 1, 1, 0, 0, 60, 0),   Make(2024, 1, 1, 0, 0, 0, 721),
        Make(2024, 1, 1, 0, 0, 0, -721),
    };
    for (const CASN1Time& t : invalid)
        EXPECT_FALSE(t.IsValid()) << t.year << "-" << t.month << "-" << t.day << " " << t.hour
                                  << ":" << t.minute << ":" << t.second << " " << t.offsetMinutes;
}

TEST(Asn1Time, WritesAndReadsBack)
{
    const struct {
        CASN1Time time;
        uint8_t tag;
        const char* text;
    } cases[] = {
        {Make(2049, 12, 31, 23, 59, 59, 0), kUtc, "491231235959Z"},
        {Make(1950, 1, 1, 0, 0, 0, 0), kUtc, "500101000000Z"},
        {Make(2050, 1, 1, 0, 0, 0, 0), kGen, "20500101000000Z"},
        {Make(1949, 12, 31, 23, 59, 59, 0), kGen, "19491231235959Z"},
        {Make(2024, 3, 4, 5, 6, 7, -90), kUtc, "240304050607-0130"},
        {Make(2024, 3, 4, 5, 6, 7, 60), kUtc, "240304050607+0100"},
        {Make(1, 1, 1, 0, 0, 0, 720), kGen, "00010101000000+1200"},
    };
    for (const auto& c : cases) {
        const CASN1Element element = c.time.Write();
        EXPECT_EQ(element.tag, c.tag) << c.text;
        EXPECT_EQ(Text(element), c.text);
        CASN1Time back;
        EXPECT_TRUE(back.Read(element)) << c.text;
        // Each written form must read back to the same seven fields.
        EXPECT_TRUE(Same(back, c.time)) << c.text;
    }
}

TEST(Asn1Time, WriteWithTagForcesTheForm)
{
    const CASN1Time t = Make(2024, 3, 4, 5, 6, 7, 0);
    EXPECT_EQ(t.Write(kGen).tag, kGen);
    EXPECT_EQ(Text(t.Write(kGen)), "20240304050607Z");
    const CASN1Time late = Make(2150, 3, 4, 5, 6, 7, 0);
    EXPECT_EQ(late.Write(kUtc).tag, kUtc);
    // 2150 modulo 100 is 50, which reads back as 1950, so forcing UTCTime outside 1950 to 2049
    // loses the century.
    EXPECT_EQ(Text(late.Write(kUtc)), "500304050607Z"); // the year modulo 100
    // Any tag other than GeneralizedTime writes a UTCTime.
    EXPECT_EQ(t.Write(Asn1Tag::OctetString).tag, kUtc);
    EXPECT_EQ(Text(t.Write(Asn1Tag::OctetString)), "240304050607Z");
}
