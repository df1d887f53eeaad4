#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

// A folder of fake agent programs: shell scripts that record how they were started (arguments,
// environment, working folder, standard input) into a record folder, then run the test's own shell
// text. One recording at a time: each start overwrites the last.
class FakeAgentBin {
public:
    // Shell text that sets $answer to the argument after "-o" (codex's answer file).
    static constexpr const char* findAnswerFile =
        "answer=; prev=; for a in \"$@\"; do [ \"$prev\" = \"-o\" ] && answer=$a; prev=$a; done\n";

    FakeAgentBin();

    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString binDir() const { return m_dir.path() + "/bin"; }
    QString recordDir() const { return m_dir.path() + "/record"; }

    // Writes bin/<name>: records, then runs `behaviour` (with the same "$@"). Without `readsInput` the
    // script never reads its standard input. Returns the script's path.
    QString install(const QString& name, const QByteArray& behaviour, bool readsInput = true) const;

    // What the last start recorded.
    bool ran() const;
    QStringList arguments() const;
    QMap<QString, QString> environment() const;
    QString workingFolder() const;
    QByteArray input() const;
    // A file the behaviour wrote into the record folder ("$REC/<name>" in the script).
    QByteArray recorded(const QString& name) const;

private:
    QTemporaryDir m_dir;
};

}  // namespace testsupport
