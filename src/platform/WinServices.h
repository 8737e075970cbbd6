// The Windows services the setup program calls, in five sections: the file system, the LZ expansion
// library, the registry, program start with DDE, and the window.
//
// Every operation but a few of the file system's is named after the Windows call that stands behind it and
// promises what that call promises. The program logic sees only these interfaces, handed over together as
// a TServices: the Windows build forwards each call to the real system, the POSIX build gives the same
// semantics over the host with one part for each section, and a test hands the program a fake or a
// fault-injecting wrapper of the sections it stands in for.
//
// Texts are single-byte code page 1252 held in std::string. Results are Windows results: error codes
// (0 is success), negative handles, booleans; never errno, never exceptions.
//
// The constants carry names of their own (not the names of <windows.h>, whose macros would clash in the
// Windows implementation, which checks that each equals the system's value).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;

// Opaque handles. On Windows each is the system's handle value; on POSIX a value of the layer's own.
using HWND = std::uintptr_t;
using HKEY = std::uintptr_t;
using HSZ = std::uintptr_t;
using HCONV = std::uintptr_t;
using HDDEDATA = std::uintptr_t;
using FileHandle = std::intptr_t;

inline constexpr FileHandle InvalidFile = -1;

// A SHA-256 digest, its 32 bytes in the order the algorithm writes them.
using TSha256 = std::array<BYTE, 32>;

// Windows error codes.
inline constexpr DWORD ErrSuccess = 0;
inline constexpr LONG RegSuccess = 0;  // ErrSuccess as the registry calls return it, a LONG
inline constexpr DWORD ErrFileNotFound = 2;
inline constexpr DWORD ErrPathNotFound = 3;
inline constexpr DWORD ErrTooManyOpenFiles = 4;
inline constexpr DWORD ErrAccessDenied = 5;
inline constexpr DWORD ErrInvalidHandle = 6;
inline constexpr DWORD ErrNotEnoughMemory = 8;
inline constexpr DWORD ErrBadFormat = 11;  // the file is not a program
inline constexpr DWORD ErrNotSameDevice = 17;
inline constexpr DWORD ErrNoMoreFiles = 18;
inline constexpr DWORD ErrWriteFault = 29;
inline constexpr DWORD ErrReadFault = 30;
inline constexpr DWORD ErrSharingViolation = 32;
inline constexpr DWORD ErrGenFailure = 31;
inline constexpr DWORD ErrHandleDiskFull = 39;
inline constexpr DWORD ErrBadNetPath = 53;  // a path of the form \\server\share
inline constexpr DWORD ErrBadDevType = 66;
inline constexpr DWORD ErrFileExists = 80;
inline constexpr DWORD ErrInvalidParameter = 87;
inline constexpr DWORD ErrDiskFull = 112;
inline constexpr DWORD ErrInvalidName = 123;
inline constexpr DWORD ErrDirNotEmpty = 145;
inline constexpr DWORD ErrAlreadyExists = 183;
inline constexpr DWORD ErrFilenameTooLong = 206;
inline constexpr DWORD ErrMoreData = 234;
inline constexpr DWORD ErrNoMoreItems = 259;
inline constexpr DWORD ErrFileTooLarge = 223;
inline constexpr DWORD ErrDirectory = 267;
inline constexpr DWORD ErrNoAccess = 998;  // a null data pointer with a size
inline constexpr DWORD ErrRegistryCorrupt = 1015;
inline constexpr DWORD ErrKeyDeleted = 1018;  // the open key is gone
inline constexpr DWORD ErrIoDevice = 1117;
inline constexpr DWORD ErrCantResolveFilename = 1921;
inline constexpr DWORD ErrBadPathname = 161;
inline constexpr DWORD ErrCantOpenAnonymous = 1347;
inline constexpr DWORD ErrBadKey = 1010;  // ERROR_BADKEY: a key name or value the store cannot hold

// The longest full paths the calls take, in characters without the terminating zero: MAX_PATH (260, the
// zero counted) for a file; 248 with the zero for a folder being made, so that an 8.3 name fits below it;
// MAX_PATH - 2 for the current folder, which always gets its backslash.
inline constexpr DWORD MaxPath = 260;
inline constexpr DWORD MaxFilePath = MaxPath - 1;
inline constexpr DWORD MaxDirectoryPath = 248 - 1;
inline constexpr DWORD MaxCurrentDirectoryPath = MaxPath - 2;

// File attributes as the directory search and its mask use them.
inline constexpr DWORD faReadOnly = 0x01;
inline constexpr DWORD faHidden = 0x02;
inline constexpr DWORD faSysFile = 0x04;
inline constexpr DWORD faVolumeID = 0x08;
inline constexpr DWORD faDirectory = 0x10;
inline constexpr DWORD faArchive = 0x20;

// The run time's filter of a directory search: an entry counts unless it carries a special attribute
// (hidden, system, volume label, directory) that the mask does not ask for.
constexpr bool SearchIncludes(DWORD attributes, DWORD attrMask) {
  return (attributes & ~attrMask & (faHidden | faSysFile | faVolumeID | faDirectory)) == 0;
}

// LZ expansion library: open styles and the negative results.
inline constexpr WORD OfRead = 0x0000;
inline constexpr WORD OfCreate = 0x1000;
inline constexpr int LzErrorBadInHandle = -1;
inline constexpr int LzErrorBadOutHandle = -2;
inline constexpr int LzErrorRead = -3;   // damaged or unreadable input
inline constexpr int LzErrorWrite = -4;  // the destination could not be written
inline constexpr int LzErrorGlobAlloc = -5;
inline constexpr int LzErrorBadValue = -7;
inline constexpr int LzErrorUnknownAlg = -8;

// Registry.
inline constexpr HKEY HKeyClassesRoot = 0x80000000u;
inline constexpr HKEY HKeyCurrentUser = 0x80000001u;
inline constexpr HKEY HKeyLocalMachine = 0x80000002u;
inline constexpr DWORD RegNone = 0;
inline constexpr DWORD RegSz = 1;
inline constexpr DWORD RegExpandSz = 2;
inline constexpr DWORD RegBinary = 3;
inline constexpr DWORD RegDword = 4;
inline constexpr DWORD RegMultiSz = 7;
inline constexpr DWORD RegOptionNonVolatile = 0;
inline constexpr DWORD KeyQueryValue = 0x0001;
inline constexpr DWORD KeySetValue = 0x0002;
inline constexpr DWORD KeyCreateSubKey = 0x0004;
inline constexpr DWORD KeyRead = 0x20019;
inline constexpr DWORD KeyAllAccess = 0xF003F;
inline constexpr DWORD RegCreatedNewKey = 1;
inline constexpr DWORD RegOpenedExistingKey = 2;

// Window services.
inline constexpr UINT MbOk = 0x00;
inline constexpr UINT MbOkCancel = 0x01;
inline constexpr UINT MbYesNoCancel = 0x03;
inline constexpr UINT MbYesNo = 0x04;
inline constexpr UINT MbTypeMask = 0x0F;
inline constexpr UINT MbIconError = 0x10;  // the same value as the stop icon
inline constexpr UINT MbIconStop = 0x10;
inline constexpr UINT MbIconQuestion = 0x20;
inline constexpr UINT MbIconWarning = 0x30;
inline constexpr UINT MbIconInformation = 0x40;
inline constexpr UINT MbIconMask = 0xF0;
inline constexpr int IdOk = 1;
inline constexpr int IdCancel = 2;
inline constexpr int IdYes = 6;
inline constexpr int IdNo = 7;
inline constexpr UINT HelpContext = 1;
inline constexpr UINT SwShowMinNoActive = 7;

// DDE management library.
inline constexpr int CpWinAnsi = 1004;
inline constexpr UINT CfText = 1;
inline constexpr UINT XtypExecute = 0x4050;
inline constexpr DWORD TimeoutAsync = 0xFFFFFFFFu;
inline constexpr DWORD QidSync = 0xFFFFFFFFu;
inline constexpr DWORD DataIsHandle = 0xFFFFFFFFu;  // the data length that marks a data handle
inline constexpr UINT DmlErrNoError = 0;
inline constexpr UINT HDataAppOwned = 0x0001;

// One found entry of the directory search.
struct TSearchRec {
  std::uintptr_t Handle = 0;  // the service's own search handle; 0 when nothing is open
  DWORD Attr = 0;
  std::string Name;
};

// --- File system. A relative name resolves against the process's current directory.
class TFileServices {
 public:
  virtual ~TFileServices() = default;

  // GetModuleFileNameA: the full path of the running program file, in the Windows namespace.
  virtual std::string GetModuleFileNameA() = 0;
  // FindFirstFileA with the run time's attribute filter: 0 when an entry of exactly that name exists whose
  // attributes include none of hidden, system and volume label beyond those the mask asks for (with
  // faDirectory: directories and plain files alike); otherwise the system error code. On 0 the search is
  // open in `rec` and FindClose releases it.
  virtual DWORD FindFirst(const std::string& path, DWORD attrMask, TSearchRec& rec) = 0;
  // FindClose: releases the search; harmless on a search that found nothing.
  virtual void FindClose(TSearchRec& rec) = 0;
  // CreateDirectoryA: one level only; 0 or the system error code (a missing parent is an error).
  virtual DWORD CreateDirectoryA(const std::string& path) = 0;
  // SetCurrentDirectoryA: 0 or the system error code.
  virtual DWORD SetCurrentDirectoryA(const std::string& path) = 0;
  // True when an entry of that name exists and is not a directory, whatever its other attributes.
  virtual bool FileExists(const std::string& name) = 0;
  // DeleteFileA: true when the file is gone; false when the system refuses (read-only, a directory, held).
  virtual bool DeleteFileA(const std::string& name) = 0;
  // MoveFileA: never replaces an existing entry of the new name; may move into another directory. The new
  // name is on the disk when it returns (written through).
  virtual bool MoveFileA(const std::string& from, const std::string& to) = 0;
  // CreateFileA with CREATE_ALWAYS, read and write access, others may read: a new empty file or the existing
  // one emptied. Returns the handle, or InvalidFile with the system error code in `error`.
  virtual FileHandle CreateFileA(const std::string& name, DWORD& error) = 0;
  // The lock file of a run: CreateFileA with OPEN_ALWAYS, read and write access, no sharing, hidden,
  // deleted on close. One holder at a time on the whole machine, whichever process it is; while it is held
  // (until CloseHandle, or the end of the holder's process) every other open fails with
  // ErrSharingViolation. InvalidFile with the error else.
  virtual FileHandle OpenLockFile(const std::string& name, DWORD& error) = 0;
  // CloseHandle of a file from CreateFileA or OpenLockFile: 0 or the system error code.
  virtual DWORD CloseHandle(FileHandle file) = 0;
  // The digest of a file: the SHA-256 and the length of its bytes as they lie on the disk, read from its
  // start to its end (others may read it meanwhile): 0 with `digest` and `length` set, or the system error
  // code (ErrFileNotFound for no such file, ErrReadFault where the bytes cannot be read).
  virtual DWORD FileSha256(const std::string& name, TSha256& digest, std::uint64_t& length) = 0;
};

// --- LZ expansion library.
class TLzServices {
 public:
  virtual ~TLzServices() = default;

  // LZOpenFileA with OfRead (a full path) or OfCreate (create or empty): a handle >= 0, or a negative
  // LzError* result. A readable regular file without the packed-file signature opens too and copies as it is.
  virtual int LZOpenFileA(const std::string& name, WORD style) = 0;
  // LZCopy: the expanded content of `source` written to `dest`; the number of bytes written or a negative
  // LzError* result (LzErrorRead for damaged or unreadable input, also when the packed file's header
  // promised another length; LzErrorWrite when the destination could not be written). It returns once the
  // written content is on the disk (flushed), so that a power cut never leaves a partial installed file.
  virtual LONG LZCopy(int source, int dest) = 0;
  // LZClose: every handle LZOpenFileA gave is closed exactly once.
  virtual void LZClose(int handle) = 0;
};

// --- Registry. Results are Windows error codes (RegSuccess, 0, on success). Key and value names ignore
// case; HKeyClassesRoot is HKEY_LOCAL_MACHINE\Software\Classes.
class TRegistryServices {
 public:
  virtual ~TRegistryServices() = default;

  // RegCreateKeyExA: the key `subKey` (one level or several, the missing ones made) below `parent`, opened
  // whether new or already there: 0 with `result` set and `disposition`, when given, RegCreatedNewKey or
  // RegOpenedExistingKey; otherwise the system error code. RegCloseKey releases it.
  virtual LONG RegCreateKeyExA(HKEY parent, const std::string& subKey, DWORD options, DWORD access, HKEY& result,
                               DWORD* disposition) = 0;
  // RegSetValueExA: the value `valueName` ("" the key's default value) set to the `size` bytes at `data`,
  // kept exactly with its type `type`; 0 or the system error code.
  virtual LONG RegSetValueExA(HKEY key, const std::string& valueName, DWORD type, const BYTE* data, DWORD size) = 0;
  // RegOpenKeyExA: an existing key below `parent` opened: 0 with `result` set; ErrFileNotFound when there
  // is no such key, or another system error code. RegCloseKey releases it.
  virtual LONG RegOpenKeyExA(HKEY parent, const std::string& subKey, DWORD options, DWORD access, HKEY& result) = 0;
  // RegQueryValueExA: the value's type in `type` and its bytes in `data`; 0, ErrFileNotFound for a value
  // the key does not hold, or another system error code. `size` holds the buffer's capacity on entry and
  // the data's byte count on return; data larger than the capacity gives ErrMoreData with the needed
  // size. A null `data` asks for type and size only.
  virtual LONG RegQueryValueExA(HKEY key, const std::string& valueName, DWORD* type, BYTE* data, DWORD* size) = 0;
  // RegCloseKey: releases a key that RegCreateKeyExA or RegOpenKeyExA opened; 0 or the system error code.
  virtual LONG RegCloseKey(HKEY key) = 0;
};

// --- Program start, the help viewer and the DDE management library (client side only): the programs the
// setup program starts and the one it talks to.
class TDdeServices {
 public:
  virtual ~TDdeServices() = default;

  // WinExec: starts the program of the command line; above 31 when it was started.
  virtual UINT WinExec(const std::string& commandLine, UINT show) = 0;
  // WinHelpA: asks the help viewer for `file` at `data` (a context number with HelpContext); false on failure.
  virtual bool WinHelpA(HWND owner, const std::string& file, UINT command, std::uintptr_t data) = 0;
  // DdeInitializeA for a client instance with the library's own callback and no flags: DmlErrNoError or
  // an error, `instance` set on success; each call gives an instance of its own.
  virtual UINT DdeInitializeA(DWORD& instance) = 0;
  // DdeUninitialize: ends the instance, with the string handles, data handles and conversations it still
  // holds; false when it is no open instance.
  virtual bool DdeUninitialize(DWORD instance) = 0;
  // DdeCreateStringHandleA: a string handle of the instance for `text` in that code page (CpWinAnsi); 0
  // when none is made.
  virtual HSZ DdeCreateStringHandleA(DWORD instance, const std::string& text, int codePage) = 0;
  // DdeFreeStringHandle: releases a string handle of the instance; false when it is none.
  virtual bool DdeFreeStringHandle(DWORD instance, HSZ handle) = 0;
  // DdeConnect with a conversation context of that code page, the other fields zero: a conversation with the
  // server of `service` (its name in any case) on `topic` (0 for any); 0 when nobody serves it. DdeDisconnect
  // ends it.
  virtual HCONV DdeConnect(DWORD instance, HSZ service, HSZ topic, int codePage) = 0;
  // DdeQueryConvInfo: the data format the conversation reports (0 when it reports none); false on failure
  // (no such conversation).
  virtual bool DdeQueryConvInfo(HCONV conversation, DWORD transaction, UINT& format) = 0;
  // DdeCreateDataHandle: a data handle of the instance holding a copy of the `size` bytes at `data`, in
  // `format`; 0 when none is made. A transaction given it takes it over, unless `flags` holds HDataAppOwned.
  virtual HDDEDATA DdeCreateDataHandle(DWORD instance, const BYTE* data, DWORD size, DWORD offset, HSZ item,
                                       UINT format, UINT flags) = 0;
  // DdeClientTransaction of an XtypExecute with the data handle (`size` DataIsHandle) or the `size` bytes at
  // `data`: the server receives the bytes exactly (a terminating zero too), even when the conversation is
  // ended right after the hand-over. With TimeoutAsync: non-zero when the request was handed over;
  // `transactionId` receives its id. 0 on failure.
  virtual HDDEDATA DdeClientTransaction(HDDEDATA data, DWORD size, HCONV conversation, HSZ item, UINT format, UINT type,
                                        DWORD timeout, DWORD* transactionId) = 0;
  // DdeDisconnect: ends the conversation; false when it is none.
  virtual bool DdeDisconnect(HCONV conversation) = 0;
};

// --- Window services; on POSIX the toolkit backend gives them.
class TWindowServices {
 public:
  virtual ~TWindowServices() = default;

  // MessageBoxA: a modal box owned by `owner`; returns when the user dismisses it, with the Id* of the
  // button chosen.
  virtual int MessageBoxA(HWND owner, const std::string& text, const std::string& caption, UINT type) = 0;
  // UpdateWindow: the window's pending repaint is done before the call returns.
  virtual bool UpdateWindow(HWND window) = 0;
};

// The sections the program runs on, as one value: each a reference to a part that outlives the program's
// use of it. One object may stand behind several (the Windows services stand behind all five).
struct TServices {
  TFileServices& Files;
  TLzServices& Lz;
  TRegistryServices& Registry;
  TDdeServices& Dde;
  TWindowServices& Window;
};

}  // namespace platform
