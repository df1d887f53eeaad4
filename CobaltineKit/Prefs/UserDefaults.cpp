/*
 * Holds typed settings in memory behind a mutex and mirrors them to a JSON file through one
 * process-wide serial queue. `open` finds or creates the store for a path, and the constructor
 * waits while `load` fills the state on that queue. Edits pass through `changeAndNotify`, which
 * alters the maps under the lock, queues at most one pending `write` and then emits `changed`.
 * Because loads and writes share the queue, a reopened file is read only after earlier queued
 * writes, and `synchronize` needs just an empty task to wait for them.
 */
#include "CobaltineKit/Prefs/UserDefaults.h"

#include "CobaltineKit/Base/Log.h"
#include "CobaltineKit/Base/SerialQueue.h"
#include "CobaltineKit/Base/DataFiles.h"
#include "CobaltineKit/Base/SetAside.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace cobaltine {

namespace {

// One writer for every store; leaked on purpose so that stores dropped during exit can still flush.
SerialQueue& writerQueue() {
    static SerialQueue* queue = new SerialQueue("mirvel.defaults");
    return *queue;
}

// An entry on disk looks like {"type": "integer", "value": 5} under its key.
const QString kType = QStringLiteral("type");
const QString kValue = QStringLiteral("value");

// Non-finite doubles and negative zero have no exact JSON number form.
QJsonValue doubleJson(double d) {
    if (std::isnan(d)) return QStringLiteral("nan");
    if (std::isinf(d)) return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // -0.0 == 0 is true, so only the sign bit tells the two zeros apart; 0.0 goes on as a plain
    // number.
    if (d == 0 && std::signbit(d)) return QStringLiteral("-0");
    return d;
}

// Undoes `doubleJson`. A value that is neither a number nor one of the four texts gives nothing,
// so the entry counts as undecodable.
std::optional<double> doubleFromJson(const QJsonValue& v) {
    if (v.isDouble()) return v.toDouble();
    const QString text = v.toString();
    if (text == QLatin1String("nan")) return std::nan("");
    if (text == QLatin1String("inf")) return HUGE_VAL;
    if (text == QLatin1String("-inf")) return -HUGE_VAL;
    if (text == QLatin1String("-0")) return -0.0;
    return std::nullopt;
}

// The type tag is what keeps a double 3.0 from coming back as the integer 3, since JSON has a
// single number type.
QJsonObject encode(const DefaultsValue& value) {
    struct Visitor {
        QJsonObject operator()(bool b) const { return {{kType, QStringLiteral("boolean")}, {kValue, b}}; }
        QJsonObject operator()(qint64 i) const { return {{kType, QStringLiteral("integer")}, {kValue, i}}; }
        QJsonObject operator()(double d) const { return {{kType, QStringLiteral("double")}, {kValue, doubleJson(d)}}; }
        QJsonObject operator()(const QString& s) const { return {{kType, QStringLiteral("string")}, {kValue, s}}; }
    };
    return std::visit(Visitor{}, value);
}

// The tag and the JSON value must agree: an "integer" entry holding 2.5 or "5" gives nothing. An
// entry that is no object has no tag and fails too.
std::optional<DefaultsValue> decode(const QJsonValue& entry) {
    const QJsonObject object = entry.toObject();
    const QString type = object.value(kType).toString();
    const QJsonValue v = object.value(kValue);
    if (type == QLatin1String("boolean") && v.isBool()) return v.toBool();
    // An integral number converts whatever the default; anything else gives the default back.
    if (type == QLatin1String("integer") && v.isDouble() && v.toInteger(0) == v.toInteger(1)) return v.toInteger();
    if (type == QLatin1String("double")) {
        if (const auto d = doubleFromJson(v)) return *d;
    }
    if (type == QLatin1String("string") && v.isString()) return v.toString();
    return std::nullopt;
}

// Exact sameness: a double is the same only to the bit, so -0 replaces 0 and a NaN is not written twice.
bool identical(const DefaultsValue& a, const DefaultsValue& b) {
    const auto* x = std::get_if<double>(&a);
    const auto* y = std::get_if<double>(&b);
    if (x && y) return std::bit_cast<quint64>(*x) == std::bit_cast<quint64>(*y);
    // Variants of different types compare unequal, so replacing true with the integer 1 counts as
    // a change.
    return a == b;
}

}  // namespace

QString describe(const DefaultsValue& value) {
    struct Visitor {
        QString operator()(bool b) const {
            return b ? QStringLiteral("boolean:true") : QStringLiteral("boolean:false");
        }
        QString operator()(qint64 i) const { return QStringLiteral("integer:") + QString::number(i); }
        QString operator()(double d) const {
            // The shortest form of a double takes at most 24 characters, so the buffer can't run
            // out. `to_chars` adds no terminator, hence the length taken from `result.ptr`.
            char text[64];
            const auto result = std::to_chars(text, text + sizeof text, d);
            return QStringLiteral("double:") + QString::fromLatin1(text, result.ptr - text);
        }
        QString operator()(const QString& s) const { return QStringLiteral("string:") + s; }
    };
    return std::visit(Visitor{}, value);
}

// The mutex guards everything that changes after loading. `load` itself takes no lock because the
// constructor waits for it before anyone else can reach the state.
struct UserDefaults::State {
    QString path;
    std::mutex mutex;
    QMap<QString, DefaultsValue> values;
    // Entries this version cannot decode, written back as they were.
    QMap<QString, QJsonValue> undecoded;
    // Set only by `load`; while it is false no write is ever queued, which protects a file that
    // could not be read.
    bool persistent = false;
    // True from the queueing of a write until that write takes its snapshot; changes made in
    // between ride along with it.
    bool writeScheduled = false;
    bool lastWriteOk = true;

    // Runs on the writer queue.
    void load() {
        if (path.isEmpty()) return;
        const QFileInfo info(path);
        if (DataFiles::makePrivateFolder(info.absolutePath()) != 0) {
            qCWarning(logStorage) << "Preferences folder can't be created; keeping preferences in memory:" << path;
            return;
        }
        // What a write that was killed left behind (this queue runs every write of the process).
        DataFiles::removeLeftoverTemporaries(path);
        // `exists` follows links, so a dangling link looks absent. The second test sends it to the
        // read below instead of treating the path as free.
        if (!info.exists() && !info.isSymLink()) {
            persistent = true;
            return;
        }
        // Read like the data folder's files: a FIFO or a device in the file's place neither blocks nor is
        // replaced; the preferences then live in memory only.
        const DataFiles::ReadResult read = DataFiles::readRegularFile(path);
        if (!read.ok()) {
            qCWarning(logStorage) << "Preferences can't be read; leaving the file untouched:" << path
                                  << QString::fromLocal8Bit(std::strerror(read.error));
            return;
        }
        const QByteArray& data = read.bytes;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(data, &error);
        // Valid JSON of another shape, such as [1, 2], counts as damaged, and so does an empty
        // file.
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            const SetAside::MoveResult aside = SetAside::move(SetAside::Form::backup, path);
            // Returning with `persistent` still false keeps a later write from replacing the
            // damaged original.
            if (!aside.ok()) {
                qCWarning(logStorage) << "Damaged preferences can't be set aside; keeping preferences in memory:"
                                      << path;
                return;
            }
            qCWarning(logStorage) << "Damaged preferences set aside as" << aside.path;
            persistent = true;
            return;
        }
        const QJsonObject object = document.object();
        // Each key lands in exactly one of the two maps. `update` keeps it so, which is why
        // `write` can merge them in either order.
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (const auto value = decode(it.value()))
                values.insert(it.key(), *value);
            else
                undecoded.insert(it.key(), it.value());
        }
        persistent = true;
    }

    // Runs on the writer queue.
    void write() {
        QJsonObject object;
        {
            // The flag is cleared in the same locked step that copies the maps. Cleared later, a
            // change made after the copy would see a write still pending, queue none and stay off
            // the disk. The file work runs unlocked so readers don't wait for it.
            std::lock_guard lock(mutex);
            writeScheduled = false;
            for (auto it = undecoded.begin(); it != undecoded.end(); ++it) object.insert(it.key(), it.value());
            for (auto it = values.begin(); it != values.end(); ++it) object.insert(it.key(), encode(it.value()));
        }
        std::optional<QString> error;
        // Checked before every write, so a folder deleted since loading is made again.
        if (DataFiles::makePrivateFolder(QFileInfo(path).absolutePath()) != 0)
            error = QStringLiteral("the folder can't be created");
        else
            error = DataFiles::writeAtomically(path, QJsonDocument(object).toJson(QJsonDocument::Indented));
        const bool ok = !error;
        if (!ok) qCWarning(logStorage) << "Preferences can't be written:" << path << *error;
        std::lock_guard lock(mutex);
        // A failed write is not queued again; the values stay in memory, and the next change
        // writes the whole store.
        lastWriteOk = ok;
    }
};

std::shared_ptr<UserDefaults> UserDefaults::open(const QString& filePath) {
    // Stores without a path are not registered, so each call gives a separate one.
    if (filePath.isEmpty()) return std::shared_ptr<UserDefaults>(new UserDefaults(QString()));
    static std::mutex* registryMutex = new std::mutex;
    static auto* registry = new std::map<QString, std::weak_ptr<UserDefaults>>;
    const QString path = normalisedPath(filePath);
    // Held through construction and loading, so two threads opening the same path can't end up
    // with two stores.
    std::lock_guard lock(*registryMutex);
    std::erase_if(*registry, [](const auto& entry) { return entry.second.expired(); });
    // The weak pointer lets a store die with its last holder. A missing path gets an empty entry
    // here, filled below.
    if (auto existing = (*registry)[path].lock()) return existing;
    std::shared_ptr<UserDefaults> created(new UserDefaults(path));
    (*registry)[path] = created;
    return created;
}

// Works on the text alone, without following links: "/a/./b/../c.json" becomes "/a/c.json".
QString UserDefaults::normalisedPath(const QString& filePath) {
    return filePath.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(filePath).absoluteFilePath());
}

UserDefaults::UserDefaults(const QString& filePath) : m_path(filePath), m_state(std::make_shared<State>()) {
    m_state->path = filePath;
    // Loading on the writer queue orders it after the writes of an earlier store of the same file.
    auto state = m_state;
    writerQueue().sync([state] { state->load(); });
}

UserDefaults::~UserDefaults() { synchronize(); }

bool UserDefaults::isPersistent() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->persistent;
}

// An undecodable entry reads as absent here, though it is still in the file.
std::optional<DefaultsValue> UserDefaults::value(const QString& key) const {
    std::lock_guard lock(m_state->mutex);
    const auto it = m_state->values.constFind(key);
    if (it == m_state->values.cend()) return std::nullopt;
    return *it;
}

QMap<QString, DefaultsValue> UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->values;
}

void UserDefaults::set(const QString& key, const DefaultsValue& value) { update({{key, value}}); }

void UserDefaults::remove(const QString& key) { update({{key, std::nullopt}}); }

// Changes apply in order, each seeing the ones before it. Setting an absent key and removing it in
// one batch still reports that key, once.
void UserDefaults::update(const QList<DefaultsChange>& changes) {
    changeAndNotify([&](State& state) {
        QStringList keys;
        for (const DefaultsChange& change : changes) {
            const auto it = state.values.find(change.key);
            const bool same =
                change.value ? (it != state.values.end() && identical(*it, *change.value)) : it == state.values.end();
            // A key written anew replaces whatever undecodable entry it had.
            const bool hadUndecoded = state.undecoded.remove(change.key) > 0;
            // Removing a key that has only an undecodable entry must go on: it has to be reported
            // for the entry to leave the file.
            if (same && !hadUndecoded) continue;
            if (change.value)
                state.values.insert(change.key, *change.value);
            else if (it != state.values.end())
                state.values.erase(it);
            if (!keys.contains(change.key)) keys.append(change.key);
        }
        return keys;
    });
}

void UserDefaults::removeAll() {
    changeAndNotify([](State& state) {
        // No key repeats, as the maps share none; an empty store gives an empty list, so nothing
        // is written or emitted.
        QStringList keys = state.values.keys() + state.undecoded.keys();
        state.values.clear();
        state.undecoded.clear();
        return keys;
    });
}

void UserDefaults::changeAndNotify(const std::function<QStringList(State&)>& change) {
    QStringList keys;
    bool schedule = false;
    {
        std::lock_guard lock(m_state->mutex);
        // `change` runs with the mutex held and must not call the store's public methods that lock
        // it, since the mutex is not recursive.
        keys = change(*m_state);
        schedule = !keys.isEmpty() && m_state->persistent && !m_state->writeScheduled;
        if (schedule) m_state->writeScheduled = true;
    }
    if (schedule) {
        auto state = m_state;
        writerQueue().async([state] { state->write(); });
    }
    // Emitted after the lock is released, so a directly connected slot can read or change the
    // store without deadlock.
    if (!keys.isEmpty()) Q_EMIT changed(keys);
}

bool UserDefaults::synchronize() {
    writerQueue().sync([] {});
    std::lock_guard lock(m_state->mutex);
    // A persistent store that has never written returns true, as `lastWriteOk` starts out true.
    return m_state->persistent && m_state->lastWriteOk;
}

}  // namespace cobaltine
