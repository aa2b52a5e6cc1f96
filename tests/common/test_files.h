// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Settings files and other small files the tests write and read back.

#include <QByteArray>
#include <QFile>
#include <QLatin1Char>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Writes bytes to path; false when the file cannot be written whole.
inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A complete settings file. The defaults are the values most tests start from; the roles of
// D3..D7 are given in order, and the lines left out of the list are not written.
struct SettingsFile {
    unsigned status = 0x379d;
    unsigned n = 1000;
    unsigned a = 45;
    unsigned r = 2500;
    QString type = QStringLiteral("QD5501");
    int ratio = 64;
    QString port = QStringLiteral("0x378");
    QStringList d3to7 = {QStringLiteral("Low"), QStringLiteral("Low"), QStringLiteral("Low"),
                         QStringLiteral("Low"), QStringLiteral("Low")};

    QByteArray text() const {
        QString t = QStringLiteral("[QUORAX]\nStatus=0x%1\nNCounter=%2\nACounter=%3\nRCounter=%4\n"
                                   "[Prescaler]\nType=%5\nRatio=%6\n"
                                   "[Interface]\nPort=%7\nD0=Data\nD1=Clock\nD2=Enable\n")
                        .arg(QString::number(status, 16))
                        .arg(n)
                        .arg(a)
                        .arg(r)
                        .arg(type)
                        .arg(ratio)
                        .arg(port);
        for (int i = 0; i < d3to7.size(); ++i)
            t += QStringLiteral("D%1=%2\n").arg(3 + i).arg(d3to7[i]);
        return t.toLatin1();
    }
};

// The settings in a fresh file of dir ("setup1.ini", "setup2.ini", ...); empty when it could
// not be written.
inline QString writeSettings(const QTemporaryDir& dir, const SettingsFile& s) {
    static int serial = 0;
    const QString path = dir.filePath(QStringLiteral("setup%1.ini").arg(++serial));
    return writeFile(path, s.text()) ? path : QString();
}
