// Files handed from a later copy to the running one: the message form and
// its limits, and a server and a client talking in this one process.
#include "app/file_handoff.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "temp_folder.h"

namespace velumbra::app {
namespace {

QByteArray bigEndian(quint32 value) {
  QByteArray bytes;
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.append(char(value >> shift));
  return bytes;
}

QByteArray frame(const QList<QByteArray>& paths) {
  QByteArray bytes = "VLF1" + bigEndian(quint32(paths.size()));
  for (const QByteArray& path : paths) bytes += bigEndian(path.size()) + path;
  return bytes;
}

TEST(HandoffMessage, RoundTripsPathsInOrder) {
  const QStringList paths = {"/scans/a.png", "/scans/印章 1.jpg", "/a/b/"};
  const auto message = encodeHandoff(paths);
  ASSERT_TRUE(message);
  EXPECT_EQ(std::get<QStringList>(decodeHandoff(*message)), paths);
  EXPECT_EQ(std::get<QStringList>(decodeHandoff(*encodeHandoff({}))),
            QStringList());
  // Every proper beginning is a message still arriving.
  for (qsizetype size = 0; size < message->size(); ++size) {
    EXPECT_TRUE(std::holds_alternative<HandoffIncomplete>(
        decodeHandoff(message->left(size))))
        << size;
  }
}

TEST(HandoffMessage, RefusesWhatBreaksTheForm) {
  const QByteArray longPath = "/" + QByteArray(kMaxHandedPathBytes, 'a');
  const struct {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"wrong magic", "VLF2" + bigEndian(0)},
      {"not ours at all", "GET / HTTP/1.0\r\n\r\n"},
      {"bytes past the end", frame({"/a.png"}) + "x"},
      {"relative path", frame({"a.png"})},
      {"empty path", frame({""})},
      {"NUL in a path", frame({QByteArray("/a\0b", 4)})},
      {"invalid UTF-8", frame({"/a\xff.png"})},
      {"path over the limit", frame({longPath})},
      {"count over the limit", "VLF1" + bigEndian(kMaxHandedPaths + 1)},
      {"length over the limit", "VLF1" + bigEndian(1) + bigEndian(1u << 31)},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(
        std::holds_alternative<HandoffMalformed>(decodeHandoff(c.bytes)))
        << c.name;
  }
  // The sender keeps to the same limits.
  EXPECT_FALSE(encodeHandoff({"relative.png"}));
  EXPECT_FALSE(encodeHandoff({QString::fromUtf8(longPath)}));
  EXPECT_FALSE(encodeHandoff(QStringList(kMaxHandedPaths + 1, "/a.png")));
}

// A server of this user at a socket in a fresh folder.
class Handoff : public ::testing::Test {
 protected:
  Handoff() : server(::getuid()) {
    EXPECT_TRUE(server.listen(socket).isEmpty());
  }
  // What the server received, after giving it time to read.
  QList<QStringList> received(int waitMs = 300) {
    QTest::qWait(waitMs);
    QList<QStringList> all;
    for (const QList<QVariant>& call : spy) all << call[0].toStringList();
    return all;
  }
  // Writes `bytes` to the server as a raw client.
  void sendRaw(const QByteArray& bytes) {
    QLocalSocket raw;
    raw.connectToServer(QString::fromStdString(socket));
    ASSERT_TRUE(raw.waitForConnected(2000));
    raw.write(bytes);
    raw.waitForBytesWritten(2000);
    raw.disconnectFromServer();
  }

  TempFolder folder;
  std::string socket = folder.file("tarnix_Velumbra.socket");
  HandoffServer server;
  QSignalSpy spy{&server, &HandoffServer::pathsReceived};
};

TEST_F(Handoff, TheServerGetsTheClientsPathsOnItsOwnSocket) {
  struct stat status {};
  ASSERT_EQ(::lstat(socket.c_str(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(status.st_mode & 077, 0u) << "group or others may connect";
  EXPECT_TRUE(socketFileTrusted(socket, ::getuid()));

  const QStringList paths = {"/scans/a.png", "/scans/folder"};
  EXPECT_EQ(handFilesToRunningCopy(socket, paths, ::getuid(), 2000), "");
  EXPECT_EQ(handFilesToRunningCopy(socket, {"/b.gif"}, ::getuid(), 2000), "");
  EXPECT_EQ(received(), QList<QStringList>({paths, {"/b.gif"}}));
}

TEST_F(Handoff, AMessageSentInPiecesArrivesWhole) {
  const QByteArray message = *encodeHandoff({"/scans/a.png"});
  QLocalSocket raw;
  raw.connectToServer(QString::fromStdString(socket));
  ASSERT_TRUE(raw.waitForConnected(2000));
  for (char byte : message) {
    raw.write(&byte, 1);
    raw.waitForBytesWritten(1000);
    QTest::qWait(2);
  }
  EXPECT_EQ(received(), QList<QStringList>({{"/scans/a.png"}}));
}

TEST_F(Handoff, MalformedMessagesAreIgnoredAndTheServerGoesOn) {
  sendRaw("VLF1" + bigEndian(1) + bigEndian(3) + "abc");  // relative path
  sendRaw(*encodeHandoff({"/a.png"}) + "junk");
  sendRaw(encodeHandoff({"/a.png"})->chopped(1));  // ends early
  EXPECT_TRUE(received().isEmpty());
  EXPECT_EQ(handFilesToRunningCopy(socket, {"/b.png"}, ::getuid(), 2000), "");
  EXPECT_EQ(received(), QList<QStringList>({{"/b.png"}}));
}

TEST_F(Handoff, APeerOfAnotherUserIsRefused) {
  // A server that trusts another uid sees this process as a stranger.
  const std::string strangerSocket = folder.file("other.socket");
  HandoffServer strict(::getuid() + 1);
  ASSERT_TRUE(strict.listen(strangerSocket).isEmpty());
  QSignalSpy strictSpy(&strict, &HandoffServer::pathsReceived);
  // The client also sees the socket and the server as another user's.
  EXPECT_NE(
      handFilesToRunningCopy(strangerSocket, {"/a.png"}, ::getuid() + 1, 500),
      "");
  QLocalSocket raw;
  raw.connectToServer(QString::fromStdString(strangerSocket));
  ASSERT_TRUE(raw.waitForConnected(2000));
  raw.write(*encodeHandoff({"/a.png"}));
  raw.waitForBytesWritten(1000);
  QTest::qWait(300);
  EXPECT_EQ(strictSpy.count(), 0);
  EXPECT_EQ(raw.state(), QLocalSocket::UnconnectedState);
}

TEST(HandoffClient, RefusesASocketFileItCannotTrust) {
  TempFolder folder;
  // Not a socket, a link to a good socket, a socket of another owner.
  writeText(folder.file("plain"), "x");
  HandoffServer server(::getuid());
  ASSERT_TRUE(server.listen(folder.file("good.socket")).isEmpty());
  std::filesystem::create_symlink(folder.file("good.socket"),
                                  folder.file("link"));
  QSignalSpy spy(&server, &HandoffServer::pathsReceived);
  for (const char* name : {"plain", "link"}) {
    EXPECT_FALSE(socketFileTrusted(folder.file(name), ::getuid())) << name;
    EXPECT_NE(
        handFilesToRunningCopy(folder.file(name), {"/a.png"}, ::getuid(), 2000),
        "")
        << name;
  }
  EXPECT_FALSE(socketFileTrusted(folder.file("good.socket"), ::getuid() + 1));
  QTest::qWait(200);
  EXPECT_EQ(spy.count(), 0);
}

TEST(HandoffClient, WaitsForAServerStillStartingThenGivesUp) {
  TempFolder folder;
  const std::string socket = folder.file("late.socket");
  HandoffServer server(::getuid());
  QSignalSpy spy(&server, &HandoffServer::pathsReceived);
  // Nobody listens: the client tries for the time it was given.
  EXPECT_NE(handFilesToRunningCopy(socket, {"/a.png"}, ::getuid(), 300), "");
  // A file left by a copy that died is replaced by the next listener.
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                socket.c_str());
  ASSERT_EQ(
      ::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  EXPECT_NE(handFilesToRunningCopy(socket, {"/a.png"}, ::getuid(), 300), "");
  ASSERT_TRUE(server.listen(socket).isEmpty());
  EXPECT_EQ(handFilesToRunningCopy(socket, {"/a.png"}, ::getuid(), 2000), "");
  QTest::qWait(200);
  EXPECT_EQ(spy.count(), 1);
}

}  // namespace
}  // namespace velumbra::app
