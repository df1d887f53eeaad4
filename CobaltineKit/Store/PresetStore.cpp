#include "CobaltineKit/Store/PresetStore.h"

#include "CobaltineKit/Base/DataFiles.h"
#include "CobaltineKit/Base/SetAside.h"
#include "CobaltineKit/Records/StoreCoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cobaltine {

namespace {

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Every store of the process writes presets files under this lock, so a store being opened never takes
// another's temporary file for a leftover.
std::mutex& fileWrites() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// The whole file; none when it does not exist. Only regular files are read, so that a FIFO or a
// folder in its place can neither block nor be mistaken for a missing file.
std::optional<QByteArray> readWhole(const QString& path, std::optional<QString>& error) {
    const DataFiles::ReadResult read = DataFiles::readRegularFile(path);
    if (read.ok()) return read.bytes;
    // A path through a plain file cannot hold the file either.
    if (read.error == EINVAL)
        error = QStringLiteral("not a regular file");
    else if (read.error != ENOENT && read.error != ENOTDIR)
        error = systemError(read.error);
    return std::nullopt;
}

}  // namespace

QString PresetStoreError::localizedDescription() const {
    const QString name = QFileInfo(path).fileName();
    switch (kind) {
    case Kind::unreadable: return QStringLiteral("%1 can't be read (%2), so it was left unchanged.").arg(name, reason);
    case Kind::createFolder: return QStringLiteral("The folder %1 can't be created.").arg(path);
    case Kind::moveAside: return QStringLiteral("The damaged %1 can't be set aside (%2).").arg(name, reason);
    case Kind::encode: return reason;
    case Kind::write: return QStringLiteral("%1 can't be written (%2).").arg(name, reason);
    }
    return reason;
}

PresetStore::PresetStore(const QString& root) : m_file(QDir(root).filePath(QStringLiteral("presets.json"))) {
    // What a save that was killed left behind.
    std::lock_guard lock(fileWrites());
    DataFiles::removeLeftoverTemporaries(m_file);
}

PresetFile PresetStore::readFile() const {
    PresetFile result;
    const std::optional<QByteArray> data = readWhole(m_file, result.readError);
    if (!data) return result;
    const auto parsed = storeDecoder().parse(*data);
    if (!parsed || !parsed->isArray()) {
        result.damaged = true;
        return result;
    }
    for (const QJsonValue& element : parsed->toArray()) {
        Lossy<PresetRecord> lossy = Lossy<PresetRecord>::read(element);
        if (lossy.value) {
            // Built-in presets come from the application, never from the file.
            if (!lossy.value->builtIn) result.presets.append(std::move(*lossy.value));
        } else if (lossy.raw) {
            result.unreadable.append(std::move(*lossy.raw));
        }
    }
    return result;
}

QList<PresetRecord> PresetStore::all() const {
    QMutexLocker locker(&m_lock);
    return PresetLibrary::builtIn() + readFile().presets;
}

std::optional<PresetStoreError> PresetStore::save(const PresetRecord& preset) {
    QMutexLocker locker(&m_lock);
    const PresetFile file = readFile();
    if (file.readError) return PresetStoreError{PresetStoreError::Kind::unreadable, m_file, *file.readError};
    QList<PresetRecord> presets{preset};
    for (const PresetRecord& existing : file.presets) {
        if (existing.id != preset.id) presets.append(existing);
    }
    return write(presets, file.unreadable, file.damaged);
}

std::optional<PresetStoreError> PresetStore::remove(const QUuid& id) {
    QMutexLocker locker(&m_lock);
    const PresetFile file = readFile();
    if (file.readError) return PresetStoreError{PresetStoreError::Kind::unreadable, m_file, *file.readError};
    QList<PresetRecord> presets;
    for (const PresetRecord& existing : file.presets) {
        if (existing.id != id) presets.append(existing);
    }
    return write(presets, file.unreadable, file.damaged);
}

std::optional<PresetStoreError> PresetStore::moveAside() const {
    // An earlier copy set aside within the same second is kept: the new one gets a number.
    const SetAside::MoveResult moved = SetAside::move(SetAside::Form::backup, m_file);
    if (!moved.ok()) return PresetStoreError{PresetStoreError::Kind::moveAside, m_file, systemError(moved.error)};
    return std::nullopt;
}

std::optional<PresetStoreError> PresetStore::write(const QList<PresetRecord>& presets,
                                                   const QList<JSONValue>& unreadable, bool damaged) const {
    const QString folder = QFileInfo(m_file).absolutePath();
    if (DataFiles::makePrivateFolder(folder) != 0) return PresetStoreError{PresetStoreError::Kind::createFolder, folder, {}};
    if (damaged) {
        if (auto error = moveAside()) return error;
    }

    const auto encodeError = [&](const CodingError& error) {
        return PresetStoreError{PresetStoreError::Kind::encode, m_file, error.localizedDescription()};
    };
    QJsonArray array;
    for (const PresetRecord& preset : presets) {
        auto element = JsonCoding<PresetRecord>::encode(preset);
        if (!element) return encodeError(element.error().atIndex(array.size()));
        array.append(std::move(element).value());
    }
    for (const JSONValue& raw : unreadable) {
        auto element = raw.toJson();
        if (!element) return encodeError(element.error().atIndex(array.size()));
        array.append(std::move(element).value());
    }
    const auto bytes = storeEncoder().encodeValue(array);
    if (!bytes) return encodeError(bytes.error());

    std::lock_guard lock(fileWrites());
    if (const auto error = DataFiles::writeAtomically(m_file, *bytes))
        return PresetStoreError{PresetStoreError::Kind::write, m_file, *error};
    return std::nullopt;
}

}  // namespace cobaltine
