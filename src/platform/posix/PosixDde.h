// DDE client conversations and program start on POSIX: the services' section of both.
//
// A conversation is a connection to the service's local socket in the prefix (see DdeWire.h); an execute
// hands the command bytes over in one frame. WinExec starts a program without a shell, found in the setup
// program's own folder first and then along PATH, and waits (a few seconds at most) until it serves its DDE
// service or has ended, as Windows' WinExec waits for a started program to become idle. WinHelpA starts the
// viewer named by SETUP_HELP_VIEWER with the help file's host path and the context number, without a shell;
// nothing when the setting is empty.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/WinServices.h"
#include "platform/posix/Prefix.h"

namespace platform::posix {

// The command line split as WinExec's callers expect: blanks separate, double quotes group (and vanish).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

class TPosixDde : public TDdeServices {
 public:
  // `prefix`: host path of the prefix; `programFolder`: host folder of the running setup program. No help
  // file is found without the prefix's drives: WinHelpA starts nothing.
  TPosixDde(std::string prefix, std::string programFolder);
  // The services' own: help files named through the drives of `prefix`, and `beforeStart` run before any
  // program starts (the registry's changes still in memory go to the store, since a started program may
  // read it).
  TPosixDde(const TPrefix& prefix, std::string programFolder, std::function<void()> beforeStart);
  ~TPosixDde() override;
  TPosixDde(const TPosixDde&) = delete;
  TPosixDde& operator=(const TPosixDde&) = delete;

  UINT WinExec(const std::string& commandLine, UINT show) override;
  bool WinHelpA(HWND owner, const std::string& file, UINT command, std::uintptr_t data) override;
  UINT DdeInitializeA(DWORD& instance) override;
  bool DdeUninitialize(DWORD instance) override;
  HSZ DdeCreateStringHandleA(DWORD instance, const std::string& text, int codePage) override;
  bool DdeFreeStringHandle(DWORD instance, HSZ handle) override;
  HCONV DdeConnect(DWORD instance, HSZ service, HSZ topic, int codePage) override;
  bool DdeQueryConvInfo(HCONV conversation, DWORD transaction, UINT& format) override;
  HDDEDATA DdeCreateDataHandle(DWORD instance, const BYTE* data, DWORD size, DWORD offset, HSZ item, UINT format,
                               UINT flags) override;
  HDDEDATA DdeClientTransaction(HDDEDATA data, DWORD size, HCONV conversation, HSZ item, UINT format, UINT type,
                                DWORD timeout, DWORD* transactionId) override;
  bool DdeDisconnect(HCONV conversation) override;

  // The host path of the program WinExec would start for that name; empty when there is none.
  std::string FindProgram(const std::string& name) const;

 private:
  struct TString {
    DWORD Instance;
    std::string Text;
  };
  struct TData {
    DWORD Instance;
    std::string Bytes;
    UINT Format;
    bool AppOwned;  // kept after a transaction (HDATA_APPOWNED)
  };
  struct TConversation {
    DWORD Instance;
    int Socket;
    std::map<DWORD, UINT> Transactions;  // id -> format of the asynchronous transactions begun
    std::size_t UnreadResults = 0;       // results of asynchronous executes still in the socket
  };

  bool SendExecute(TConversation& conversation, const std::string& bytes, DWORD timeout);
  void CloseConversation(std::map<HCONV, TConversation>::iterator it);
  bool WaitUntilServing(pid_t child, const std::string& service) const;

  std::string FPrefix;
  std::string FProgramFolder;
  const TPrefix* FDrives = nullptr;
  std::function<void()> FBeforeStart;
  std::mutex FMutex;
  std::vector<DWORD> FInstances;
  std::map<HSZ, TString> FStrings;
  std::map<HDDEDATA, TData> FData;
  std::map<HCONV, TConversation> FConversations;
  std::uintptr_t FNextHandle = 0xC000;  // handles of every kind from one counter: never two alike
  DWORD FNextTransaction = 1;
};

}  // namespace platform::posix
