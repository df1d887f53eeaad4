#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace cobaltine {

// A stored value keeps its type across runs: a Boolean stays a Boolean, an integer an integer, a double
// a double (non-finite ones included).
using DefaultsValue = std::variant<bool, qint64, double, QString>;

// "type:value", with doubles in their shortest exact form ("double:0.1", "double:-inf"); for logs and tests.
QString describe(const DefaultsValue& value);

// One entry of a batch: a value to store, or none to remove the key.
struct DefaultsChange {
    QString key;
    std::optional<DefaultsValue> value;
};

// A typed key-value store kept in one JSON file, shared by every caller in the process that opens the
// same file. Safe to use from any thread. Changes are visible at once and reach the disk shortly after,
// atomically, on one writer thread shared by all stores (`synchronize` waits for that; dropping the last
// holder of a store waits too).
//
// A file that cannot be parsed is moved aside ("<name>.bak-<stamp>") and the store starts empty; a file
// that exists but cannot be read is left alone and the store keeps its values in memory only. Entries
// this version cannot decode are kept and written back untouched.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    // The store of this file, shared with every other holder in the process. An empty path gives a
    // store that lives in memory only.
    static std::shared_ptr<UserDefaults> open(const QString& filePath);

    // The form of a path under which stores are shared and `filePath` is given.
    static QString normalisedPath(const QString& filePath);

    ~UserDefaults() override;

    QString filePath() const { return m_path; }
    // Whether changes reach the file.
    bool isPersistent() const;

    std::optional<DefaultsValue> value(const QString& key) const;
    // The value when it is stored with exactly this type.
    template <typename T>
    std::optional<T> get(const QString& key) const {
        const auto stored = value(key);
        if (stored && std::holds_alternative<T>(*stored)) return std::get<T>(*stored);
        return std::nullopt;
    }
    // Every readable key and value, taken at one instant.
    QMap<QString, DefaultsValue> dictionaryRepresentation() const;

    void set(const QString& key, const DefaultsValue& value);
    void remove(const QString& key);
    // Applies all changes at once: readers see none or all of them; one notification, one write.
    void update(const QList<DefaultsChange>& changes);
    // Empties the whole store.
    void removeAll();

    // Waits until every change so far is on disk; false when the last write failed or the store is not
    // persistent.
    bool synchronize();

Q_SIGNALS:
    // The keys whose values changed; emitted on the thread that made the change, after it is visible.
    void changed(const QStringList& keys);

private:
    struct State;
    explicit UserDefaults(const QString& filePath);
    // `change` edits the state under the lock and returns the keys it changed.
    void changeAndNotify(const std::function<QStringList(State&)>& change);

    const QString m_path;
    // Shared with pending writes, which may outlive this object.
    std::shared_ptr<State> m_state;
};

}  // namespace cobaltine
