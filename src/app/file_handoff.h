// Files handed from a second copy of the window program to the running one.
//
// Only one copy runs per logon (app/instance_guard.h). A copy started later
// with files on its command line passes them to the running copy over a
// local socket and ends; the running copy adds them to its source list.
//
// Only the same user is trusted, both ways: the server's socket file is
// readable and writable by its owner only, the server drops a peer whose
// kernel-reported uid differs from its own, and the client refuses a socket
// file that another user owns (or one that is no socket) and a server whose
// uid differs.
//
// Message: the magic "VLF1", then a 32-bit big-endian count, then per path a
// 32-bit big-endian byte length and the path in UTF-8. Paths are absolute.
// A message that breaks any rule or limit below is dropped as a whole.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <variant>

class QLocalServer;
class QLocalSocket;

namespace velumbra::app {

inline constexpr int kMaxHandedPaths = 65536;
inline constexpr int kMaxHandedPathBytes = 4096;  // PATH_MAX
inline constexpr qsizetype kMaxHandoffMessageBytes = 16 * 1024 * 1024;

// The message for `paths`; nullopt when they break a limit or a path is not
// absolute.
std::optional<QByteArray> encodeHandoff(const QStringList& paths);

// What the bytes received so far hold.
struct HandoffIncomplete {};
struct HandoffMalformed {};
using HandoffDecoded =
    std::variant<HandoffIncomplete, HandoffMalformed, QStringList>;
HandoffDecoded decodeHandoff(const QByteArray& bytes);

// True when `socketPath` is a socket (not a link to one) owned by `uid`.
bool socketFileTrusted(const std::string& socketPath, uid_t uid);

// Listens on a socket path for messages from copies run by `trustedUid`.
class HandoffServer : public QObject {
  Q_OBJECT
 public:
  explicit HandoffServer(uid_t trustedUid, QObject* parent = nullptr);
  ~HandoffServer() override;

  // Starts listening at `socketPath`, first removing a file left there by a
  // copy that ended without cleaning up (the caller holds the instance
  // lock, so no live copy listens there). Empty on success, else the reason.
  QString listen(const std::string& socketPath);

 signals:
  // A complete, well-formed message arrived.
  void pathsReceived(const QStringList& paths);

 private:
  void accept();
  void read(QLocalSocket* peer);

  uid_t trustedUid_;
  QLocalServer* server_;
};

// Sends `paths` (absolute) to the copy listening at `socketPath`, trusting
// only a socket and a server of `trustedUid`. A missing socket or a refused
// connection is tried again until `waitMs` has passed: the running copy may
// still be starting. Empty on success, else the reason.
QString handFilesToRunningCopy(const std::string& socketPath,
                               const QStringList& paths, uid_t trustedUid,
                               int waitMs);

}  // namespace velumbra::app
