/*
 * Opens one DDE conversation for a form and sends execute commands over it. OpenLink has to
 * succeed before ExecuteMacro, which otherwise returns false; CloseLink, also run by the
 * destructor, ends the conversation. The library and its instance are fetched through the form's
 * application, so both form and application must outlive this object.
 */
#include "vcl/DdeMan.h"

#include "vcl/Forms.h"

namespace vcl {

using namespace platform;

TDdeClientConv::TDdeClientConv(TForm& owner) : FOwner(owner) {}

TDdeClientConv::~TDdeClientConv() { CloseLink(); }

TDdeServices& TDdeClientConv::Services() const { return FOwner.Owner().Services().Dde; }

DWORD TDdeClientConv::Instance() const { return FOwner.Owner().DdeInstance(); }

bool TDdeClientConv::OpenLink() {
  if (FConv) return true;
  TDdeServices& ws = Services();
  if (!FHszApp) FHszApp = ws.DdeCreateStringHandleA(Instance(), DdeService, CpWinAnsi);
  if (!FHszTopic) FHszTopic = ws.DdeCreateStringHandleA(Instance(), DdeTopic, CpWinAnsi);
  FConv = ws.DdeConnect(Instance(), FHszApp, FHszTopic, CpWinAnsi);
  if (!FConv && !ServiceApplication.empty()) {
    // WinExec reports success by a value above 31, so the connection is retried only when the
    // program started.
    if (ws.WinExec(ServiceApplication, SwShowMinNoActive) >= 32)
      FConv = ws.DdeConnect(Instance(), FHszApp, FHszTopic, CpWinAnsi);
  }
  if (!FConv) return false;
  UINT format = 0;
  if (!ws.DdeQueryConvInfo(FConv, QidSync, format)) format = 0;
  // The format reported for the conversation is used when there is one, CfText otherwise.
  FDdeFmt = format != 0 ? format : CfText;
  return true;
}

bool TDdeClientConv::ExecuteMacro(const std::string& command, bool waitFlag) {
  if (!FConv) return false;
  TDdeServices& ws = Services();
  // The terminating zero goes along: c_str() holds it just past size().
  HDDEDATA data = ws.DdeCreateDataHandle(Instance(), reinterpret_cast<const BYTE*>(command.c_str()),
                                         static_cast<DWORD>(command.size() + 1), 0, 0, FDdeFmt, 0);
  if (!data) return false;
  DWORD transactionId = 0;
  DWORD timeout = waitFlag ? 10000 : TimeoutAsync;
  HDDEDATA result =
      ws.DdeClientTransaction(data, DataIsHandle, FConv, 0, FDdeFmt, XtypExecute, timeout, &transactionId);
  return result != 0;
}

void TDdeClientConv::CloseLink() {
  TDdeServices& ws = Services();
  if (FConv) ws.DdeDisconnect(FConv);
  FConv = 0;
  if (FHszApp) ws.DdeFreeStringHandle(Instance(), FHszApp);
  if (FHszTopic) ws.DdeFreeStringHandle(Instance(), FHszTopic);
  // With the handles zeroed, a second call, such as the destructor's after an explicit close,
  // releases nothing twice.
  FHszApp = FHszTopic = 0;
}

}  // namespace vcl
