#include "support/FakeAgentBin.h"

#include "support/Files.h"

#include <QDir>
#include <QFile>

namespace testsupport {

namespace {

QString shellQuoted(const QString& text) {
    QString quoted = text;
    quoted.replace("'", "'\\''");
    return "'" + quoted + "'";
}

}  // namespace

FakeAgentBin::FakeAgentBin() {
    QDir().mkpath(binDir());
    QDir().mkpath(recordDir());
}

QString FakeAgentBin::install(const QString& name, const QByteArray& behaviour, bool readsInput) const {
    const QString path = binDir() + '/' + name;
    QByteArray script = "#!/bin/sh\nREC=" + shellQuoted(recordDir()).toUtf8() + "\n";
    script += "rm -f \"$REC\"/*\n";
    script += "printf '%s\\0' \"$@\" > \"$REC/args\"\n";
    script += "/usr/bin/env -0 > \"$REC/env\"\n";
    script += "pwd > \"$REC/cwd\"\n";
    if (readsInput) script += "/bin/cat > \"$REC/stdin\"\n";
    script += ": > \"$REC/started\"\n";
    script += behaviour + "\n";
    writeBytes(path, script);
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return path;
}

bool FakeAgentBin::ran() const { return QFile::exists(recordDir() + "/started"); }

QStringList FakeAgentBin::arguments() const {
    QByteArray bytes = recorded("args");
    if (bytes.endsWith('\0')) bytes.chop(1);
    QStringList out;
    if (!QFile::exists(recordDir() + "/args")) return out;
    for (const QByteArray& item : bytes.split('\0')) out << QString::fromUtf8(item);
    return out;
}

QMap<QString, QString> FakeAgentBin::environment() const {
    QMap<QString, QString> out;
    for (const QByteArray& item : recorded("env").split('\0')) {
        const qsizetype equals = item.indexOf('=');
        if (equals > 0) out.insert(QString::fromUtf8(item.left(equals)), QString::fromUtf8(item.mid(equals + 1)));
    }
    return out;
}

QString FakeAgentBin::workingFolder() const { return QString::fromUtf8(recorded("cwd")).trimmed(); }

QByteArray FakeAgentBin::input() const { return recorded("stdin"); }

QByteArray FakeAgentBin::recorded(const QString& name) const { return readBytes(recordDir() + '/' + name); }

}  // namespace testsupport
