/*
 * Turns the user's choices into one compact JSON object and back: read() starts from the defaults
 * and takes over what the file states in the expected form, while write() makes the folder and
 * then replaces the file.
 */
#include "Settings.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace vintrel {

namespace {

constexpr qsizetype kMaxSettings = 64 * 1024;

}  // namespace

QString Settings::fileIn(const QString& configFolder) {
    return configFolder + QLatin1String("/settings.json");
}

Settings Settings::read(const QString& file) {
    Settings settings;
    std::string text;
    // The size is checked after reading: a text over 64 KiB is not parsed and gives the defaults.
    if (!readRegularFile(QFile::encodeName(file), text) || qsizetype(text.size()) > kMaxSettings)
        return settings;
    const QJsonObject object =
        QJsonDocument::fromJson(QByteArray(text.data(), qsizetype(text.size()))).object();
    const QString folder = object.value(QLatin1String("syncFolder")).toString();
    // A relative path, or a member that is missing or not a string, leaves syncFolder absent.
    if (folder.startsWith(QLatin1Char('/'))) settings.syncFolder = folder;
    settings.allDevices = object.value(QLatin1String("devices")).toString() == QLatin1String("all");
    return settings;
}

FileResult Settings::write(const QString& file) const {
    if (const FileResult made = createFolders(QFile::encodeName(QFileInfo(file).path()), 0700);
        !made)
        return made;
    QJsonObject object;
    object.insert(QLatin1String("devices"),
                  allDevices ? QLatin1String("all") : QLatin1String("this"));
    // Left out when absent, so read() gives back an absent folder too.
    if (syncFolder) object.insert(QLatin1String("syncFolder"), *syncFolder);
    return writeFileAtomically(QFile::encodeName(file),
                               QJsonDocument(object).toJson(QJsonDocument::Compact));
}

}  // namespace vintrel
