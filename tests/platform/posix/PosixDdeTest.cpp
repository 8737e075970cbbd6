/*
 * Exercises TPosixDde, the socket wire beneath it and the command-line splitter, mostly against a
 * real PROGMAN process. The fixture gives a test its own temporary prefix, which holds the
 * service's socket and lock under dde as well as the stored groups. A test normally calls Dde()
 * first, which sets the shared Instance, then WinExec to start PROGMAN, Connect for a conversation
 * and Execute to send commands. AwaitGroup then reads the outcome from the prefix and not from the
 * conversation. The last tests fork processes under another user id, to check that both ends of
 * the wire refuse a foreign peer.
 */
#include "platform/posix/PosixDde.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ProgmanGroups.h"
#include "platform/posix/DdeWire.h"
#include "support/RunBound.h"

using namespace platform;
using platform::posix::TPosixDde;
namespace fs = std::filesystem;

namespace {

// Once carried out, this leaves a group AMVO with one item, named AMVO 6, whose command is
// C:\AMVO\amvo.exe without the quotes.
const std::string SetupText =
    std::string("[CreateGroup(AMVO)][AddItem(\"C:\\AMVO\\amvo.exe\",\"AMVO 6\")][Reload(AMVO)][ShowGroup(AMVO,1)]\r\n");

// Instance is shared by the helpers: Connect and Execute pass it on, so Dde() or another
// DdeInitializeA must have filled it first.
class PosixDdeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PROGMAN_IDLE_SECONDS", "10", 1);  // a stand-in left behind by a failing test ends by itself
    // mkdtemp replaces the six X's in place, so it needs a writable string.
    std::string pattern = (fs::temp_directory_path() / "ddetest.XXXXXX").string();
    Prefix = mkdtemp(pattern.data());
  }
  // A stand-in started here may still be ending, or a second instance may have taken over from the first
  // one: the folder goes once nobody serves, holds the instance lock or writes there any more.
  void TearDown() override {
    // Up to 200 rounds with 20 ms between them, at least 4 seconds before giving up. The stop is
    // sent again in each round because a different instance may be serving by then.
    for (int i = 0; i < 200; ++i) {
      StopProgman();
      // Opened without O_CREAT: a lock file that does not exist counts as free, and the check does
      // not create one.
      int lock = open((Prefix + "/dde/PROGMAN.lock").c_str(), O_RDWR | O_CLOEXEC);
      // A lock gained here is dropped again by the close below; it only shows that no other
      // process holds it.
      bool free = lock < 0 || flock(lock, LOCK_EX | LOCK_NB) == 0;
      if (lock >= 0) close(lock);
      std::error_code error;
      // The comma runs remove_all before its error is read, and the && keeps it from running while
      // the lock is held. A removal that fails, say because a file was written meanwhile, leads to
      // another round.
      if (free && (fs::remove_all(Prefix, error), !error)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the prefix could not be removed: " << Prefix;
  }

  // Tests that must not find PROGMAN pass another folder. DdeInitializeA writes the new id into
  // Instance, replacing the one before.
  std::unique_ptr<TPosixDde> Dde(const std::string& programFolder = PROGMAN_FOLDER) {
    auto dde = std::make_unique<TPosixDde>(Prefix, programFolder);
    EXPECT_EQ(dde->DdeInitializeA(Instance), DmlErrNoError);
    return dde;
  }
  // Returns 0 if no conversation came about; the service handle is freed in either case.
  HCONV Connect(TPosixDde& dde) {
    HSZ service = dde.DdeCreateStringHandleA(Instance, "PROGMAN", CpWinAnsi);
    HSZ topic = dde.DdeCreateStringHandleA(Instance, "", CpWinAnsi);
    HCONV conversation = dde.DdeConnect(Instance, service, topic, CpWinAnsi);
    dde.DdeFreeStringHandle(Instance, service);
    return conversation;
  }
  // With the default timeout the call does not wait for the outcome; with one in milliseconds, a
  // result of 0 means that the command failed.
  HDDEDATA Execute(TPosixDde& dde, HCONV conversation, const std::string& text, DWORD timeout = TimeoutAsync) {
    // The extra byte sends the terminating zero along with the text.
    HDDEDATA data = dde.DdeCreateDataHandle(Instance, reinterpret_cast<const BYTE*>(text.c_str()),
                                            static_cast<DWORD>(text.size() + 1), 0, 0, CfText, 0);
    DWORD id = 0;
    // DataIsHandle stands where a byte count would, marking the first argument as a handle. The
    // transaction takes that handle over, so it is not freed here.
    return dde.DdeClientTransaction(data, DataIsHandle, conversation, 0, CfText, XtypExecute, timeout, &id);
  }
  // The group as the stand-in left it, once it has carried out the commands (bounded wait).
  std::optional<progman::TProgmanGroup> AwaitGroup(const std::string& name, std::size_t items) {
    // At least 5 seconds in all. Waiting for the item count matters because the group can be
    // stored before its items are added.
    for (int i = 0; i < 500; ++i) {
      auto group = progman::TProgmanGroups(Prefix).Load(name);
      if (group && group->Items.size() >= items) return group;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }
  void StopProgman() {
    // A client of its own, so this works whatever became of the test's client. It needs no program
    // folder, as it starts nothing.
    TPosixDde dde(Prefix, "/nonexistent");
    DWORD instance = 0;
    dde.DdeInitializeA(instance);
    // Connect and Execute read the member, so it must hold this client's id. The id of the test's
    // own client is lost, so call this last.
    Instance = instance;
    if (HCONV c = Connect(dde)) {
      // Waits up to 2 seconds for the answer but ignores it; TearDown checks the lock to learn
      // whether PROGMAN has gone.
      Execute(dde, c, "[ExitProgman(1)]", 2000);
      dde.DdeDisconnect(c);
    }
  }

  std::string Prefix;
  DWORD Instance = 0;
};

TEST_F(PosixDdeTest, WinExecStartsProgmanAndTheCommandsArrive) {
  auto dde = Dde();
  EXPECT_EQ(Connect(*dde), 0u);  // nobody serves yet
  // WinExec reports success with a value above 31; this layer gives 33.
  EXPECT_EQ(dde->WinExec("PROGMAN", SwShowMinNoActive), 33u);
  // No retry here: the start-up time of PROGMAN has to be covered by WinExec or by the connect
  // itself.
  HCONV conversation = Connect(*dde);
  ASSERT_NE(conversation, 0u);
  // Starts at 99 so that the 0 expected below must have been written by the call.
  UINT format = 99;
  EXPECT_TRUE(dde->DdeQueryConvInfo(conversation, QidSync, format));
  EXPECT_EQ(format, 0u);
  EXPECT_NE(Execute(*dde, conversation, SetupText), 0u);
  // The commands were sent without waiting, so they must survive a disconnect that follows at
  // once.
  EXPECT_TRUE(dde->DdeDisconnect(conversation));
  auto group = AwaitGroup("AMVO", 1);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->Items.at(0), (progman::TProgmanItem{"AMVO 6", "C:\\AMVO\\amvo.exe", ""}));
  EXPECT_EQ(dde->WinExec("progman", SwShowMinNoActive), 33u);  // a second one leaves quietly
  EXPECT_NE(Connect(*dde), 0u);
}

// A service that never accepts: a listener nobody serves (a stopped or wedged server), with its queue of
// connections full or not. Every connect gives up, and in time.
TEST_F(PosixDdeTest, AServiceThatNeverAcceptsGivesNoConversation) {
  posix::TDdeFolder folder;
  ASSERT_TRUE(folder.Open(Prefix, true));
  int listener = folder.Listen("PROGMAN");
  ASSERT_GE(listener, 0);
  auto dde = Dde("/nonexistent");
  {
    TRunBound bound("a connect to a server that never answers", std::chrono::seconds(30));
    // The kernel completes the connection into the listener's queue without an accept, so the
    // client has to give up waiting for the ack.
    EXPECT_EQ(Connect(*dde), 0u);  // queued, never greeted
  }
  std::vector<int> queued;
  // Fills the queue with connects that do not wait, until one fails. The limit of 1000 ends the
  // loop should the queue never fill.
  for (int fd; queued.size() < 1000 && (fd = folder.Connect("PROGMAN", 0)) >= 0;) queued.push_back(fd);
  // Read straight after the failed connect, before another call can change errno. EAGAIN is what a
  // non-blocking connect to a full Unix socket queue gives.
  EXPECT_EQ(errno, EAGAIN);
  ASSERT_LT(queued.size(), 1000u);
  for (int i = 0; i < 3; ++i) {
    TRunBound bound("a connect to a full queue", std::chrono::seconds(30));
    EXPECT_EQ(Connect(*dde), 0u);
  }
  for (int fd : queued) close(fd);
  // Closed before TearDown, whose StopProgman connects to the same name and would otherwise meet
  // this silent listener.
  close(listener);
}

TEST_F(PosixDdeTest, SynchronousExecuteReportsTheOutcome) {
  auto dde = Dde();
  ASSERT_EQ(dde->WinExec("PROGMAN", SwShowMinNoActive), 33u);
  HCONV conversation = Connect(*dde);
  ASSERT_NE(conversation, 0u);
  EXPECT_NE(Execute(*dde, conversation, "[CreateGroup(G)]"), 0u);  // async, its result is skipped
  // The answer to the first execute arrives on the same conversation and must not be taken for
  // this one's.
  EXPECT_NE(Execute(*dde, conversation, "[AddItem(a.exe,A)]", 5000), 0u);
  EXPECT_EQ(Execute(*dde, conversation, "[ShowGroup(NoSuchGroup,1)]", 5000), 0u);
  ASSERT_TRUE(AwaitGroup("G", 1));
}

TEST_F(PosixDdeTest, NoProgramNoConversation) {
  std::string path = getenv("PATH") ? getenv("PATH") : "";
  // Neither the program folder nor PATH now leads to a PROGMAN. The check below is an EXPECT, so
  // PATH is restored even if it fails.
  setenv("PATH", (Prefix + "/empty").c_str(), 1);
  auto dde = Dde(Prefix);
  EXPECT_EQ(dde->WinExec("PROGMAN", SwShowMinNoActive), ErrFileNotFound);
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(Connect(*dde), 0u);
  EXPECT_EQ(dde->WinExec("", SwShowMinNoActive), ErrFileNotFound);
  EXPECT_EQ(dde->WinExec("C:\\WINDOWS\\PROGMAN.EXE", SwShowMinNoActive), ErrFileNotFound);
}

TEST_F(PosixDdeTest, LongPrefixPath) {
  // A Unix socket address holds 108 bytes of path on Linux, so a socket under this prefix cannot
  // be reached by its full path. The loop adds 26 characters at a time.
  std::string deep = Prefix;
  while (deep.size() < 240) deep += "/a-rather-long-folder-name";
  fs::create_directories(deep);
  TPosixDde dde(deep, PROGMAN_FOLDER);
  ASSERT_EQ(dde.DdeInitializeA(Instance), DmlErrNoError);
  ASSERT_EQ(dde.WinExec("PROGMAN", SwShowMinNoActive), 33u);
  HCONV conversation = Connect(dde);
  ASSERT_NE(conversation, 0u);
  // TearDown stops only a PROGMAN that serves Prefix, so the one serving this deeper folder must
  // be ended here.
  EXPECT_NE(Execute(dde, conversation, "[ExitProgman(1)]", 5000), 0u);
  dde.DdeDisconnect(conversation);
}

TEST_F(PosixDdeTest, InvalidHandlesFailAsDdemlDoes) {
  auto dde = Dde();
  EXPECT_EQ(dde->DdeCreateStringHandleA(Instance, "", CpWinAnsi), 0u);  // DDEML has no atom for ""
  EXPECT_EQ(dde->DdeCreateStringHandleA(Instance + 999, "PROGMAN", CpWinAnsi), 0u);
  EXPECT_FALSE(dde->DdeFreeStringHandle(Instance, 0x1234));
  HSZ service = dde->DdeCreateStringHandleA(Instance, "PROGMAN", CpWinAnsi);
  EXPECT_EQ(dde->DdeConnect(Instance + 999, service, 0, CpWinAnsi), 0u);
  EXPECT_EQ(dde->DdeConnect(Instance, 0x1234, 0, CpWinAnsi), 0u);
  UINT format = 0;
  EXPECT_FALSE(dde->DdeQueryConvInfo(0x1234, QidSync, format));
  EXPECT_EQ(dde->DdeClientTransaction(0, 0, 0x1234, 0, CfText, XtypExecute, TimeoutAsync, nullptr), 0u);
  EXPECT_FALSE(dde->DdeDisconnect(0x1234));

  ASSERT_EQ(dde->WinExec("PROGMAN", SwShowMinNoActive), 33u);
  HCONV conversation = dde->DdeConnect(Instance, service, 0, CpWinAnsi);
  ASSERT_NE(conversation, 0u);
  // The text has 11 characters; 12 includes the terminating zero.
  HDDEDATA data = dde->DdeCreateDataHandle(Instance, reinterpret_cast<const BYTE*>("[Reload(X)]"), 12, 0, 0, CfText, 0);
  EXPECT_NE(dde->DdeClientTransaction(data, DataIsHandle, conversation, 0, CfText, XtypExecute, TimeoutAsync, nullptr),
            0u);
  // The transaction took the handle over.
  EXPECT_EQ(dde->DdeClientTransaction(data, DataIsHandle, conversation, 0, CfText, XtypExecute, TimeoutAsync, nullptr),
            0u);
  EXPECT_TRUE(dde->DdeDisconnect(conversation));
  EXPECT_FALSE(dde->DdeDisconnect(conversation));
  EXPECT_TRUE(dde->DdeUninitialize(Instance));
  EXPECT_FALSE(dde->DdeUninitialize(Instance));
}

// True once every child has been reaped (by someone else: WNOWAIT leaves a zombie where it is).
bool AllChildrenReaped() {
  for (int i = 0; i < 500; ++i) {
    siginfo_t info{};
    // ECHILD means that no child is left, running or zombie. In either of those cases waitid
    // returns 0 and the loop goes on, for at least 5 seconds.
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// In a process of its own, so that the children of other tests do not count.
TEST_F(PosixDdeTest, StartedProgramsNeverStayZombies) {
  pid_t pid = fork();
  // The child leaves through _exit, so it does not run the fixture's TearDown or go on with the
  // other tests. Its exit code tells which step failed.
  if (pid == 0) {
    TPosixDde dde(Prefix, PROGMAN_FOLDER);
    if (dde.WinExec("true", SwShowMinNoActive) != 33 || !AllChildrenReaped()) _exit(1);  // ends at once
    if (dde.WinExec("PROGMAN", SwShowMinNoActive) != 33) _exit(2);                       // outlives the call
    StopProgman();
    _exit(AllChildrenReaped() ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PosixDdeTest, FindProgramIgnoresCaseAndPrefersTheProgramFolder) {
  fs::create_directory(Prefix + "/own");
  fs::create_directory(Prefix + "/path");
  for (const char* file : {"/own/Tool", "/path/tool", "/path/Other"}) {
    std::ofstream(Prefix + file) << "#!/bin/sh\n";
    chmod((Prefix + file).c_str(), 0755);
  }
  // Created without execute permission, which is why FindProgram passes over it although the name
  // matches.
  std::ofstream(Prefix + "/own/plain") << "not a program";
  std::string path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (Prefix + "/path").c_str(), 1);
  TPosixDde dde(Prefix, Prefix + "/own");
  // Both folders hold a match for TOOL; the program folder wins over PATH.
  EXPECT_EQ(dde.FindProgram("TOOL"), Prefix + "/own/Tool");
  EXPECT_EQ(dde.FindProgram("other"), Prefix + "/path/Other");
  EXPECT_EQ(dde.FindProgram("plain"), "");
  setenv("PATH", path.c_str(), 1);
}

TEST(SplitCommandLineTest, BlanksSeparateQuotesGroup) {
  using V = std::vector<std::string>;
  EXPECT_EQ(posix::SplitCommandLine("PROGMAN"), V{"PROGMAN"});
  EXPECT_EQ(posix::SplitCommandLine("  a  b\tc "), (V{"a", "b", "c"}));
  // Quotes inside a word join it: c"d e"f becomes the single argument cd ef, and a bare pair of
  // quotes still yields an empty argument.
  EXPECT_EQ(posix::SplitCommandLine("\"a b\" c\"d e\"f \"\""), (V{"a b", "cd ef", ""}));
  EXPECT_EQ(posix::SplitCommandLine("   "), V{});
}

TEST(DdeWireTest, SocketNamesStayInTheFolder) {
  EXPECT_EQ(posix::DdeSocketName("progman"), "PROGMAN");
  // Dots and slashes become % and their hex code, so the name cannot climb out of the folder;
  // letters are raised to upper case.
  EXPECT_EQ(posix::DdeSocketName("../x/y"), "%2E%2E%2FX%2FY");
  EXPECT_EQ(posix::DdeSocketName(std::string("a\0b", 3)), "A%00B");
  EXPECT_EQ(posix::DdeSocketName(""), "");
  // A name that is too long gives no socket name, not a shortened one that two services could
  // share.
  EXPECT_EQ(posix::DdeSocketName(std::string(100, 'x')), "");
}

TEST(DdeWireTest, PeerCheck) {
  EXPECT_TRUE(posix::DdeSameUser(1000, 1000));
  // Root gets no exception, on either side of the comparison.
  EXPECT_FALSE(posix::DdeSameUser(0, 1000));
  EXPECT_FALSE(posix::DdeSameUser(1000, 0));
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(posix::DdePeerIsSameUser(pair[0]));
  close(pair[0]);
  close(pair[1]);
}

// As root, a process of another user is at hand: the stand-in must not serve it, and a client must not
// talk to a service another user runs.
class OtherUserTest : public PosixDdeTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    PosixDdeTest::SetUp();
    // mkdtemp makes the folder for its owner alone; the other user has to be able to enter and
    // write.
    chmod(Prefix.c_str(), 0777);
  }
  // Runs `body` as nobody in a child; its result is the child's exit code.
  template <class F>
  int AsNobody(F body) {
    pid_t pid = fork();
    if (pid == 0) {
      // The group goes first, because setgid would be refused once the process has given up root.
      // Exit code 90 keeps this failure apart from a result of the body.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
      _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
  }
};

// Hello frame out, ack back: what a conversation needs of the service. 0 served, 1 refused, 2 no socket.
int RawHello(const std::string& prefix) {
  posix::TDdeFolder folder;
  // Works on the wire directly, without TPosixDde, so the client's own check of the peer plays no
  // part and the answer shows what the server does.
  int socket = folder.Open(prefix, false) ? folder.Connect("PROGMAN", 1000) : -1;
  if (socket < 0) return 2;
  char kind = 0;
  std::string answer;
  bool served = posix::DdeSendFrame(socket, posix::DdeHello, "", 1000) &&
                posix::DdeReadFrame(socket, kind, answer, 3000) && kind == posix::DdeAck;
  close(socket);
  return served ? 0 : 1;
}

TEST_F(OtherUserTest, ProgmanRefusesAnotherUser) {
  auto dde = Dde();
  ASSERT_EQ(dde->WinExec("PROGMAN", SwShowMinNoActive), 33u);
  // The folder and socket exist only once PROGMAN runs. Opening them up lets the other user reach
  // the socket, so that the refusal comes from the server and not from file permissions, which
  // would give 2.
  chmod((Prefix + "/dde").c_str(), 0777);
  chmod((Prefix + "/dde/PROGMAN").c_str(), 0777);
  EXPECT_EQ(AsNobody([this] { return RawHello(Prefix); }), 1);  // reached the socket, got no conversation
  EXPECT_EQ(RawHello(Prefix), 0);                               // its own user is served
  EXPECT_NE(Connect(*dde), 0u);
}

TEST_F(OtherUserTest, ClientRefusesAServiceOfAnotherUser) {
  // Made beforehand and open to all, so that the unprivileged server can put its socket there.
  fs::create_directory(Prefix + "/dde");
  chmod((Prefix + "/dde").c_str(), 0777);
  // The server reports through this pipe once it has tried to listen, so the client does not
  // connect too early.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t server = fork();
  if (server == 0) {  // a service of nobody's that greets every client
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
    posix::TDdeFolder folder;
    int listener = folder.Open(Prefix, false) ? folder.Listen("PROGMAN") : -1;
    (void)!write(ready[1], listener >= 0 ? "1" : "0", 1);
    for (int client; listener >= 0 && (client = accept(listener, nullptr, nullptr)) >= 0; close(client)) {
      char kind;
      std::string topic;
      // Acks whatever frame comes first, so a client that skipped its own check would get a
      // conversation.
      if (posix::DdeReadFrame(client, kind, topic, 5000)) posix::DdeSendFrame(client, posix::DdeAck, "", 1000);
    }
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  // Shows that the service can be reached and greets, so the failed connect below is down to the
  // client's check of the peer.
  EXPECT_EQ(RawHello(Prefix), 0);  // it serves ...
  auto dde = Dde("/nonexistent");
  EXPECT_EQ(Connect(*dde), 0u);  // ... but not for us
  // The server accepts without end, so it is killed, and then reaped, before TearDown clears the
  // prefix.
  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);
}

}  // namespace
