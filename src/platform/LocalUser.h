#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace vintrel::platform {

// Where this user's files go, and who is at the other end of a local socket.

// The folder for applications' data and the one for their settings; empty when
// the user has no home folder.
std::optional<QString> userDataFolder();
std::optional<QString> userConfigFolder();
// The folder for small state that is neither data nor settings.
std::optional<QString> userStateFolder();

// A folder that only this user can enter, for the local sockets of `appId`:
// the session's runtime folder when it is private, else a folder of our own in
// the temporary folder, made and checked here. Empty when none can be had
// safely; `problem` then says why.
std::optional<QString> privateRuntimeFolder(const QString& appId, QString& problem);

// What tells this computer and this user apart from others: the machine id
// (never to be shown or sent as it is), the user id and the computer's name.
QByteArray machineId();
unsigned userId();
QString computerName();

// Whether the process at the other end of the connected local socket `fd` runs
// as this user.
bool peerIsThisUser(qintptr fd);

}  // namespace vintrel::platform
