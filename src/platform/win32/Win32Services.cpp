#include <windows.h>
#include <ddeml.h>
#include <lzexpand.h>

#include "platform/win32/Win32Services.h"

#include <type_traits>
#include <vector>

#include "lz/Lz.h"
#include "platform/Sha256.h"
#include "platform/win32/Text.h"

// The <windows.h> macros below name the system's types, so they are expanded outside our namespace,
// where HKEY and HDDEDATA are the platform's own.
namespace {

::HKEY SystemClassesRoot() { return HKEY_CLASSES_ROOT; }
::HKEY SystemCurrentUser() { return HKEY_CURRENT_USER; }
::HKEY SystemLocalMachine() { return HKEY_LOCAL_MACHINE; }

HDDEDATA CALLBACK IgnoreDdeEvent(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }

}  // namespace

namespace platform::win32 {

// Our constants carry their own names; each must be the number the system uses.
static_assert(ErrSuccess == ERROR_SUCCESS);
static_assert(RegSuccess == ERROR_SUCCESS);
static_assert(ErrFileNotFound == ERROR_FILE_NOT_FOUND);
static_assert(ErrPathNotFound == ERROR_PATH_NOT_FOUND);
static_assert(ErrTooManyOpenFiles == ERROR_TOO_MANY_OPEN_FILES);
static_assert(ErrAccessDenied == ERROR_ACCESS_DENIED);
static_assert(ErrInvalidHandle == ERROR_INVALID_HANDLE);
static_assert(ErrNotEnoughMemory == ERROR_NOT_ENOUGH_MEMORY);
static_assert(ErrBadFormat == ERROR_BAD_FORMAT);
static_assert(ErrNotSameDevice == ERROR_NOT_SAME_DEVICE);
static_assert(ErrNoMoreFiles == ERROR_NO_MORE_FILES);
static_assert(ErrWriteFault == ERROR_WRITE_FAULT);
static_assert(ErrReadFault == ERROR_READ_FAULT);
static_assert(ErrSharingViolation == ERROR_SHARING_VIOLATION);
static_assert(ErrGenFailure == ERROR_GEN_FAILURE);
static_assert(ErrHandleDiskFull == ERROR_HANDLE_DISK_FULL);
static_assert(ErrBadNetPath == ERROR_BAD_NETPATH);
static_assert(ErrBadDevType == ERROR_BAD_DEV_TYPE);
static_assert(ErrFileExists == ERROR_FILE_EXISTS);
static_assert(ErrInvalidParameter == ERROR_INVALID_PARAMETER);
static_assert(ErrDiskFull == ERROR_DISK_FULL);
static_assert(ErrInvalidName == ERROR_INVALID_NAME);
static_assert(ErrDirNotEmpty == ERROR_DIR_NOT_EMPTY);
static_assert(ErrAlreadyExists == ERROR_ALREADY_EXISTS);
static_assert(ErrFilenameTooLong == ERROR_FILENAME_EXCED_RANGE);
static_assert(ErrMoreData == ERROR_MORE_DATA);
static_assert(ErrNoMoreItems == ERROR_NO_MORE_ITEMS);
static_assert(ErrFileTooLarge == ERROR_FILE_TOO_LARGE);
static_assert(ErrDirectory == ERROR_DIRECTORY);
static_assert(ErrNoAccess == ERROR_NOACCESS);
static_assert(ErrRegistryCorrupt == ERROR_REGISTRY_CORRUPT);
static_assert(ErrKeyDeleted == ERROR_KEY_DELETED);
static_assert(ErrIoDevice == ERROR_IO_DEVICE);
static_assert(ErrCantResolveFilename == ERROR_CANT_RESOLVE_FILENAME);
static_assert(ErrBadPathname == ERROR_BAD_PATHNAME);
static_assert(ErrCantOpenAnonymous == ERROR_CANT_OPEN_ANONYMOUS);
static_assert(ErrBadKey == ERROR_BADKEY);

static_assert(faReadOnly == FILE_ATTRIBUTE_READONLY);
static_assert(faHidden == FILE_ATTRIBUTE_HIDDEN);
static_assert(faSysFile == FILE_ATTRIBUTE_SYSTEM);
static_assert(faDirectory == FILE_ATTRIBUTE_DIRECTORY);
static_assert(faArchive == FILE_ATTRIBUTE_ARCHIVE);
// faVolumeID (8) is the old volume-label bit, which has no name in <windows.h>; the filter keeps it so that
// an entry carrying it is excluded as the run time excludes it.

static_assert(OfRead == OF_READ);
static_assert(OfCreate == OF_CREATE);
static_assert(LzErrorBadInHandle == LZERROR_BADINHANDLE);
static_assert(LzErrorBadOutHandle == LZERROR_BADOUTHANDLE);
static_assert(LzErrorRead == LZERROR_READ);
static_assert(LzErrorWrite == LZERROR_WRITE);
static_assert(LzErrorGlobAlloc == LZERROR_GLOBALLOC);
static_assert(LzErrorBadValue == LZERROR_BADVALUE);
static_assert(LzErrorUnknownAlg == LZERROR_UNKNOWNALG);
// The entry points as the library declares them, taken through GetProcAddress.
static_assert(std::is_same_v<decltype(&::LZInit), int(WINAPI*)(int)>);
static_assert(std::is_same_v<decltype(&::LZCopy), ::LONG(WINAPI*)(int, int)>);
static_assert(std::is_same_v<decltype(&::LZClose), void(WINAPI*)(int)>);

// The root keys are pointers in <windows.h> (sign-extended on 64-bit Windows), so they cannot be
// compared at compile time; SystemKey maps them, and the tests compare their low 32 bits at run time.
static_assert(RegNone == REG_NONE);
static_assert(RegSz == REG_SZ);
static_assert(RegExpandSz == REG_EXPAND_SZ);
static_assert(RegBinary == REG_BINARY);
static_assert(RegDword == REG_DWORD);
static_assert(RegMultiSz == REG_MULTI_SZ);
static_assert(RegOptionNonVolatile == REG_OPTION_NON_VOLATILE);
static_assert(KeyQueryValue == KEY_QUERY_VALUE);
static_assert(KeySetValue == KEY_SET_VALUE);
static_assert(KeyCreateSubKey == KEY_CREATE_SUB_KEY);
static_assert(KeyRead == KEY_READ);
static_assert(KeyAllAccess == KEY_ALL_ACCESS);
static_assert(RegCreatedNewKey == REG_CREATED_NEW_KEY);
static_assert(RegOpenedExistingKey == REG_OPENED_EXISTING_KEY);

static_assert(MbOk == MB_OK);
static_assert(MbOkCancel == MB_OKCANCEL);
static_assert(MbYesNoCancel == MB_YESNOCANCEL);
static_assert(MbYesNo == MB_YESNO);
static_assert(MbTypeMask == MB_TYPEMASK);
static_assert(MbIconError == MB_ICONERROR);
static_assert(MbIconStop == MB_ICONSTOP);
static_assert(MbIconQuestion == MB_ICONQUESTION);
static_assert(MbIconWarning == MB_ICONWARNING);
static_assert(MbIconInformation == MB_ICONINFORMATION);
static_assert(MbIconMask == MB_ICONMASK);
static_assert(IdOk == IDOK);
static_assert(IdCancel == IDCANCEL);
static_assert(IdYes == IDYES);
static_assert(IdNo == IDNO);
static_assert(HelpContext == HELP_CONTEXT);
static_assert(SwShowMinNoActive == SW_SHOWMINNOACTIVE);

static_assert(CpWinAnsi == CP_WINANSI);
static_assert(CfText == CF_TEXT);
static_assert(XtypExecute == XTYP_EXECUTE);
static_assert(TimeoutAsync == TIMEOUT_ASYNC);
static_assert(QidSync == QID_SYNC);
static_assert(DataIsHandle == static_cast<::DWORD>(-1));
static_assert(DmlErrNoError == DMLERR_NO_ERROR);
static_assert(HDataAppOwned == HDATA_APPOWNED);

static_assert(sizeof(HWND) == sizeof(::HWND) && sizeof(HSZ) == sizeof(::HSZ) && sizeof(HCONV) == sizeof(::HCONV) &&
              sizeof(HDDEDATA) == sizeof(::HDDEDATA) && sizeof(FileHandle) == sizeof(::HANDLE));
static_assert(InvalidFile == -1);  // INVALID_HANDLE_VALUE as an integer
static_assert(MaxPath == MAX_PATH);

namespace {

// Anything but the three root keys is a key the system gave us.
::HKEY SystemKey(HKEY key) {
  switch (key) {
    case HKeyClassesRoot: return SystemClassesRoot();
    case HKeyCurrentUser: return SystemCurrentUser();
    case HKeyLocalMachine: return SystemLocalMachine();
    default: return reinterpret_cast<::HKEY>(key);
  }
}

template <typename T>
T Handle(std::uintptr_t value) {
  return reinterpret_cast<T>(value);
}

template <typename T>
std::uintptr_t Value(T handle) {
  return reinterpret_cast<std::uintptr_t>(handle);
}

// FindFirstFileA takes wildcards; the program asks whether one entry of exactly that name exists, and a
// name holding them cannot exist (Windows refuses to create one with ERROR_INVALID_NAME). The "?" of the
// prefix "\\?\" that turns parsing off is none.
bool HasWildcard(const std::string& path) {
  const size_t names = path.compare(0, 4, "\\\\?\\") == 0 ? 4 : 0;
  return path.find_first_of("*?", names) != std::string::npos;
}

// Reads the first bytes of an open file and goes back to its start. False when the handle is not a regular
// file that can be read: a directory, a device or a pipe is never handed to the expander.
bool ReadFileStart(::HANDLE file, std::uint8_t* buffer, ::DWORD capacity, ::DWORD& count) {
  BY_HANDLE_FILE_INFORMATION info{};
  bool ok = ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  count = 0;
  while (ok && count < capacity) {
    ::DWORD got = 0;
    ok = ::ReadFile(file, buffer + count, capacity - count, &got, nullptr) != 0;
    if (got == 0) break;
    count += got;
  }
  return ok && ::SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0;
}

// The handle of a file as the expansion library takes it (an HFILE): Windows keeps handle values within
// 32 bits, also on 64-bit Windows, so the value survives the narrowing.
int AsLzFile(::HANDLE file) { return static_cast<int>(reinterpret_cast<std::intptr_t>(file)); }

// Windows never opens a read-only file for writing; Wine run by root does (root's open() may), and so
// would empty it. Asking first gives Windows' answer on both.
bool IsReadOnlyFile(const std::string& name) {
  const ::DWORD attributes = ::GetFileAttributesW(Wide(name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
         !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// CREATE_ALWAYS with FILE_ATTRIBUTE_NORMAL: Windows refuses to replace a hidden or system file once it has
// opened it; Wine replaces it.
bool IsHiddenOrSystemFile(const std::string& name) {
  const ::DWORD attributes = ::GetFileAttributesW(Wide(name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) &&
         !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A name for the W calls; false when Windows would refuse it as too long: a full path of MAX_PATH characters
// or more, since the program does not declare itself aware of longer ones. Wine's W calls take longer
// paths, so the limit is applied here, as Windows applies it.
bool SystemPath(const std::string& name, TWideText& path) {
  path = Wide(name);
  wchar_t full[MAX_PATH];
  return ::GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr) < MAX_PATH;
}

bool IsDirectory(const std::string& name) {
  const ::DWORD attributes = ::GetFileAttributesW(Wide(name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// --- File system

// A medium in a folder whose name 1252 cannot hold (a Russian user's "Загрузки") is named by the folder's
// short form, whose letters every code page holds, where the volume keeps short names; else the name
// stays as 1252 gives it, and the files beside the program are reported missing.
std::string TWin32Services::GetModuleFileNameA() {
  wchar_t buffer[261];
  const ::DWORD capacity = sizeof buffer / sizeof buffer[0];
  ::DWORD length = ::GetModuleFileNameW(nullptr, buffer, capacity);
  if (length >= capacity) length = capacity - 1;
  bool exact = false;
  std::string path = Narrow(std::wstring_view(buffer, length), &exact);
  if (exact) return path;
  buffer[length] = L'\0';
  wchar_t brief[261];
  const ::DWORD briefLength = ::GetShortPathNameW(buffer, brief, capacity);
  if (briefLength == 0 || briefLength >= capacity) return path;
  std::string shortPath = Narrow(std::wstring_view(brief, briefLength), &exact);
  return exact ? shortPath : path;
}

DWORD TWin32Services::FindFirst(const std::string& path, DWORD attrMask, TSearchRec& rec) {
  rec = TSearchRec{};
  if (HasWildcard(path)) return ErrInvalidName;
  TWideText name;
  if (!SystemPath(path, name)) return ErrFilenameTooLong;
  WIN32_FIND_DATAW data{};
  ::HANDLE search = ::FindFirstFileW(name.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return ::GetLastError();
  while (!SearchIncludes(data.dwFileAttributes, attrMask)) {
    if (!::FindNextFileW(search, &data)) {
      const DWORD error = ::GetLastError();
      ::FindClose(search);
      return error;
    }
  }
  rec.Handle = Value(search);
  rec.Attr = data.dwFileAttributes;
  rec.Name = Narrow(data.cFileName);
  return ErrSuccess;
}

void TWin32Services::FindClose(TSearchRec& rec) {
  if (rec.Handle != 0) ::FindClose(Handle<::HANDLE>(rec.Handle));
  rec.Handle = 0;
}

// Windows makes no folder whose full path passes 248 characters with its terminating zero (room for an 8.3
// name below it); Wine takes up to MAX_PATH, so the limit is applied here for both.
DWORD TWin32Services::CreateDirectoryA(const std::string& path) {
  const TWideText name = Wide(path);
  wchar_t full[MAX_PATH + 1];
  const ::DWORD length = ::GetFullPathNameW(name.c_str(), sizeof full / sizeof full[0], full, nullptr);
  if (length > MaxDirectoryPath) return ErrFilenameTooLong;  // also a path too long for the buffer
  return ::CreateDirectoryW(name.c_str(), nullptr) ? ErrSuccess : ::GetLastError();
}

DWORD TWin32Services::SetCurrentDirectoryA(const std::string& path) {
  TWideText name;
  if (!SystemPath(path, name)) return ErrFilenameTooLong;
  return ::SetCurrentDirectoryW(name.c_str()) ? ErrSuccess : ::GetLastError();
}

bool TWin32Services::FileExists(const std::string& name) {
  if (HasWildcard(name)) return false;
  TWideText path;
  if (!SystemPath(name, path)) return false;
  WIN32_FIND_DATAW data{};
  ::HANDLE search = ::FindFirstFileW(path.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  ::FindClose(search);
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool TWin32Services::DeleteFileA(const std::string& name) {
  TWideText path;
  return SystemPath(name, path) && ::DeleteFileW(path.c_str()) != 0;
}

// MoveFileA's own move (never replacing, across volumes by a copy), written through to the disk.
bool TWin32Services::MoveFileA(const std::string& from, const std::string& to) {
  TWideText source, target;
  return SystemPath(from, source) && SystemPath(to, target) &&
         ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH) != 0;
}

FileHandle TWin32Services::CreateFileA(const std::string& name, DWORD& error) {
  if (IsReadOnlyFile(name)) {
    error = ErrAccessDenied;
    return InvalidFile;
  }
  TWideText path;
  if (!SystemPath(name, path)) {
    error = ErrFilenameTooLong;
    return InvalidFile;
  }
  // The open comes first, as on Windows: a holder that shares nothing gives the sharing violation.
  if (IsHiddenOrSystemFile(name)) {
    const ::HANDLE held = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = held == INVALID_HANDLE_VALUE ? ::GetLastError() : ErrAccessDenied;
    if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
    if (error != ErrFileNotFound) return InvalidFile;  // gone meanwhile: made anew below
  }
  ::HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  error = file == INVALID_HANDLE_VALUE ? ::GetLastError() : ErrSuccess;
  return file == INVALID_HANDLE_VALUE ? InvalidFile : static_cast<FileHandle>(Value(file));
}

// The system keeps the rule across processes and deletes the file when its last handle goes, also when the
// holder's process ends without closing it.
FileHandle TWin32Services::OpenLockFile(const std::string& name, DWORD& error) {
  TWideText path;
  if (!SystemPath(name, path)) {
    error = ErrFilenameTooLong;
    return InvalidFile;
  }
  ::HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  error = file == INVALID_HANDLE_VALUE ? ::GetLastError() : ErrSuccess;
  return file == INVALID_HANDLE_VALUE ? InvalidFile : static_cast<FileHandle>(Value(file));
}

DWORD TWin32Services::CloseHandle(FileHandle file) {
  return ::CloseHandle(Handle<::HANDLE>(static_cast<std::uintptr_t>(file))) ? ErrSuccess : ::GetLastError();
}

// --- LZ expansion library

// The system folder's LZ32 by its full path, never found by name: a name is first looked for in the
// program's own folder. LOAD_WITH_ALTERED_SEARCH_PATH takes what LZ32 itself needs from the system folder
// too. Every Windows from XP on has the call and the flag.
bool TWin32Services::LoadLz32() {
  if (FLz32.Module != nullptr) return true;
  static constexpr wchar_t Name[] = L"\\lz32.dll";
  constexpr ::UINT NameLength = sizeof Name / sizeof Name[0];  // with its terminating zero
  wchar_t path[MAX_PATH + NameLength];
  const ::UINT length = ::GetSystemDirectoryW(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  std::copy(Name, Name + NameLength, path + length - (path[length - 1] == L'\\' ? 1 : 0));
  ::HMODULE module = ::LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return false;
  const auto entry = [module](const char* name) { return reinterpret_cast<void*>(::GetProcAddress(module, name)); };
  TLz32 lz;
  lz.Module = module;
  lz.Init = reinterpret_cast<decltype(lz.Init)>(entry("LZInit"));
  lz.Copy = reinterpret_cast<decltype(lz.Copy)>(entry("LZCopy"));
  lz.Close = reinterpret_cast<decltype(lz.Close)>(entry("LZClose"));
  if (!lz.Init || !lz.Copy || !lz.Close) {
    ::FreeLibrary(module);
    return false;
  }
  FLz32 = lz;
  return true;
}

TWin32Services::~TWin32Services() {
  if (FLz32.Module != nullptr) ::FreeLibrary(static_cast<::HMODULE>(FLz32.Module));
}

// LZOpenFileA goes through OpenFile, whose record holds a full path of at most 127 characters: a medium in
// a deep folder would report a present file as not found, and a target folder of 119 characters or more
// could not take its temporary file. The files are opened here with CreateFileA, which takes any path
// within MAX_PATH, and handed to the library as LZOpenFileA would hand them: a file to read through LZInit
// (which expands it when it is packed), a created file as it is, for LZCopy to write and LZClose to close.
int TWin32Services::LZOpenFileA(const std::string& name, WORD style) {
  if (style == OfRead) {
    TWideText path;
    if (!LoadLz32() || !SystemPath(name, path)) return LzErrorBadInHandle;
    ::HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LzErrorBadInHandle;
    std::uint8_t header[lz::HeaderSize];
    ::DWORD count = 0;
    if (!ReadFileStart(file, header, sizeof header, count)) {
      ::CloseHandle(file);
      return LzErrorBadInHandle;
    }
    TLzSource source;
    lz::THeader parsed;
    source.Packed = lz::HasSignature(header, count);
    source.Damaged = source.Packed && !lz::ParseHeader(header, count, parsed);
    source.Length = parsed.Length;
    int handle = FLz32.Init(AsLzFile(file));
    if (handle < 0) {
      // As LZOpenFileA does, a file LZInit will not take (a packing mode it does not know) is handed over
      // as it is; its copy is then a damaged file's.
      if (::SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0) {
        ::CloseHandle(file);
        return handle;
      }
      handle = AsLzFile(file);
      source.Damaged = source.Packed;
    }
    FLzSources[handle] = source;
    return handle;
  }
  if (style != OfCreate) return LzErrorBadValue;
  // Wine creates through a directory's name or writes through a read-only file when run by root; Windows
  // refuses both, and so does this service, on both.
  TWideText path;
  if (!SystemPath(name, path) || IsDirectory(name) || IsReadOnlyFile(name)) return LzErrorBadInHandle;
  ::HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? LzErrorBadInHandle : AsLzFile(file);
}

LONG TWin32Services::LZCopy(int source, int dest) {
  const auto known = FLzSources.find(source);
  if (known != FLzSources.end() && known->second.Damaged) return LzErrorRead;
  if (!FLz32.Copy) return LzErrorBadInHandle;  // no handle without the library: it was loaded to open one
  const LONG written = FLz32.Copy(source, dest);
  if (written < 0) return written;
  // A destination the library opened for creation is a file handle of the system (LZOpenFileA gives it
  // for every style but reading): its content goes to the disk before the caller renames it into place.
  // A device (NUL) keeps nothing and cannot be flushed.
  const ::HANDLE out = reinterpret_cast<::HANDLE>(static_cast<INT_PTR>(dest));
  if (::GetFileType(out) == FILE_TYPE_DISK && !::FlushFileBuffers(out)) return LzErrorWrite;
  if (known == FLzSources.end() || !known->second.Packed) return written;
  return static_cast<DWORD>(written) == known->second.Length ? written : LzErrorRead;
}

void TWin32Services::LZClose(int handle) {
  FLzSources.erase(handle);
  if (LoadLz32()) FLz32.Close(handle);
}

// --- The digest of a file

DWORD TWin32Services::FileSha256(const std::string& name, TSha256& digest, std::uint64_t& length) {
  TWideText path;
  if (!SystemPath(name, path)) return ErrFilenameTooLong;
  ::HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ::GetLastError();
  TSha256Hasher hasher;
  std::vector<std::uint8_t> buffer(1u << 20);
  DWORD error = ErrSuccess;
  length = 0;
  for (;;) {
    ::DWORD count = 0;
    if (!::ReadFile(file, buffer.data(), static_cast<::DWORD>(buffer.size()), &count, nullptr)) {
      error = ::GetLastError();
      break;
    }
    if (count == 0) break;
    if (!hasher.Update(buffer.data(), count)) {
      error = ErrNotEnoughMemory;
      break;
    }
    length += count;
  }
  ::CloseHandle(file);
  if (error == ErrSuccess && !hasher.Finish(digest)) error = ErrNotEnoughMemory;
  return error;
}

// --- Registry

namespace {

bool IsText(DWORD type) { return type == RegSz || type == RegExpandSz || type == RegMultiSz; }

}  // namespace

// Key and value names, and the data of the string types, go through the W calls: the registry keeps
// UTF-16, and the A calls would read the program's 1252 bytes in the system's own code page (on a Russian
// system "Français" would be kept as "Franзais", on a Japanese one cut into double-byte characters). So
// every string value holds the text's own characters on every system, and the program reads back, through
// the same conversion, exactly the 1252 bytes it wrote; other types pass as they are.
LONG TWin32Services::RegCreateKeyExA(HKEY parent, const std::string& subKey, DWORD options, DWORD access, HKEY& result,
                                     DWORD* disposition) {
  ::HKEY key = nullptr;
  ::DWORD how = 0;
  const LONG status =
      ::RegCreateKeyExW(SystemKey(parent), Wide(subKey).c_str(), 0, nullptr, options, access, nullptr, &key, &how);
  if (status == ERROR_SUCCESS) result = Value(key);
  if (disposition != nullptr) *disposition = how;
  return status;
}

LONG TWin32Services::RegSetValueExA(HKEY key, const std::string& valueName, DWORD type, const BYTE* data, DWORD size) {
  const TWideText name = Wide(valueName);
  if (!IsText(type) || data == nullptr) return ::RegSetValueExW(SystemKey(key), name.c_str(), 0, type, data, size);
  // Every byte, the terminating zero included, is one UTF-16 unit. The system counts a zero just past a
  // string's data as its terminator (so a caller who forgot it gets one); the data is kept exactly as
  // given here, so the unit past them is never a zero.
  TWideText text = Wide(std::string_view(reinterpret_cast<const char*>(data), size));
  text.Data()[text.Length()] = L'?';
  return ::RegSetValueExW(SystemKey(key), name.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<::DWORD>(text.Length() * sizeof(wchar_t)));
}

LONG TWin32Services::RegOpenKeyExA(HKEY parent, const std::string& subKey, DWORD options, DWORD access, HKEY& result) {
  ::HKEY key = nullptr;
  const LONG status = ::RegOpenKeyExW(SystemKey(parent), Wide(subKey).c_str(), options, access, &key);
  if (status == ERROR_SUCCESS) result = Value(key);
  return status;
}

LONG TWin32Services::RegQueryValueExA(HKEY key, const std::string& valueName, DWORD* type, BYTE* data, DWORD* size) {
  const TWideText name = Wide(valueName);
  ::DWORD kind = 0;
  ::DWORD count = 0;
  LONG status = ::RegQueryValueExW(SystemKey(key), name.c_str(), nullptr, &kind, nullptr, &count);
  if (type != nullptr) *type = kind;
  if (status != ERROR_SUCCESS) return status;
  if (!IsText(kind)) {
    count = size != nullptr ? *size : 0;
    status = ::RegQueryValueExW(SystemKey(key), name.c_str(), nullptr, &kind, data, size != nullptr ? &count : nullptr);
    if (size != nullptr) *size = count;
    return status;
  }
  // The value as the system keeps it, then as 1252. One that grew since its size was asked for is more
  // data than the buffer takes.
  TWideText units(count / sizeof(wchar_t) + 1);
  count = static_cast<::DWORD>((units.Length() + 1) * sizeof(wchar_t));
  status =
      ::RegQueryValueExW(SystemKey(key), name.c_str(), nullptr, &kind, reinterpret_cast<BYTE*>(units.Data()), &count);
  if (status != ERROR_SUCCESS) return status;
  const std::string text = Narrow(units.View().substr(0, count / sizeof(wchar_t)));
  const DWORD capacity = size != nullptr ? *size : 0;
  if (size != nullptr) *size = static_cast<DWORD>(text.size());
  if (data == nullptr) return ERROR_SUCCESS;
  if (text.size() > capacity) return ERROR_MORE_DATA;
  std::copy(text.begin(), text.end(), data);
  return ERROR_SUCCESS;
}

LONG TWin32Services::RegCloseKey(HKEY key) { return ::RegCloseKey(SystemKey(key)); }

// --- Window services

int TWin32Services::MessageBoxA(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  return ::MessageBoxW(Handle<::HWND>(owner), Wide(text).c_str(), Wide(caption).c_str(), type);
}

bool TWin32Services::UpdateWindow(HWND window) { return ::UpdateWindow(Handle<::HWND>(window)) != 0; }

bool TWin32Services::WinHelpA(HWND owner, const std::string& file, UINT command, std::uintptr_t data) {
  return ::WinHelpW(Handle<::HWND>(owner), Wide(file).c_str(), command, data) != 0;
}

// --- Program start and DDEML

UINT TWin32Services::WinExec(const std::string& commandLine, UINT show) { return ::WinExec(commandLine.c_str(), show); }

UINT TWin32Services::DdeInitializeA(DWORD& instance) {
  ::DWORD id = 0;
  // No flags (not even APPCMD_CLIENTONLY): the instance is the window platform's, made as it makes it.
  const UINT status = ::DdeInitializeA(&id, IgnoreDdeEvent, 0, 0);
  if (status == DMLERR_NO_ERROR) instance = id;
  return status;
}

bool TWin32Services::DdeUninitialize(DWORD instance) { return ::DdeUninitialize(instance) != 0; }

HSZ TWin32Services::DdeCreateStringHandleA(DWORD instance, const std::string& text, int codePage) {
  return Value(::DdeCreateStringHandleA(instance, text.c_str(), codePage));
}

bool TWin32Services::DdeFreeStringHandle(DWORD instance, HSZ handle) {
  return ::DdeFreeStringHandle(instance, Handle<::HSZ>(handle)) != 0;
}

HCONV TWin32Services::DdeConnect(DWORD instance, HSZ service, HSZ topic, int codePage) {
  CONVCONTEXT context{};
  context.cb = sizeof context;
  context.iCodePage = codePage;
  return Value(::DdeConnect(instance, Handle<::HSZ>(service), Handle<::HSZ>(topic), &context));
}

bool TWin32Services::DdeQueryConvInfo(HCONV conversation, DWORD transaction, UINT& format) {
  CONVINFO info{};
  info.cb = sizeof info;
  if (::DdeQueryConvInfo(Handle<::HCONV>(conversation), transaction, &info) == 0) return false;
  format = info.wFmt;
  return true;
}

HDDEDATA TWin32Services::DdeCreateDataHandle(DWORD instance, const BYTE* data, DWORD size, DWORD offset, HSZ item,
                                             UINT format, UINT flags) {
  // The library copies the bytes into the handle; it does not write through the pointer.
  return Value(
      ::DdeCreateDataHandle(instance, const_cast<BYTE*>(data), size, offset, Handle<::HSZ>(item), format, flags));
}

HDDEDATA TWin32Services::DdeClientTransaction(HDDEDATA data, DWORD size, HCONV conversation, HSZ item, UINT format,
                                              UINT type, DWORD timeout, DWORD* transactionId) {
  ::DWORD id = 0;
  const ::HDDEDATA result = ::DdeClientTransaction(Handle<LPBYTE>(data), size, Handle<::HCONV>(conversation),
                                                   Handle<::HSZ>(item), format, type, timeout, &id);
  if (transactionId != nullptr) *transactionId = id;
  return Value(result);
}

bool TWin32Services::DdeDisconnect(HCONV conversation) { return ::DdeDisconnect(Handle<::HCONV>(conversation)) != 0; }

}  // namespace platform::win32
