// The PKCS#11 (Cryptoki 2.x) interface as this system calls it: scalar types,
// structures, constants and the module's function list.
//
// CK_ULONG is unsigned long on every platform, and session and object
// handles are CK_ULONG. The platforms differ in the rest, and a module hands
// out its platform's layout:
// - Unix: unsigned long is as wide as a pointer on 64-bit systems and the
//   structures have their natural alignment (no packing).
// - Windows: unsigned long is 32 bits even on 64-bit Windows (so is CK_ULONG)
//   and every structure, the function list included, is packed to 1 byte.
// The function list holds the 68 entry points in the order of the 2.x
// standard, after the module's version; a module built for 2.x hands out
// exactly this layout from C_GetFunctionList. The assertions at the end pin
// both layouts.
//
// Only what the system and its test support use is declared beyond the
// function list itself: a module's other entry points are reached through it
// but never called here.
#pragma once

#include <cstddef>

namespace Kestrav::Platform::Security::Crypto::Velmora {

extern "C" {

// Scalars.
typedef unsigned char CK_BYTE;
typedef CK_BYTE CK_CHAR;
typedef CK_BYTE CK_UTF8CHAR;
// CK_BBOOL is one byte, so a boolean attribute such as CKA_PRIVATE or CKA_TOKEN carries a length
// of exactly 1. A module that reports any other length for such an attribute has not returned a
// CK_BBOOL.
typedef CK_BYTE CK_BBOOL;
// Every length, count, flag word, handle and return code below is built on this type. On 64-bit
// Windows all of them are therefore 32 bits while pointers stay 64, and structures that mix the
// two take their sizes from both widths.
typedef unsigned long CK_ULONG;
typedef long CK_LONG;
typedef CK_ULONG CK_FLAGS;
// The untyped pointer used for attribute values, mechanism parameters and reserved arguments.
// CK_VOID_PTR_PTR lets a mutex-creation callback hand the new mutex back through its argument.
typedef void* CK_VOID_PTR;
typedef CK_VOID_PTR* CK_VOID_PTR_PTR;
typedef CK_BYTE* CK_BYTE_PTR;
typedef CK_CHAR* CK_CHAR_PTR;
typedef CK_UTF8CHAR* CK_UTF8CHAR_PTR;
typedef CK_ULONG* CK_ULONG_PTR;

// A return code. CKR_OK (0) is success, and every other value is a failure or a condition such as
// CKR_BUFFER_TOO_SMALL; callers compare it against the CKR_ constants further down.
typedef CK_ULONG CK_RV;
typedef CK_ULONG CK_SLOT_ID;
typedef CK_SLOT_ID* CK_SLOT_ID_PTR;
// Session and object handles are plain numbers given out by the module and meaningful only to that
// module. CK_INVALID_HANDLE (0) never names one, so 0 can mark "no object" in results.
typedef CK_ULONG CK_SESSION_HANDLE;
typedef CK_SESSION_HANDLE* CK_SESSION_HANDLE_PTR;
typedef CK_ULONG CK_OBJECT_HANDLE;
typedef CK_OBJECT_HANDLE* CK_OBJECT_HANDLE_PTR;
// Classes, certificate types, key types, attribute types and user types all share the CK_ULONG
// representation. The compiler therefore lets a value of one kind be passed as another, and only
// the constant names keep them apart.
typedef CK_ULONG CK_OBJECT_CLASS;
typedef CK_ULONG CK_CERTIFICATE_TYPE;
typedef CK_ULONG CK_KEY_TYPE;
typedef CK_ULONG CK_ATTRIBUTE_TYPE;
typedef CK_ULONG CK_USER_TYPE;
typedef CK_ULONG CK_STATE;
typedef CK_ULONG CK_MECHANISM_TYPE;
typedef CK_MECHANISM_TYPE* CK_MECHANISM_TYPE_PTR;
typedef CK_ULONG CK_NOTIFICATION;

// Structures: natural alignment on Unix, packed to 1 byte on Windows (up to
// the end of the function list).
#if defined(_WIN32)
#pragma pack(push, 1)
#endif

// Two single bytes with no alignment need. Each CK_VERSION adds exactly 2 to the sizes asserted at
// the end, and on Unix it can leave padding before a following CK_ULONG.
typedef struct CK_VERSION {
    CK_BYTE major;
    CK_BYTE minor;
} CK_VERSION;
typedef CK_VERSION* CK_VERSION_PTR;

// Filled by C_GetInfo. On Windows, 2 version bytes and a 32-byte manufacturer put flags at offset
// 34; on Unix, flags moves up to the next multiple of CK_ULONG alignment, 40 with an 8-byte
// unsigned long.
typedef struct CK_INFO {
    CK_VERSION cryptokiVersion;
    CK_UTF8CHAR manufacturerID[32];
    CK_FLAGS flags;
    CK_UTF8CHAR libraryDescription[32];
    CK_VERSION libraryVersion;
} CK_INFO;
typedef CK_INFO* CK_INFO_PTR;

// Filled by C_GetSlotInfo. Its flags word takes CKF_TOKEN_PRESENT, CKF_REMOVABLE_DEVICE and
// CKF_HW_SLOT, and on Windows its size is 64 + 32 + 4 + 2 + 2 = 104 bytes.
typedef struct CK_SLOT_INFO {
    CK_UTF8CHAR slotDescription[64];
    CK_UTF8CHAR manufacturerID[32];
    CK_FLAGS flags;
    CK_VERSION hardwareVersion;
    CK_VERSION firmwareVersion;
} CK_SLOT_INFO;
typedef CK_SLOT_INFO* CK_SLOT_INFO_PTR;

// Filled by C_GetTokenInfo. The text fields are fixed-width byte arrays that the standard pads
// with blanks and does not zero-terminate, so they must be read by array length. The counters may
// hold CK_UNAVAILABLE_INFORMATION instead of a number.
typedef struct CK_TOKEN_INFO {
    CK_UTF8CHAR label[32];
    CK_UTF8CHAR manufacturerID[32];
    CK_UTF8CHAR model[16];
    // The text arrays before flags total 32 + 32 + 16 + 16 = 96 bytes, all single bytes.
    // serialNumber therefore starts at 80 and flags at 96 on every platform, with no padding
    // possible.
    CK_CHAR serialNumber[16];
    // Takes the token flags: CKF_LOGIN_REQUIRED, CKF_USER_PIN_INITIALIZED and
    // CKF_TOKEN_INITIALIZED.
    CK_FLAGS flags;
    CK_ULONG ulMaxSessionCount;
    CK_ULONG ulSessionCount;
    CK_ULONG ulMaxRwSessionCount;
    CK_ULONG ulRwSessionCount;
    CK_ULONG ulMaxPinLen;
    CK_ULONG ulMinPinLen;
    CK_ULONG ulTotalPublicMemory;
    CK_ULONG ulFreePublicMemory;
    CK_ULONG ulTotalPrivateMemory;
    CK_ULONG ulFreePrivateMemory;
    CK_VERSION hardwareVersion;
    CK_VERSION firmwareVersion;
    // flags and the ten counters are 11 CK_ULONGs from offset 96, and the two versions add 4.
    // utcTime thus sits at 96 + 44 + 4 = 144 on Windows and 96 + 88 + 4 = 188 on LP64 Unix; 96 is
    // already aligned, so no padding comes in.
    CK_CHAR utcTime[16];
} CK_TOKEN_INFO;
typedef CK_TOKEN_INFO* CK_TOKEN_INFO_PTR;

// Filled by C_GetSessionInfo. It is four CK_ULONGs, 16 bytes on Windows. state takes the CKS_
// values, and flags takes CKF_RW_SESSION and CKF_SERIAL_SESSION.
typedef struct CK_SESSION_INFO {
    CK_SLOT_ID slotID;
    CK_STATE state;
    CK_FLAGS flags;
    CK_ULONG ulDeviceError;
} CK_SESSION_INFO;
typedef CK_SESSION_INFO* CK_SESSION_INFO_PTR;

// One template entry. For C_GetAttributeValue, ulValueLen is in and out: with pValue null the
// module writes the value's length, with a buffer it writes the length stored, and for an
// attribute it cannot give it writes CK_UNAVAILABLE_INFORMATION. The size query and the length
// checks in the data object code rest on this.
typedef struct CK_ATTRIBUTE {
    CK_ATTRIBUTE_TYPE type;
    CK_VOID_PTR pValue;
    // Windows packing puts pValue at offset 4 and makes the entry 4 + 8 + 4 = 16 bytes on 64-bit
    // Windows. On LP64 Unix it is 8 + 8 + 8 = 24, and both agree with the sizeof assertion.
    CK_ULONG ulValueLen;
} CK_ATTRIBUTE;
typedef CK_ATTRIBUTE* CK_ATTRIBUTE_PTR;

// Date digits stored as characters, four for the year and two each for month and day, with no
// terminator.
typedef struct CK_DATE {
    CK_CHAR year[4];
    CK_CHAR month[2];
    CK_CHAR day[2];
} CK_DATE;

// A mechanism code with an optional parameter block. ulParameterLen follows one CK_ULONG and one
// pointer: offset 12 on 64-bit Windows, 16 on LP64 Unix.
typedef struct CK_MECHANISM {
    CK_MECHANISM_TYPE mechanism;
    CK_VOID_PTR pParameter;
    CK_ULONG ulParameterLen;
} CK_MECHANISM;
typedef CK_MECHANISM* CK_MECHANISM_PTR;

// Three CK_ULONGs; on Windows that is 12 bytes, as asserted.
typedef struct CK_MECHANISM_INFO {
    CK_ULONG ulMinKeySize;
    CK_ULONG ulMaxKeySize;
    CK_FLAGS flags;
} CK_MECHANISM_INFO;
typedef CK_MECHANISM_INFO* CK_MECHANISM_INFO_PTR;

// A callback a module may call for a session opened with it. pApplication passes back the value
// given to C_OpenSession.
typedef CK_RV (*CK_NOTIFY)(CK_SESSION_HANDLE hSession, CK_NOTIFICATION event,
                           CK_VOID_PTR pApplication);

// The four mutex callbacks of CK_C_INITIALIZE_ARGS. The standard requires all four to be given or
// all four to be null.
typedef CK_RV (*CK_CREATEMUTEX)(CK_VOID_PTR_PTR ppMutex);
typedef CK_RV (*CK_DESTROYMUTEX)(CK_VOID_PTR pMutex);
typedef CK_RV (*CK_LOCKMUTEX)(CK_VOID_PTR pMutex);
typedef CK_RV (*CK_UNLOCKMUTEX)(CK_VOID_PTR pMutex);

// The argument of C_Initialize; the standard requires pReserved to be null. On 64-bit Windows,
// packing puts pReserved at 4 * 8 + 4 = 36, not pointer-aligned. On LP64 Unix it is padded to 40.
typedef struct CK_C_INITIALIZE_ARGS {
    CK_CREATEMUTEX CreateMutex;
    CK_DESTROYMUTEX DestroyMutex;
    CK_LOCKMUTEX LockMutex;
    CK_UNLOCKMUTEX UnlockMutex;
    CK_FLAGS flags;
    CK_VOID_PTR pReserved;
} CK_C_INITIALIZE_ARGS;
typedef CK_C_INITIALIZE_ARGS* CK_C_INITIALIZE_ARGS_PTR;

// Declared ahead because CK_C_GetFunctionList's parameter refers to the list before its members
// are defined.
struct CK_FUNCTION_LIST;
typedef CK_FUNCTION_LIST* CK_FUNCTION_LIST_PTR;
typedef CK_FUNCTION_LIST_PTR* CK_FUNCTION_LIST_PTR_PTR;

// Entry points, as pointer types.
typedef CK_RV (*CK_C_Initialize)(CK_VOID_PTR pInitArgs);
// Ends the module's use by this process; pReserved must be null. Every handle obtained before it
// is then void.
typedef CK_RV (*CK_C_Finalize)(CK_VOID_PTR pReserved);
typedef CK_RV (*CK_C_GetInfo)(CK_INFO_PTR pInfo);
// Writes the address of the module's own function list into *ppFunctionList. Every other entry
// point here is then reached through that list.
typedef CK_RV (*CK_C_GetFunctionList)(CK_FUNCTION_LIST_PTR_PTR ppFunctionList);
// A two-call pattern: with pSlotList null the module writes the count to *pulCount; with a buffer
// that is too small it answers CKR_BUFFER_TOO_SMALL. A tokenPresent of CK_TRUE limits the list to
// slots holding a token.
typedef CK_RV (*CK_C_GetSlotList)(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList,
                                  CK_ULONG_PTR pulCount);
typedef CK_RV (*CK_C_GetSlotInfo)(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo);
typedef CK_RV (*CK_C_GetTokenInfo)(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo);
typedef CK_RV (*CK_C_GetMechanismList)(CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR pMechanismList,
                                       CK_ULONG_PTR pulCount);
typedef CK_RV (*CK_C_GetMechanismInfo)(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type,
                                       CK_MECHANISM_INFO_PTR pInfo);
typedef CK_RV (*CK_C_InitToken)(CK_SLOT_ID slotID, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen,
                                CK_UTF8CHAR_PTR pLabel);
typedef CK_RV (*CK_C_InitPIN)(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen);
typedef CK_RV (*CK_C_SetPIN)(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin, CK_ULONG ulOldLen,
                             CK_UTF8CHAR_PTR pNewPin, CK_ULONG ulNewLen);
// The standard requires CKF_SERIAL_SESSION in flags. CKF_RW_SESSION is needed to create, change or
// destroy token objects, as the data object writes do.
typedef CK_RV (*CK_C_OpenSession)(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication,
                                  CK_NOTIFY Notify, CK_SESSION_HANDLE_PTR phSession);
typedef CK_RV (*CK_C_CloseSession)(CK_SESSION_HANDLE hSession);
typedef CK_RV (*CK_C_CloseAllSessions)(CK_SLOT_ID slotID);
typedef CK_RV (*CK_C_GetSessionInfo)(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo);
typedef CK_RV (*CK_C_GetOperationState)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOperationState,
                                        CK_ULONG_PTR pulOperationStateLen);
typedef CK_RV (*CK_C_SetOperationState)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOperationState,
                                        CK_ULONG ulOperationStateLen,
                                        CK_OBJECT_HANDLE hEncryptionKey,
                                        CK_OBJECT_HANDLE hAuthenticationKey);
// userType is CKU_SO or CKU_USER. The PIN is passed as bytes with a length, not as zero-terminated
// text.
typedef CK_RV (*CK_C_Login)(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin,
                            CK_ULONG ulPinLen);
typedef CK_RV (*CK_C_Logout)(CK_SESSION_HANDLE hSession);
// Takes ulCount template entries and, on success, writes the new object's handle to *phObject.
typedef CK_RV (*CK_C_CreateObject)(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate,
                                   CK_ULONG ulCount, CK_OBJECT_HANDLE_PTR phObject);
typedef CK_RV (*CK_C_CopyObject)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                 CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                                 CK_OBJECT_HANDLE_PTR phNewObject);
typedef CK_RV (*CK_C_DestroyObject)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject);
typedef CK_RV (*CK_C_GetObjectSize)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                    CK_ULONG_PTR pulSize);
// ulCount entries are processed in one call. On a per-attribute problem, such as
// CKR_ATTRIBUTE_SENSITIVE or CKR_BUFFER_TOO_SMALL, the module still fills the other entries. The
// return value alone therefore does not say which entry failed, but each ulValueLen does.
typedef CK_RV (*CK_C_GetAttributeValue)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                        CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount);
// CKR_ATTRIBUTE_READ_ONLY from this call is the answer that sends a data object write to the
// replacement path.
typedef CK_RV (*CK_C_SetAttributeValue)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                        CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount);
// Starts a search for objects matching every entry of the template. While a search is open in a
// session, another C_FindObjectsInit there gets CKR_OPERATION_ACTIVE, which is why
// C_FindObjectsFinal must follow each search.
typedef CK_RV (*CK_C_FindObjectsInit)(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate,
                                      CK_ULONG ulCount);
// Writes at most ulMaxObjectCount handles and stores how many it wrote in *pulObjectCount. A count
// of 0 means no further match.
typedef CK_RV (*CK_C_FindObjects)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject,
                                  CK_ULONG ulMaxObjectCount, CK_ULONG_PTR pulObjectCount);
typedef CK_RV (*CK_C_FindObjectsFinal)(CK_SESSION_HANDLE hSession);
typedef CK_RV (*CK_C_EncryptInit)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                  CK_OBJECT_HANDLE hKey);
typedef CK_RV (*CK_C_Encrypt)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                              CK_BYTE_PTR pEncryptedData, CK_ULONG_PTR pulEncryptedDataLen);
typedef CK_RV (*CK_C_EncryptUpdate)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart,
                                    CK_ULONG ulPartLen, CK_BYTE_PTR pEncryptedPart,
                                    CK_ULONG_PTR pulEncryptedPartLen);
typedef CK_RV (*CK_C_EncryptFinal)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pLastEncryptedPart,
                                   CK_ULONG_PTR pulLastEncryptedPartLen);
typedef CK_RV (*CK_C_DecryptInit)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                  CK_OBJECT_HANDLE hKey);
typedef CK_RV (*CK_C_Decrypt)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedData,
                              CK_ULONG ulEncryptedDataLen, CK_BYTE_PTR pData,
                              CK_ULONG_PTR pulDataLen);
typedef CK_RV (*CK_C_DecryptUpdate)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedPart,
                                    CK_ULONG ulEncryptedPartLen, CK_BYTE_PTR pPart,
                                    CK_ULONG_PTR pulPartLen);
typedef CK_RV (*CK_C_DecryptFinal)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pLastPart,
                                   CK_ULONG_PTR pulLastPartLen);
typedef CK_RV (*CK_C_DigestInit)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism);
typedef CK_RV (*CK_C_Digest)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                             CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen);
typedef CK_RV (*CK_C_DigestUpdate)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart,
                                   CK_ULONG ulPartLen);
typedef CK_RV (*CK_C_DigestKey)(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hKey);
typedef CK_RV (*CK_C_DigestFinal)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest,
                                  CK_ULONG_PTR pulDigestLen);
typedef CK_RV (*CK_C_SignInit)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                               CK_OBJECT_HANDLE hKey);
// With pSignature null, the required length is written to *pulSignatureLen, following the same
// two-call pattern as the other output buffers.
typedef CK_RV (*CK_C_Sign)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                           CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen);
typedef CK_RV (*CK_C_SignUpdate)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen);
typedef CK_RV (*CK_C_SignFinal)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature,
                                CK_ULONG_PTR pulSignatureLen);
typedef CK_RV (*CK_C_SignRecoverInit)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                      CK_OBJECT_HANDLE hKey);
typedef CK_RV (*CK_C_SignRecover)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                                  CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen);
typedef CK_RV (*CK_C_VerifyInit)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                 CK_OBJECT_HANDLE hKey);
typedef CK_RV (*CK_C_Verify)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen,
                             CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen);
typedef CK_RV (*CK_C_VerifyUpdate)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart,
                                   CK_ULONG ulPartLen);
typedef CK_RV (*CK_C_VerifyFinal)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature,
                                  CK_ULONG ulSignatureLen);
typedef CK_RV (*CK_C_VerifyRecoverInit)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                        CK_OBJECT_HANDLE hKey);
typedef CK_RV (*CK_C_VerifyRecover)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature,
                                    CK_ULONG ulSignatureLen, CK_BYTE_PTR pData,
                                    CK_ULONG_PTR pulDataLen);
typedef CK_RV (*CK_C_DigestEncryptUpdate)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart,
                                          CK_ULONG ulPartLen, CK_BYTE_PTR pEncryptedPart,
                                          CK_ULONG_PTR pulEncryptedPartLen);
typedef CK_RV (*CK_C_DecryptDigestUpdate)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedPart,
                                          CK_ULONG ulEncryptedPartLen, CK_BYTE_PTR pPart,
                                          CK_ULONG_PTR pulPartLen);
typedef CK_RV (*CK_C_SignEncryptUpdate)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart,
                                        CK_ULONG ulPartLen, CK_BYTE_PTR pEncryptedPart,
                                        CK_ULONG_PTR pulEncryptedPartLen);
typedef CK_RV (*CK_C_DecryptVerifyUpdate)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedPart,
                                          CK_ULONG ulEncryptedPartLen, CK_BYTE_PTR pPart,
                                          CK_ULONG_PTR pulPartLen);
typedef CK_RV (*CK_C_GenerateKey)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                  CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                                  CK_OBJECT_HANDLE_PTR phKey);
typedef CK_RV (*CK_C_GenerateKeyPair)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                      CK_ATTRIBUTE_PTR pPublicKeyTemplate,
                                      CK_ULONG ulPublicKeyAttributeCount,
                                      CK_ATTRIBUTE_PTR pPrivateKeyTemplate,
                                      CK_ULONG ulPrivateKeyAttributeCount,
                                      CK_OBJECT_HANDLE_PTR phPublicKey,
                                      CK_OBJECT_HANDLE_PTR phPrivateKey);
typedef CK_RV (*CK_C_WrapKey)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                              CK_OBJECT_HANDLE hWrappingKey, CK_OBJECT_HANDLE hKey,
                              CK_BYTE_PTR pWrappedKey, CK_ULONG_PTR pulWrappedKeyLen);
typedef CK_RV (*CK_C_UnwrapKey)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                CK_OBJECT_HANDLE hUnwrappingKey, CK_BYTE_PTR pWrappedKey,
                                CK_ULONG ulWrappedKeyLen, CK_ATTRIBUTE_PTR pTemplate,
                                CK_ULONG ulAttributeCount, CK_OBJECT_HANDLE_PTR phKey);
typedef CK_RV (*CK_C_DeriveKey)(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism,
                                CK_OBJECT_HANDLE hBaseKey, CK_ATTRIBUTE_PTR pTemplate,
                                CK_ULONG ulAttributeCount, CK_OBJECT_HANDLE_PTR phKey);
typedef CK_RV (*CK_C_SeedRandom)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSeed, CK_ULONG ulSeedLen);
// Fills ulRandomLen bytes at RandomData from the token's generator.
typedef CK_RV (*CK_C_GenerateRandom)(CK_SESSION_HANDLE hSession, CK_BYTE_PTR RandomData,
                                     CK_ULONG ulRandomLen);
typedef CK_RV (*CK_C_GetFunctionStatus)(CK_SESSION_HANDLE hSession);
typedef CK_RV (*CK_C_CancelFunction)(CK_SESSION_HANDLE hSession);
// Reports the slot where an event happened through *pSlot; pReserved must be null.
typedef CK_RV (*CK_C_WaitForSlotEvent)(CK_FLAGS flags, CK_SLOT_ID_PTR pSlot, CK_VOID_PTR pReserved);

// The module's function list, in the order of the 2.x standard.
struct CK_FUNCTION_LIST {
    // The module's Cryptoki version comes first. On Unix it is padded to pointer alignment, so
    // C_Initialize sits at sizeof(void*); Windows packing puts it at offset 2.
    CK_VERSION version;
    // From here come 68 pointers in the standard's order. Moving, adding or removing one shifts
    // every later entry, so calls would land on another function. The size assertions check the
    // count, but not the order.
    CK_C_Initialize C_Initialize;
    CK_C_Finalize C_Finalize;
    CK_C_GetInfo C_GetInfo;
    CK_C_GetFunctionList C_GetFunctionList;
    CK_C_GetSlotList C_GetSlotList;
    CK_C_GetSlotInfo C_GetSlotInfo;
    CK_C_GetTokenInfo C_GetTokenInfo;
    CK_C_GetMechanismList C_GetMechanismList;
    CK_C_GetMechanismInfo C_GetMechanismInfo;
    CK_C_InitToken C_InitToken;
    CK_C_InitPIN C_InitPIN;
    CK_C_SetPIN C_SetPIN;
    CK_C_OpenSession C_OpenSession;
    CK_C_CloseSession C_CloseSession;
    CK_C_CloseAllSessions C_CloseAllSessions;
    CK_C_GetSessionInfo C_GetSessionInfo;
    CK_C_GetOperationState C_GetOperationState;
    CK_C_SetOperationState C_SetOperationState;
    CK_C_Login C_Login;
    CK_C_Logout C_Logout;
    CK_C_CreateObject C_CreateObject;
    CK_C_CopyObject C_CopyObject;
    CK_C_DestroyObject C_DestroyObject;
    CK_C_GetObjectSize C_GetObjectSize;
    CK_C_GetAttributeValue C_GetAttributeValue;
    CK_C_SetAttributeValue C_SetAttributeValue;
    CK_C_FindObjectsInit C_FindObjectsInit;
    CK_C_FindObjects C_FindObjects;
    CK_C_FindObjectsFinal C_FindObjectsFinal;
    CK_C_EncryptInit C_EncryptInit;
    CK_C_Encrypt C_Encrypt;
    CK_C_EncryptUpdate C_EncryptUpdate;
    CK_C_EncryptFinal C_EncryptFinal;
    CK_C_DecryptInit C_DecryptInit;
    CK_C_Decrypt C_Decrypt;
    CK_C_DecryptUpdate C_DecryptUpdate;
    CK_C_DecryptFinal C_DecryptFinal;
    CK_C_DigestInit C_DigestInit;
    CK_C_Digest C_Digest;
    CK_C_DigestUpdate C_DigestUpdate;
    CK_C_DigestKey C_DigestKey;
    CK_C_DigestFinal C_DigestFinal;
    CK_C_SignInit C_SignInit;
    CK_C_Sign C_Sign;
    CK_C_SignUpdate C_SignUpdate;
    CK_C_SignFinal C_SignFinal;
    CK_C_SignRecoverInit C_SignRecoverInit;
    CK_C_SignRecover C_SignRecover;
    CK_C_VerifyInit C_VerifyInit;
    CK_C_Verify C_Verify;
    CK_C_VerifyUpdate C_VerifyUpdate;
    CK_C_VerifyFinal C_VerifyFinal;
    CK_C_VerifyRecoverInit C_VerifyRecoverInit;
    CK_C_VerifyRecover C_VerifyRecover;
    CK_C_DigestEncryptUpdate C_DigestEncryptUpdate;
    CK_C_DecryptDigestUpdate C_DecryptDigestUpdate;
    CK_C_SignEncryptUpdate C_SignEncryptUpdate;
    CK_C_DecryptVerifyUpdate C_DecryptVerifyUpdate;
    CK_C_GenerateKey C_GenerateKey;
    CK_C_GenerateKeyPair C_GenerateKeyPair;
    CK_C_WrapKey C_WrapKey;
    CK_C_UnwrapKey C_UnwrapKey;
    CK_C_DeriveKey C_DeriveKey;
    CK_C_SeedRandom C_SeedRandom;
    CK_C_GenerateRandom C_GenerateRandom;
    CK_C_GetFunctionStatus C_GetFunctionStatus;
    CK_C_CancelFunction C_CancelFunction;
    // The last entry. The list ends 2 + 68 pointers from its start on Windows and 69 pointers on
    // Unix.
    CK_C_WaitForSlotEvent C_WaitForSlotEvent;
};

#if defined(_WIN32)
#pragma pack(pop)
#endif

} // extern "C"

// Boolean values.
inline constexpr CK_BBOOL CK_FALSE = 0;
// A nonzero byte read back from a module counts as true, which is why the replacement code tests
// against CK_FALSE rather than CK_TRUE.
inline constexpr CK_BBOOL CK_TRUE = 1;

// Handles: 0 never names a session or an object.
inline constexpr CK_ULONG CK_INVALID_HANDLE = 0;
// All bits set: 0xFFFFFFFF with a 32-bit CK_ULONG and sixteen F digits on LP64. As a length it is
// never a real size, and it lies far above kMaxCardValueLength, so a read announcing it is
// refused.
inline constexpr CK_ULONG CK_UNAVAILABLE_INFORMATION = ~CK_ULONG{0};

// Return values.
inline constexpr CK_RV CKR_OK = 0x000;
inline constexpr CK_RV CKR_CANCEL = 0x001;
inline constexpr CK_RV CKR_HOST_MEMORY = 0x002;
inline constexpr CK_RV CKR_SLOT_ID_INVALID = 0x003;
inline constexpr CK_RV CKR_GENERAL_ERROR = 0x005;
inline constexpr CK_RV CKR_FUNCTION_FAILED = 0x006;
inline constexpr CK_RV CKR_ARGUMENTS_BAD = 0x007;
// A module may give this for a CKA_VALUE it will not rewrite; WriteDataObject then replaces the
// object instead.
inline constexpr CK_RV CKR_ATTRIBUTE_READ_ONLY = 0x010;
inline constexpr CK_RV CKR_ATTRIBUTE_SENSITIVE = 0x011;
inline constexpr CK_RV CKR_ATTRIBUTE_TYPE_INVALID = 0x012;
inline constexpr CK_RV CKR_ATTRIBUTE_VALUE_INVALID = 0x013;
inline constexpr CK_RV CKR_ACTION_PROHIBITED = 0x01B;
inline constexpr CK_RV CKR_DATA_INVALID = 0x020;
inline constexpr CK_RV CKR_DEVICE_ERROR = 0x030;
inline constexpr CK_RV CKR_DEVICE_MEMORY = 0x031;
inline constexpr CK_RV CKR_DEVICE_REMOVED = 0x032;
inline constexpr CK_RV CKR_FUNCTION_NOT_SUPPORTED = 0x054;
inline constexpr CK_RV CKR_OBJECT_HANDLE_INVALID = 0x082;
// Given by C_FindObjectsInit when a search is still open in the session.
inline constexpr CK_RV CKR_OPERATION_ACTIVE = 0x090;
inline constexpr CK_RV CKR_OPERATION_NOT_INITIALIZED = 0x091;
inline constexpr CK_RV CKR_PIN_INCORRECT = 0x0A0;
inline constexpr CK_RV CKR_PIN_INVALID = 0x0A1;
inline constexpr CK_RV CKR_PIN_LEN_RANGE = 0x0A2;
// The PIN is blocked, and further C_Login attempts with it fail until it is unblocked.
inline constexpr CK_RV CKR_PIN_LOCKED = 0x0A4;
inline constexpr CK_RV CKR_SESSION_CLOSED = 0x0B0;
inline constexpr CK_RV CKR_SESSION_HANDLE_INVALID = 0x0B3;
inline constexpr CK_RV CKR_SESSION_READ_ONLY = 0x0B5;
inline constexpr CK_RV CKR_TEMPLATE_INCOMPLETE = 0x0D0;
inline constexpr CK_RV CKR_TEMPLATE_INCONSISTENT = 0x0D1;
inline constexpr CK_RV CKR_TOKEN_NOT_PRESENT = 0x0E0;
inline constexpr CK_RV CKR_TOKEN_NOT_RECOGNIZED = 0x0E1;
// The token refuses every write, so creating or destroying objects fails regardless of the
// session.
inline constexpr CK_RV CKR_TOKEN_WRITE_PROTECTED = 0x0E2;
inline constexpr CK_RV CKR_USER_ALREADY_LOGGED_IN = 0x100;
inline constexpr CK_RV CKR_USER_NOT_LOGGED_IN = 0x101;
inline constexpr CK_RV CKR_USER_PIN_NOT_INITIALIZED = 0x102;
inline constexpr CK_RV CKR_USER_TYPE_INVALID = 0x103;
// The output length argument still receives the size needed, so the caller can allocate and call
// again.
inline constexpr CK_RV CKR_BUFFER_TOO_SMALL = 0x150;
inline constexpr CK_RV CKR_CRYPTOKI_NOT_INITIALIZED = 0x190;
// C_Initialize was already called in this process without a C_Finalize since.
inline constexpr CK_RV CKR_CRYPTOKI_ALREADY_INITIALIZED = 0x191;

// Object classes and certificate types.
inline constexpr CK_OBJECT_CLASS CKO_DATA = 0x0;
// CKO_DATA and CKC_X_509 are both 0, but one is a value of CKA_CLASS and the other a value of
// CKA_CERTIFICATE_TYPE, so they are never compared with each other.
inline constexpr CK_OBJECT_CLASS CKO_CERTIFICATE = 0x1;
inline constexpr CK_OBJECT_CLASS CKO_PUBLIC_KEY = 0x2;
inline constexpr CK_OBJECT_CLASS CKO_PRIVATE_KEY = 0x3;
inline constexpr CK_OBJECT_CLASS CKO_SECRET_KEY = 0x4;
inline constexpr CK_CERTIFICATE_TYPE CKC_X_509 = 0x0;

// Attribute types.
inline constexpr CK_ATTRIBUTE_TYPE CKA_CLASS = 0x000;
// CKA_TOKEN true makes an object persist on the card instead of ending with its session.
// CKA_PRIVATE true hides it from sessions not logged in as the user, which is why a replacement
// copies the old object's CKA_PRIVATE.
inline constexpr CK_ATTRIBUTE_TYPE CKA_TOKEN = 0x001;
inline constexpr CK_ATTRIBUTE_TYPE CKA_PRIVATE = 0x002;
inline constexpr CK_ATTRIBUTE_TYPE CKA_LABEL = 0x003;
inline constexpr CK_ATTRIBUTE_TYPE CKA_APPLICATION = 0x010;
inline constexpr CK_ATTRIBUTE_TYPE CKA_VALUE = 0x011;
inline constexpr CK_ATTRIBUTE_TYPE CKA_OBJECT_ID = 0x012;
inline constexpr CK_ATTRIBUTE_TYPE CKA_CERTIFICATE_TYPE = 0x080;
inline constexpr CK_ATTRIBUTE_TYPE CKA_ISSUER = 0x081;
inline constexpr CK_ATTRIBUTE_TYPE CKA_SERIAL_NUMBER = 0x082;
inline constexpr CK_ATTRIBUTE_TYPE CKA_SUBJECT = 0x101;
inline constexpr CK_ATTRIBUTE_TYPE CKA_ID = 0x102;
// CK_FALSE here makes the module refuse C_SetAttributeValue on the object's attributes.
inline constexpr CK_ATTRIBUTE_TYPE CKA_MODIFIABLE = 0x170;

// Slot, token and session flags.
inline constexpr CK_FLAGS CKF_TOKEN_PRESENT = 0x001;
// Flag values repeat across flag words. 0x002 is CKF_REMOVABLE_DEVICE for slots, CKF_RW_SESSION
// for sessions and CKF_OS_LOCKING_OK for initialize arguments. 0x004 is CKF_HW_SLOT,
// CKF_LOGIN_REQUIRED and CKF_SERIAL_SESSION. Test each bit only against the word its constant
// belongs to.
inline constexpr CK_FLAGS CKF_REMOVABLE_DEVICE = 0x002;
inline constexpr CK_FLAGS CKF_HW_SLOT = 0x004;
inline constexpr CK_FLAGS CKF_LOGIN_REQUIRED = 0x004;
inline constexpr CK_FLAGS CKF_USER_PIN_INITIALIZED = 0x008;
inline constexpr CK_FLAGS CKF_TOKEN_INITIALIZED = 0x400;
inline constexpr CK_FLAGS CKF_RW_SESSION = 0x002;
inline constexpr CK_FLAGS CKF_SERIAL_SESSION = 0x004;
inline constexpr CK_FLAGS CKF_OS_LOCKING_OK = 0x002;

// User types and session states.
inline constexpr CK_USER_TYPE CKU_SO = 0;
// Passed as userType to C_Login; CKU_SO unlocks administration functions, CKU_USER the user's
// private objects.
inline constexpr CK_USER_TYPE CKU_USER = 1;
// The value of CK_SESSION_INFO.state: whether the session is read-only or read/write, and who is
// logged in on it.
inline constexpr CK_STATE CKS_RO_PUBLIC_SESSION = 0;
inline constexpr CK_STATE CKS_RO_USER_FUNCTIONS = 1;
inline constexpr CK_STATE CKS_RW_PUBLIC_SESSION = 2;
inline constexpr CK_STATE CKS_RW_USER_FUNCTIONS = 3;
inline constexpr CK_STATE CKS_RW_SO_FUNCTIONS = 4;

// The layout a 2.x module hands out on this platform.
static_assert(offsetof(CK_TOKEN_INFO, serialNumber) == 80);
// flags at 96 is the same on both platforms, because every field before it is a byte array.
static_assert(offsetof(CK_TOKEN_INFO, flags) == 96);
// Holds on Windows, where packing removes padding, and on Unix, where CK_ULONG and pointers are
// the same width; on 64-bit Windows it gives 4 + 8 + 4 = 16.
static_assert(sizeof(CK_ATTRIBUTE) == 2 * sizeof(CK_ULONG) + sizeof(void*));
static_assert(offsetof(CK_ATTRIBUTE, pValue) == sizeof(CK_ULONG));
static_assert(offsetof(CK_MECHANISM, ulParameterLen) == sizeof(CK_ULONG) + sizeof(void*));
#if defined(_WIN32)
// 32-bit CK_ULONG, no padding anywhere.
static_assert(sizeof(CK_ULONG) == 4);
// 2 + 32 + 4 + 32 + 2 = 72 bytes with no padding, flags at 34.
static_assert(sizeof(CK_INFO) == 2 + 32 + 4 + 32 + 2);
static_assert(offsetof(CK_INFO, flags) == 34);
static_assert(sizeof(CK_SLOT_INFO) == 64 + 32 + 4 + 2 + 2);
// 96 + 44 + 4 + 16 = 160 bytes.
static_assert(sizeof(CK_TOKEN_INFO) == 96 + 11 * 4 + 2 + 2 + 16);
static_assert(offsetof(CK_TOKEN_INFO, utcTime) == 144);
static_assert(sizeof(CK_SESSION_INFO) == 16);
static_assert(sizeof(CK_MECHANISM_INFO) == 12);
// On 64-bit Windows, 32 + 4 + 8 = 44 bytes; on 32-bit Windows, 16 + 4 + 4 = 24.
static_assert(sizeof(CK_C_INITIALIZE_ARGS) == 4 * sizeof(void*) + 4 + sizeof(void*));
static_assert(offsetof(CK_C_INITIALIZE_ARGS, pReserved) == 4 * sizeof(void*) + 4);
static_assert(offsetof(CK_FUNCTION_LIST, C_Initialize) == sizeof(CK_VERSION));
// On 64-bit Windows, 2 + 68 * 8 = 546 bytes.
static_assert(sizeof(CK_FUNCTION_LIST) == sizeof(CK_VERSION) + 68 * sizeof(void*));
#else
// CK_ULONG as wide as unsigned long, natural alignment (LP64 and ILP32).
static_assert(sizeof(CK_ULONG) == sizeof(unsigned long));
// 34 is not a multiple of the alignment, so the formula yields the next multiple: with an 8-byte
// CK_ULONG, 34 + (8 - 2) = 40; with a 4-byte one, 34 + (4 - 2) = 36.
static_assert(offsetof(CK_INFO, flags) == 34 + (alignof(CK_ULONG) - 34 % alignof(CK_ULONG)));
// On LP64, 96 + 88 + 4 = 188; on ILP32, 96 + 44 + 4 = 144.
static_assert(offsetof(CK_TOKEN_INFO, utcTime) == 96 + 11 * sizeof(CK_ULONG) + 4);
static_assert(sizeof(CK_SESSION_INFO) == 4 * sizeof(CK_ULONG));
static_assert(offsetof(CK_C_INITIALIZE_ARGS, pReserved) % alignof(void*) == 0);
static_assert(offsetof(CK_FUNCTION_LIST, C_Initialize) == sizeof(void*));
// The version's 2 bytes are padded to one pointer width, so on LP64 the list is 69 * 8 = 552
// bytes.
static_assert(sizeof(CK_FUNCTION_LIST) == 69 * sizeof(void*));
#endif

} // namespace Kestrav::Platform::Security::Crypto::Velmora
