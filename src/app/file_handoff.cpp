/*
 * Encodes, decodes, sends and receives the handoff message of file paths between two copies of the
 * program. The sender encodes the paths, waits for a trusted socket file and server, writes, and
 * disconnects. The server accepts only peers of its own uid, collects each peer's bytes on the
 * connection until decodeHandoff calls them complete or malformed, then closes the peer and emits
 * the paths of a well-formed message.
 */
#include "app/file_handoff.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QVariant>
#include <cerrno>
#include <memory>

namespace velumbra::app {
namespace {

constexpr char kMagic[] = {'V', 'L', 'F', '1'};
constexpr qsizetype kMagicSize = sizeof(kMagic);
// A peer that has not sent its whole message by then is dropped, so a stuck
// client cannot hold a connection open for the life of the window.
constexpr int kPeerTimeoutMs = 10000;
constexpr int kRetryMs = 100;
constexpr int kWriteTimeoutMs = 10000;

// Most significant byte first; 258 becomes 00 00 01 02.
void appendBigEndian(QByteArray& bytes, quint32 value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    bytes.append(char((value >> shift) & 0xFF));
  }
}

// The inverse of appendBigEndian over the four bytes at `at`; the caller checks that they exist.
quint32 bigEndianAt(const QByteArray& bytes, qsizetype at) {
  quint32 value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | quint8(bytes[at + i]);
  return value;
}

// A leading "/" makes the path absolute, and a NUL byte could not be passed on as a file name.
bool acceptablePath(const QByteArray& utf8) {
  return !utf8.isEmpty() && utf8.size() <= kMaxHandedPathBytes &&
         utf8.front() == '/' && !utf8.contains('\0');
}

// SO_PEERCRED gives the uid of the process at the other end; nullopt when the kernel cannot tell,
// which never equals a uid.
std::optional<uid_t> peerUid(qintptr descriptor) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials,
                   &size) != 0) {
    return std::nullopt;
  }
  return credentials.uid;
}

}  // namespace

std::optional<QByteArray> encodeHandoff(const QStringList& paths) {
  // A single paths.size() test bounds the count before anything is built.
  if (paths.size() > kMaxHandedPaths) return std::nullopt;
  QByteArray bytes(kMagic, kMagicSize);
  appendBigEndian(bytes, quint32(paths.size()));
  for (const QString& path : paths) {
    const QByteArray utf8 = path.toUtf8();
    if (!acceptablePath(utf8)) return std::nullopt;
    appendBigEndian(bytes, quint32(utf8.size()));
    bytes.append(utf8);
    // Checked after each path, so the build stops as soon as the limit is passed; one path is
    // "VLF1", count 1, length 2 and "/a", 14 bytes.
    if (bytes.size() > kMaxHandoffMessageBytes) return std::nullopt;
  }
  return bytes;
}

HandoffDecoded decodeHandoff(const QByteArray& bytes) {
  // An oversized buffer is dropped before it is scanned, which also caps what a peer can make the
  // server hold.
  if (bytes.size() > kMaxHandoffMessageBytes) return HandoffMalformed{};
  // Whatever has arrived must agree with the message so far.
  if (QByteArray(kMagic, kMagicSize).left(bytes.size()) !=
      bytes.left(kMagicSize)) {
    // A peer that starts with anything but the magic is dropped on its first bytes.
    return HandoffMalformed{};
  }
  // The count is not there yet; the caller keeps the bytes and waits.
  if (bytes.size() < kMagicSize + 4) return HandoffIncomplete{};
  const quint32 count = bigEndianAt(bytes, kMagicSize);
  // A count above the limit is rejected at once, before any path arrives.
  if (count > quint32(kMaxHandedPaths)) return HandoffMalformed{};
  QStringList paths;
  qsizetype at = kMagicSize + 4;
  for (quint32 i = 0; i < count; ++i) {
    if (bytes.size() < at + 4) return HandoffIncomplete{};
    const quint32 length = bigEndianAt(bytes, at);
    at += 4;
    // The length is judged as soon as its four bytes arrive, before the path bytes come.
    if (length == 0 || length > quint32(kMaxHandedPathBytes)) {
      return HandoffMalformed{};
    }
    if (bytes.size() < at + qsizetype(length)) return HandoffIncomplete{};
    const QByteArray utf8 = bytes.mid(at, length);
    at += length;
    // A fresh stateless decoder per path, so an unfinished UTF-8 sequence at a path's end is an
    // error and not carried into the next path.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless);
    const QString path = decoder.decode(utf8);
    if (decoder.hasError() || !acceptablePath(utf8)) return HandoffMalformed{};
    paths << path;
  }
  // A complete message must end exactly after its last path.
  if (at != bytes.size()) return HandoffMalformed{};  // bytes past the end
  return paths;
}

bool socketFileTrusted(const std::string& socketPath, uid_t uid) {
  struct stat status {};
  // lstat does not follow links, so a link to a socket fails S_ISSOCK.
  return ::lstat(socketPath.c_str(), &status) == 0 &&
         S_ISSOCK(status.st_mode) && status.st_uid == uid;
}

HandoffServer::HandoffServer(uid_t trustedUid, QObject* parent)
    : QObject(parent),
      trustedUid_(trustedUid),
      server_(new QLocalServer(this)) {
  // The socket file is made accessible to its owner only.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &HandoffServer::accept);
}

HandoffServer::~HandoffServer() = default;

QString HandoffServer::listen(const std::string& socketPath) {
  const QString name = QString::fromStdString(socketPath);
  // Deletes a socket file left behind, since listen fails on an existing one.
  QLocalServer::removeServer(name);
  if (server_->listen(name)) return {};
  return server_->errorString();
}

void HandoffServer::accept() {
  // One newConnection may stand for several peers, so all pending ones are taken.
  while (QLocalSocket* peer = server_->nextPendingConnection()) {
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    // A peer whose uid cannot be read is dropped like one of another user.
    if (peerUid(peer->socketDescriptor()) != trustedUid_) {
      peer->abort();
      peer->deleteLater();
      continue;
    }
    // The timer is tied to the peer, so it does nothing once the peer is gone.
    QTimer::singleShot(kPeerTimeoutMs, peer, [peer] { peer->abort(); });
    connect(peer, &QLocalSocket::readyRead, this, [this, peer] { read(peer); });
    // A quick client may have written and gone before we got here.
    read(peer);
  }
}

void HandoffServer::read(QLocalSocket* peer) {
  // The bytes so far live on the connection itself, which ends with it.
  QByteArray received = peer->property("received").toByteArray();
  received += peer->readAll();
  const HandoffDecoded decoded = decodeHandoff(received);
  // Not complete yet: the bytes wait on the connection for the next readyRead.
  if (std::holds_alternative<HandoffIncomplete>(decoded)) {
    peer->setProperty("received", received);
    return;
  }
  peer->setProperty("received", QByteArray());
  // Each connection carries one message; after a complete or malformed one it is closed, and a
  // malformed one is dropped without a signal.
  peer->abort();
  if (const auto* paths = std::get_if<QStringList>(&decoded)) {
    emit pathsReceived(*paths);
  }
}

QString handFilesToRunningCopy(const std::string& socketPath,
                               const QStringList& paths, uid_t trustedUid,
                               int waitMs) {
  // Paths that cannot be sent fail before any socket is touched.
  const std::optional<QByteArray> message = encodeHandoff(paths);
  if (!message) {
    return QStringLiteral("too many files or a path too long to hand over");
  }
  const QString name = QString::fromStdString(socketPath);
  // One deadline covers every retry, so the total wait stays near waitMs.
  const QDeadlineTimer deadline(waitMs);
  QLocalSocket socket;
  for (;;) {
    struct stat status {};
    const bool present = ::lstat(socketPath.c_str(), &status) == 0;
    // A foreign or non-socket file fails at once; waiting would not change it.
    if (present && !socketFileTrusted(socketPath, trustedUid)) {
      return name + QStringLiteral(" is not a socket of this user; not used");
    }
    if (present) {
      socket.connectToServer(name);
      // Waits only for what is left of the deadline.
      if (socket.waitForConnected(int(deadline.remainingTime()))) break;
    }
    // The reason depends on whether the last pass found a socket file.
    if (deadline.hasExpired()) {
      return present ? socket.errorString()
                     : QStringLiteral("the running copy does not listen at ") +
                           name;
    }
    // Pauses between tries while the running copy may still be starting.
    QThread::msleep(kRetryMs);
  }
  // The file's owner proves nothing about who listens, so the server's uid is checked once
  // connected.
  if (peerUid(socket.socketDescriptor()) != trustedUid) {
    socket.abort();
    return QStringLiteral("the program listening at ") + name +
           QStringLiteral(" runs as another user; not used");
  }
  socket.write(*message);
  // Writing is done by the event loop, which is not running here, so this waits until all bytes
  // have left, each wait up to ten seconds.
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(kWriteTimeoutMs)) {
      return socket.errorString();
    }
  }
  // Called after the flush, so the server sees the whole message before the end.
  socket.disconnectFromServer();
  return {};
}

}  // namespace velumbra::app
