// The DDE client conversation component, over the DDE management library of the program's one instance.
#pragma once

#include <string>

#include "platform/WinServices.h"
#include "vcl/Controls.h"

namespace vcl {

class TForm;

enum class TDataMode { ddeAutomatic, ddeManual };

class TDdeClientConv : public TObject {
 public:
  explicit TDdeClientConv(TForm& owner);
  ~TDdeClientConv() override;
  TDdeClientConv(const TDdeClientConv&) = delete;
  TDdeClientConv& operator=(const TDdeClientConv&) = delete;

  std::string DdeService;
  std::string DdeTopic;
  std::string ServiceApplication;
  TDataMode ConnectMode = TDataMode::ddeAutomatic;

  // Connects to the service; when none answers, starts ServiceApplication and tries once more.
  bool OpenLink();
  // Hands a command text, with its terminating zero, to the service. Without waiting, true means only
  // that the request was handed to the library on an open conversation.
  bool ExecuteMacro(const std::string& command, bool waitFlag);
  // Harmless when no conversation is open.
  void CloseLink();
  bool Connected() const { return FConv != 0; }

 private:
  platform::TDdeServices& Services() const;
  platform::DWORD Instance() const;

  TForm& FOwner;
  platform::HCONV FConv = 0;
  platform::HSZ FHszApp = 0;
  platform::HSZ FHszTopic = 0;
  platform::UINT FDdeFmt = platform::CfText;
};

}  // namespace vcl
