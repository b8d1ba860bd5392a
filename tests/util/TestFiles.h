#pragma once

// Whole files read and written by tests, as fixtures and checks need them.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace vintrel::testing_support {

// The file's bytes; empty when it cannot be read.
inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text);
}

}  // namespace vintrel::testing_support
