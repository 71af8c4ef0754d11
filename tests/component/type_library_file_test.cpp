// The type library files velmora.tlb and velmora_modern.tlb (compiled by
// widl from src/component/velmora.idl and velmora_modern.idl for the Windows
// DLL) read back and compared with what the library itself carries: the type
// descriptions of type_library.cpp, the class table and the result codes.
// Both are written by hand; a member, DISPID, parameter, default or help
// string changed on one side only fails here. Skipped when the build found
// no widl.
//
// The reader knows just enough of the file layout for this: the header, the
// segment directory, type-info records, function and parameter records, the
// name, string, GUID, type-descriptor and reference tables. Every read is
// bounds-checked.
#include "component/module.h"
#include "component/type_library.h"
#include "velmora/guids.h"
#include "velmora/results.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef VELMORA_TYPE_LIBRARY_PATH
// An empty path is what SetUp checks to skip every test of this library, so a build without the
// file still compiles and reports skips.
#define VELMORA_TYPE_LIBRARY_PATH ""
#endif
#ifndef VELMORA_MODERN_TYPE_LIBRARY_PATH
// The same empty-path fallback, here for the second library.
#define VELMORA_MODERN_TYPE_LIBRARY_PATH ""
#endif

using namespace Kestrav::Platform::Security::Crypto::Velmora;

namespace {

// Automation type codes and flags as the file stores them.
enum : int {
    // These are compared with the low 12 bits of an inline code or a descriptor's first half-word.
    // Any code not named here prints as "vt<number>", which then fails the comparison with the
    // description.
    kVtI4 = 3,
    kVtDate = 7,
    kVtBstr = 8,
    kVtBool = 11,
    kVtHresult = 25,
    kVtPtr = 26,
    kVtUserDefined = 29,
};
// Compared with the low 4 bits of the first word of a type-info record.
enum : int { kKindEnum = 0, kKindDispatch = 4, kKindCoclass = 5 };
// Parameter flag bits. kParamDefault only decides whether the file's default value is read; it is
// never printed. Both renderings spell defaults as ",defaultvalue(...)" instead.
enum : int {
    kParamIn = 1,
    kParamOut = 2,
    kParamRetval = 8,
    kParamOptional = 16,
    kParamDefault = 32
};
// Type flag bits. The tests require these bits to be set, not the whole flag word to be equal, so
// other bits the compiler adds do not matter.
enum : int {
    kTypeCanCreate = 0x2,
    kTypeDual = 0x40,
    kTypeNonExtensible = 0x80,
    kTypeOleAutomation = 0x100
};

// Each code unit is cut down to a char, so only ASCII text comes through unchanged. A null pointer
// gives an empty string. This lets the description's wide names be compared with the file's byte
// strings.
template <class Char>
std::string Narrow(const Char* text)
{
    std::string narrow;
    for (; text != nullptr && *text != 0; ++text)
        narrow += static_cast<char>(*text);
    return narrow;
}

// Produces the uppercase 8-4-4-4-12 form without braces: 36 characters plus the terminator fit in
// 40. Every GUID comparison formats both sides through here, so the two only need to agree with
// each other.
std::string GuidText(const GUID& guid)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return text;
}

// The whole file is read into memory once and the type-info records are decoded eagerly. Function,
// enumerator and implemented-interface lists are decoded on demand from the stored bytes, so every
// accessor is const.
class CTypeLibraryFile {
public:
    // memoryOffset locates the type's function and variable records. reference is the offset of
    // the first implemented-interface record. functions and variables are counts, and guid is in
    // GuidText form.
    struct SType {
        int kind = 0;
        int flags = 0;
        std::string name, help, guid;
        int memoryOffset = 0, functions = 0, variables = 0, implemented = 0, reference = 0;
    };

    explicit CTypeLibraryFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // A missing or unreadable file yields no bytes and fails the size check below with the
        // same error.
        bytes_.assign(std::istreambuf_iterator<char>(in), {});
        if (bytes_.size() < 0x54 || std::string(bytes_.begin(), bytes_.begin() + 4) != "MSFT")
            throw std::runtime_error("not a type library: " + path);
        // The number of type-info records. The same count sizes a block of one 4-byte word per
        // type that sits before the segment directory.
        const int count = I32(0x20);
        // For example, with 3 types and the bit clear, the directory starts at 0x54 + 12 = 0x60;
        // with the bit set it starts at 0x64.
        int position = 0x54 + ((I32(0x14) & 0x100) != 0 ? 4 : 0) + 4 * count;
        // Each directory entry is 16 bytes and only its first word, the segment's offset, is kept.
        // The enum indices below depend on this order.
        for (int& segment : segments_) {
            segment = I32(position);
            position += 16;
        }
        // Records are contiguous and 0x64 bytes each, so record i is at the segment start plus i *
        // 0x64. TypeAt relies on the same layout in reverse.
        for (int i = 0; i < count; ++i)
            types_.push_back(ReadType(segments_[kTypeInfos] + i * kTypeRecordSize));
    }

    std::string LibraryName() const { return Name(I32(0x38)); }
    std::string LibraryHelp() const { return String(I32(0x24)); }
    std::string LibraryGuid() const { return Guid(I32(0x08)); }
    int LibraryLcid() const { return I32(0x0C); }
    int LibraryVersion() const { return I32(0x18); } // major | minor << 16

    const std::vector<SType>& Types() const { return types_; }
    // A linear scan comparing GUID text. It returns the first match, or null when the GUID is
    // absent.
    const SType* FindByGuid(const GUID& guid) const
    {
        for (const SType& type : types_)
            if (type.guid == GuidText(guid))
                return &type;
        return nullptr;
    }

    // The functions of a type in the form "<kind> <DISPID> <name>(<params>)
    // "<help>"", each parameter as "[attributes] <type> <name>".
    std::vector<std::string> Functions(const SType& type) const
    {
        std::vector<std::string> out;
        if (type.functions == 0)
            return out;
        // The type's block starts with the byte length of its records. After the records come one
        // ID per function and variable, then one name offset per entry, in that order.
        const int recordsLength = I32(type.memoryOffset);
        const int tables = type.memoryOffset + 4 + recordsLength;
        const int entries = type.functions + type.variables;
        int record = type.memoryOffset + 4;
        for (int i = 0; i < type.functions; ++i) {
            // Only the low 16 bits give the record size; the loop advances by it to reach the next
            // function.
            const int size = I32(record) & 0xFFFF;
            const int kinds = I32(record + 16);
            const int arguments = I16(record + 20);
            // When this bit is set, one 4-byte default per argument sits just before the parameter
            // array.
            const bool defaults = (kinds & 0x1000) != 0;
            // Parameters are the last 12 * arguments bytes of the record: type at +0, name at +4,
            // flags at +8.
            const int parameters = record + size - 12 * arguments;
            // This is what remains after 24 fixed bytes, the parameters and any defaults. For
            // example, a size of 72 with 2 arguments and defaults gives 72 - 24 - 24 - 8 = 16, so
            // the help string offset at record+28 is read.
            const int optionalLength = size - 24 - 12 * arguments - (defaults ? 4 * arguments : 0);
            // The invoke kind is taken from bits 3 to 6 of the word at +16.
            std::string text = InvokeKindText((kinds >> 3) & 0xF) + " " +
                std::to_string(I32(tables + 4 * i)) + " " + Name(I32(tables + 4 * (entries + i))) +
                "(";
            for (int a = 0; a < arguments; ++a) {
                const int parameter = parameters + 12 * a;
                const int flags = I32(parameter + 8);
                if (a > 0)
                    text += ", ";
                text += "[" + ParameterFlagsText(flags);
                // A default is printed only when the parameter has the flag and the record carries
                // the defaults block.
                if ((flags & kParamDefault) != 0 && defaults)
                    text += ",defaultvalue(" +
                        DefaultText(I32(parameters - 4 * arguments + 4 * a)) + ")";
                text += "] " + TypeText(I32(parameter)) + " " + Name(I32(parameter + 4));
            }
            text += ") \"" + (optionalLength >= 8 ? String(I32(record + 28)) : "") + "\"";
            out.push_back(text);
            record += size;
        }
        return out;
    }

    // The enumerators of an enumeration as "<name>=<value>".
    std::vector<std::string> Enumerators(const SType& type) const
    {
        std::vector<std::string> out;
        if (type.variables == 0)
            return out;
        const int recordsLength = I32(type.memoryOffset);
        const int tables = type.memoryOffset + 4 + recordsLength;
        const int entries = type.functions + type.variables;
        int record = type.memoryOffset + 4;
        // Variable records follow the function records, so each function record is skipped by its
        // size.
        for (int i = 0; i < type.functions; ++i)
            record += I32(record) & 0xFFFF;
        for (int i = 0; i < type.variables; ++i) {
            const int size = I32(record) & 0xFFFF;
            // A constant's value: inline when the top bit is set, else in
            // the custom-data table (type code, then the value).
            const int value = I32(record + 16);
            // For example, 0x80000003 gives 3. Otherwise value is an offset into the custom-data
            // segment, and the +2 steps past the 2-byte type code.
            const int number =
                value < 0 ? (value & 0x03FFFFFF) : I32(segments_[kCustomData] + value + 2);
            // A variable's name follows the function names in the name table: tables + 4 *
            // (entries + functions + i).
            out.push_back(Name(I32(tables + 4 * (entries + type.functions + i))) + "=" +
                          std::to_string(number));
            record += size;
        }
        return out;
    }

    // The implemented interfaces of a coclass as "<name> <flags>".
    std::vector<std::string> Implemented(const SType& type) const
    {
        std::vector<std::string> out;
        int reference = type.reference;
        // The records form a chain. The walk stops after the declared count or at a negative next
        // offset, whichever comes first.
        for (int i = 0; i < type.implemented && reference >= 0; ++i) {
            const int record = segments_[kReferences] + reference;
            // In each record, +0 holds a type reference resolved through TypeAt, +4 holds the
            // flags printed here, and +12 holds the next record's offset.
            out.push_back(TypeAt(I32(record)).name + " " + std::to_string(I32(record + 4)));
            reference = I32(record + 12);
        }
        return out;
    }

private:
    // Indices into segments_, in directory order. kSegments is the number of directory entries
    // read.
    enum {
        kTypeInfos = 0,
        kReferences = 3,
        kGuids = 5,
        kNames = 7,
        kStrings = 8,
        kTypeDescriptors = 9,
        kCustomData = 11,
        kSegments = 15
    };
    static constexpr int kTypeRecordSize = 0x64;

    // A negative offset or length is rejected first; the sum is then computed in size_t, so a
    // large offset cannot overflow int.
    void Check(int offset, int length) const
    {
        if (offset < 0 || length < 0 || static_cast<std::size_t>(offset) + length > bytes_.size())
            throw std::out_of_range("type library read out of bounds at " + std::to_string(offset));
    }
    int I32(int offset) const
    {
        Check(offset, 4);
        uint32_t value = 0;
        // Reads little-endian: bytes 01 02 03 04 give 0x04030201.
        for (int i = 3; i >= 0; --i)
            value = value << 8 | bytes_[offset + i];
        return static_cast<int32_t>(value);
    }
    int I16(int offset) const
    {
        Check(offset, 2);
        // The result is sign-extended: bytes FF FF give -1. Guid casts back to uint16_t to undo
        // this.
        return static_cast<int16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
    }
    std::string Bytes(int offset, int length) const
    {
        Check(offset, length);
        return std::string(bytes_.begin() + offset, bytes_.begin() + offset + length);
    }
    std::string Name(int offset) const
    {
        // A negative offset marks an absent entry and gives an empty string. The same holds in
        // String and Guid.
        if (offset < 0)
            return "";
        const int entry = segments_[kNames] + offset;
        // The name's length is the low byte of the word at +8, and its text starts at +12.
        return Bytes(entry + 12, I32(entry + 8) & 0xFF);
    }
    std::string String(int offset) const
    {
        if (offset < 0)
            return "";
        const int entry = segments_[kStrings] + offset;
        // The string has a 2-byte length prefix and then its text.
        return Bytes(entry + 2, I16(entry));
    }
    std::string Guid(int offset) const
    {
        if (offset < 0)
            return "";
        const int entry = segments_[kGuids] + offset;
        GUID guid{};
        guid.Data1 = static_cast<uint32_t>(I32(entry));
        guid.Data2 = static_cast<uint16_t>(I16(entry + 4));
        guid.Data3 = static_cast<uint16_t>(I16(entry + 6));
        for (int i = 0; i < 8; ++i)
            guid.Data4[i] = static_cast<uint8_t>(Bytes(entry + 8 + i, 1)[0]);
        return GuidText(guid);
    }
    SType ReadType(int base) const
    {
        SType type;
        type.kind = I32(base) & 0xF;
        type.memoryOffset = I32(base + 0x04);
        const int elements = I32(base + 0x18);
        // One word holds the function count in its low half and the variable count in its high
        // half.
        type.functions = elements & 0xFFFF;
        type.variables = (elements >> 16) & 0xFFFF;
        type.guid = Guid(I32(base + 0x2C));
        type.flags = I32(base + 0x30);
        type.name = Name(I32(base + 0x34));
        type.help = String(I32(base + 0x3C));
        // The implemented-interface count is 16 bits; the following Implemented walk uses it as
        // its limit.
        type.implemented = I16(base + 0x4C);
        type.reference = I32(base + 0x54);
        return type;
    }
    const SType& TypeAt(int reference) const
    {
        // reference is a byte offset into the type-info segment. For example, 0xC8 gives index 2;
        // non-multiples of 0x64 and indices past the end throw.
        const int index = reference / kTypeRecordSize;
        if (reference < 0 || reference % kTypeRecordSize != 0 ||
            index >= static_cast<int>(types_.size()))
            throw std::out_of_range("bad type reference " + std::to_string(reference));
        return types_[index];
    }

    // A type: a base type inline (top bit set) or an entry of the
    // descriptor table (pointer or user-defined type).
    std::string TypeText(int type, int depth = 0) const
    {
        // Throwing past depth 4 allows at most five levels of descriptors and stops a descriptor
        // chain that loops.
        if (depth > 4)
            throw std::runtime_error("type descriptors nest too deep");
        // A set top bit means the type is inline, with its code in the low 12 bits.
        if (type < 0)
            return BaseTypeText(type & 0xFFF);
        const int entry = segments_[kTypeDescriptors] + type;
        const int code = I16(entry) & 0xFFF;
        // A negative half-word at +6 means the pointed-to type is inline at +4. Otherwise +4 is
        // the offset of another descriptor. Either way a "*" is appended, for example "DATE*".
        if (code == kVtPtr)
            return (I16(entry + 6) < 0 ? BaseTypeText(I16(entry + 4) & 0xFFF)
                                       : TypeText(I16(entry + 4), depth + 1)) +
                "*";
        if (code == kVtUserDefined)
            return TypeAt((I16(entry + 4) & 0xFFFF) | I16(entry + 6) << 16).name;
        return BaseTypeText(code);
    }
    static std::string BaseTypeText(int code)
    {
        switch (code) {
        case kVtI4: return "long";
        case kVtDate: return "DATE";
        case kVtBstr: return "BSTR";
        case kVtBool: return "VARIANT_BOOL";
        case kVtHresult: return "HRESULT";
        default: return "vt" + std::to_string(code);
        }
    }
    static std::string DefaultText(int value)
    {
        // Only inline defaults are decoded; anything else prints as "?".
        if (value >= 0)
            return "?"; // not inline: not used by this library
        // Bits 26 to 30 hold the type code and the low 26 bits hold the value.
        const int code = (value & 0x7C000000) >> 26;
        const int number = value & 0x03FFFFFF;
        if (code == kVtBool)
            return std::to_string(static_cast<int16_t>(number & 0xFFFF));
        return std::to_string(number);
    }

    std::vector<uint8_t> bytes_;
    // Filled by the constructor and read by every lookup after it.
    int segments_[kSegments] = {};
    std::vector<SType> types_;

public:
    // These are public so MemberText renders the description with exactly the same words. Unknown
    // kinds print as "kind<n>".
    static std::string InvokeKindText(int kind)
    {
        switch (kind) {
        case 1: return "method";
        case 2: return "propget";
        case 4: return "propput";
        default: return "kind" + std::to_string(kind);
        }
    }
    // Set flags are joined by commas in the fixed order in, out, retval, optional. For example, 3
    // gives "in,out" and 10 gives "out,retval".
    static std::string ParameterFlagsText(int flags)
    {
        std::string text;
        const auto add = [&](int flag, const char* name) {
            if ((flags & flag) != 0)
                text += text.empty() ? name : std::string(",") + name;
        };
        add(kParamIn, "in");
        add(kParamOut, "out");
        add(kParamRetval, "retval");
        add(kParamOptional, "optional");
        return text;
    }
};

// The same rendering from the library's own description.
std::string ValueTypeText(EValueType type)
{
    // These must spell each type exactly as TypeText does. vtDateInOut already carries its "*",
    // since the file stores it as a pointer.
    switch (type) {
    case EValueType::vtString: return "BSTR";
    case EValueType::vtBool: return "VARIANT_BOOL";
    case EValueType::vtLong: return "long";
    case EValueType::vtDateInOut: return "DATE*";
    case EValueType::vtCheckResult: return "EPkcs10CheckResult";
    case EValueType::vtNone: break;
    }
    return "none";
}

std::string MemberText(const SMemberDescription& member)
{
    // This builds the same string Functions produces, but from the description, so the two lists
    // can be compared whole.
    std::string text = CTypeLibraryFile::InvokeKindText(static_cast<int>(member.kind)) + " " +
        std::to_string(member.id) + " " + Narrow(member.name) + "(";
    bool first = true;
    for (const SParameterDescription& parameter : member.parameters) {
        if (!first)
            text += ", ";
        first = false;
        // Every described parameter is [in]. An in-out date also gets [out], and optional
        // parameters get [optional] plus a default.
        int flags = kParamIn;
        if (parameter.type == EValueType::vtDateInOut)
            flags |= kParamOut;
        if (parameter.optional)
            flags |= kParamOptional;
        text += "[" + CTypeLibraryFile::ParameterFlagsText(flags);
        if (parameter.optional)
            text += ",defaultvalue(" + std::to_string(parameter.defaultBool) + ")";
        text += "] " + ValueTypeText(parameter.type) + " " + Narrow(parameter.name);
    }
    // The return value is rendered as a final "[out,retval]" parameter of pointer type, the way
    // the file stores it.
    if (member.retval != EValueType::vtNone)
        text += std::string(first ? "" : ", ") + "[out,retval] " + ValueTypeText(member.retval) +
            "* " + Narrow(member.retvalName);
    return text + ") \"" + Narrow(member.helpString) + "\"";
}

// A type library file and the description it must match.
struct SLibraryCase {
    const char* path;
    const STypeLibraryDescription* library;
};

// The interface an interface of the description derives from, when it is
// not IDispatch: its members come first in the description, and the file
// declares it too.
const SInterfaceDescription* BaseOf(const SInterfaceDescription& description)
{
    // Only Pkcs10Checker2's description has a base here; every other interface derives directly
    // from IDispatch.
    return &description == &Pkcs10Checker2Description ? &Pkcs10CheckerDescription : nullptr;
}

class TypeLibraryFile : public testing::TestWithParam<SLibraryCase> {
protected:
    void SetUp() override
    {
        // A skip in SetUp also skips the test body, so file_ is set in every test that runs.
        if (std::string(GetParam().path).empty())
            GTEST_SKIP() << "no widl: the type library file is not built";
        // This throws when the file is not a type library, which fails the test.
        file_ = std::make_unique<CTypeLibraryFile>(GetParam().path);
    }
    std::unique_ptr<CTypeLibraryFile> file_;
};

TEST_P(TypeLibraryFile, LibraryIdentityMatches)
{
    const STypeLibraryDescription& library = *GetParam().library;
    EXPECT_EQ(file_->LibraryGuid(), GuidText(*library.libid));
    EXPECT_EQ(file_->LibraryName(), library.name);
    EXPECT_EQ(file_->LibraryHelp(), library.helpString);
    // For example, version 1.0 gives 1, and 1.2 gives 1 | 2 << 16 = 131073.
    EXPECT_EQ(file_->LibraryVersion(), library.majorVersion | library.minorVersion << 16);
    EXPECT_EQ(file_->LibraryLcid(), static_cast<int>(library.lcid));
}

TEST_P(TypeLibraryFile, InterfacesMatchTheDescription)
{
    for (const SInterfaceDescription* description : GetParam().library->interfaces) {
        SCOPED_TRACE(Narrow(description->name));
        const CTypeLibraryFile::SType* type = file_->FindByGuid(*description->iid);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->name, Narrow(description->name));
        EXPECT_EQ(type->help, Narrow(description->helpString));
        EXPECT_EQ(type->kind, kKindDispatch); // a dual interface
        const int flags = kTypeDual | kTypeNonExtensible | kTypeOleAutomation;
        EXPECT_EQ(type->flags & flags, flags);
        std::vector<std::string> expected;
        for (const SMemberDescription& member : description->members)
            expected.push_back(MemberText(member));
        // The file lists only a derived interface's own functions, while the description starts
        // with the base's members.
        if (const SInterfaceDescription* base = BaseOf(*description)) {
            // The base's members, as the base declares them, then its own.
            std::vector<std::string> inherited;
            for (const SMemberDescription& member : base->members)
                inherited.push_back(MemberText(member));
            ASSERT_GE(expected.size(), inherited.size());
            // The description must start with the base's members in the base's own order.
            EXPECT_EQ(std::vector<std::string>(expected.begin(),
                                               expected.begin() +
                                                   static_cast<std::ptrdiff_t>(inherited.size())),
                      inherited);
            const CTypeLibraryFile::SType* baseType = file_->FindByGuid(*base->iid);
            ASSERT_NE(baseType, nullptr);
            EXPECT_EQ(baseType->name, Narrow(base->name));
            EXPECT_EQ(file_->Functions(*baseType), inherited);
            // With the inherited prefix removed, the rest must equal the derived type's own
            // functions.
            expected.erase(expected.begin(),
                           expected.begin() + static_cast<std::ptrdiff_t>(inherited.size()));
        }
        EXPECT_EQ(file_->Functions(*type), expected);
    }
}

TEST_P(TypeLibraryFile, ClassesMatchTheClassTable)
{
    // This counts every coclass in the file, regardless of GUID. The count must equal the
    // class-table entries of this library, so an extra or missing class fails.
    int classes = 0;
    for (const CTypeLibraryFile::SType& type : file_->Types())
        classes += type.kind == kKindCoclass ? 1 : 0;
    int described = 0;
    for (const CVelmoraModule::SClassEntry& entry : CVelmoraModule::ClassTable)
        described += *entry.libid == *GetParam().library->libid ? 1 : 0;
    EXPECT_EQ(classes, described);
    for (const CVelmoraModule::SClassEntry& entry : CVelmoraModule::ClassTable) {
        if (*entry.libid != *GetParam().library->libid)
            continue;
        // "Velmora.<Name>.1"
        std::string name = entry.progId;
        // For example, "Velmora.Foo.1" becomes "Foo.1" and then "Foo".
        name = name.substr(name.find('.') + 1);
        name = name.substr(0, name.find('.'));
        SCOPED_TRACE(name);
        const CTypeLibraryFile::SType* type = file_->FindByGuid(*entry.clsid);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->kind, kKindCoclass);
        EXPECT_EQ(type->name, name);
        EXPECT_EQ(type->help, name + " Class");
        EXPECT_NE(type->flags & kTypeCanCreate, 0);
        // Each class must implement exactly one interface, "I" plus the class name, with flags 1.
        EXPECT_EQ(file_->Implemented(*type),
                  std::vector<std::string>{"I" + name + " 1"}); // default
    }
}

TEST_P(TypeLibraryFile, CheckResultsMatchTheEnumeration)
{
    // The file must list the enumerators in this order and with these values.
    const std::pair<const char*, EPkcs10CheckResult> codes[] = {
        {"chkOK", chkOK},
        {"chkInvalidB64", chkInvalidB64},
        {"chkInvalidBER", chkInvalidBER},
        {"chkNotPkcs10", chkNotPkcs10},
        {"chkBadSignature", chkBadSignature},
        {"chkInvalidSubject", chkInvalidSubject},
        {"chkInvalidCN", chkInvalidCN},
        {"chkInvalidO", chkInvalidO},
        {"chkInvalidOU", chkInvalidOU},
        {"chkInvalidL", chkInvalidL},
        {"chkInvalidE", chkInvalidE},
        {"chkInvalidC", chkInvalidC},
        {"chkInvalidUserID", chkInvalidUserID},
        {"chkInvalidLegalSubjectID", chkInvalidLegalSubjectID},
        {"chkInvalidPersonalID", chkInvalidPersonalID},
        {"chkInvalidTransactionLimit", chkInvalidTransactionLimit},
        {"chkInvalidPublicKey", chkInvalidPublicKey},
        {"chkInvalidCert", chkInvalidCert},
    };
    std::vector<std::string> expected;
    for (const auto& [name, value] : codes)
        expected.push_back(std::string(name) + "=" + std::to_string(value));
    const CTypeLibraryFile::SType* found = nullptr;
    // If several enumerations matched, the last one would be used.
    for (const CTypeLibraryFile::SType& type : file_->Types())
        if (type.kind == kKindEnum && type.name == "EPkcs10CheckResult")
            found = &type;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(file_->Enumerators(*found), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, TypeLibraryFile,
    testing::Values(SLibraryCase{VELMORA_TYPE_LIBRARY_PATH, &VelmoraLibDescription},
                    SLibraryCase{VELMORA_MODERN_TYPE_LIBRARY_PATH, &VelmoraModernLibDescription}),
    [](const testing::TestParamInfo<SLibraryCase>& param) {
        // Each test's name suffix is the library name, so the two libraries must have distinct
        // names.
        return std::string(param.param.library->name);
    });

#if defined(_WIN32)
// velmora.dll hands out the platform's own type information, loaded from the
// type library it carries: the records a type-library browser or an
// early-binding tool reads (which the library's own description does not
// offer) are there and describe the dual interfaces.
TEST(TypeInfoOfTheDll, IsThePlatformsOwnFromTheEmbeddedLibrary)
{
    HMODULE dll = LoadLibraryA(VELMORA_LIBRARY_PATH);
    ASSERT_NE(dll, nullptr) << VELMORA_LIBRARY_PATH;
    // The address is cast through void* to reach the function-pointer type.
    const auto getClassObject =
        reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
            reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
    ASSERT_NE(getClassObject, nullptr);
    struct SClass {
        const CLSID* clsid;
        const SInterfaceDescription* description;
        const STypeLibraryDescription* library;
    } const classes[] = {
        {&CLSID_PukAdmin, &PukAdminDescription, &VelmoraLibDescription},
        {&CLSID_Pkcs10Checker, &Pkcs10CheckerDescription, &VelmoraLibDescription},
        {&CLSID_PukAdminHelper, &PukAdminHelperDescription, &VelmoraLibDescription},
        {&CLSID_Pkcs10Checker2, &Pkcs10Checker2Description, &VelmoraModernLibDescription}};
    for (const SClass& entry : classes) {
        SCOPED_TRACE(Narrow(entry.description->name));
        IClassFactory* factory = nullptr;
        ASSERT_EQ(
            getClassObject(*entry.clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
        IDispatch* object = nullptr;
        ASSERT_EQ(
            factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object)),
            S_OK);
        // The factory is released once it has created the object; the object holds its own
        // reference.
        factory->Release();
        ITypeInfo* info = nullptr;
        // This asks for the object's first type info, with locale 0.
        ASSERT_EQ(object->GetTypeInfo(0, 0, &info), S_OK);
        TYPEATTR* attributes = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
        EXPECT_EQ(GuidText(attributes->guid), GuidText(*entry.description->iid));
        EXPECT_EQ(attributes->typekind, TKIND_DISPATCH);
        EXPECT_NE(attributes->wTypeFlags & TYPEFLAG_FDUAL, 0);
        // IUnknown's and IDispatch's seven members, then the interface's
        // (with those of the interface it derives from).
        EXPECT_EQ(attributes->cFuncs, 7 + entry.description->members.size());
        // The attribute block is released before the containing library is requested; info itself
        // stays alive until the end of the loop.
        info->ReleaseTypeAttr(attributes);
        ITypeLib* library = nullptr;
        UINT index = 0;
        ASSERT_EQ(info->GetContainingTypeLib(&library, &index), S_OK);
        BSTR name = nullptr;
        // Index -1 asks for the documentation of the library itself rather than one of its types.
        EXPECT_EQ(library->GetDocumentation(-1, &name, nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(Narrow(name), entry.library->name);
        SysFreeString(name);
        library->Release();
        info->Release();
        object->Release();
    }
}
#endif

} // namespace
