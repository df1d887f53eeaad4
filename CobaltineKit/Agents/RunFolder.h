#pragma once

#include <QString>

namespace cobaltine {

// Removes a file or a folder with everything in it; every failure is ignored.
void removeItemQuietly(const QString& path);

// The private folder of one background run: "<prefix><UUID in upper case>" under $XDG_RUNTIME_DIR
// (when it names an existing folder by an absolute path), else under QDir::tempPath(). It is made with mode 0700 and must not
// exist before: a name that is taken is never used, a new UUID is tried. Removed with everything in
// it when the value goes away. Used by the runner, the hand-off brief and the board assistant.
class RunFolder {
public:
    // A folder that could not be made keeps its planned path and `isCreated()` false.
    static RunFolder create(const QString& prefix);

    RunFolder(RunFolder&& other) noexcept;
    RunFolder& operator=(RunFolder&& other) noexcept;
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    ~RunFolder();

    const QString& path() const { return m_path; }
    bool isCreated() const { return m_created; }
    // "<path>/<name>".
    QString file(const QString& name) const { return m_path + QLatin1Char('/') + name; }

    // The folder that holds run folders.
    static QString parentFolder();

private:
    RunFolder(QString path, bool created) : m_path(std::move(path)), m_created(created) {}

    QString m_path;
    bool m_created = false;
};

}  // namespace cobaltine
