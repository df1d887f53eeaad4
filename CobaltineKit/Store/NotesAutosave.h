#pragma once

#include "CobaltineKit/Store/NotesStore.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace cobaltine {

class SerialQueue;

// Saves the notes in the background while the user types: the newest text at most once per delay, counted
// from the first edit after the previous write, on one serial queue that owns every call into the store;
// results come back on the main thread, never an older one after a newer one. Load, flush (panel closing,
// quit) and refresh (panel opening, application active) wait on the queue. The notes model owns it.
//
// The editor hands over a text source, not the text: `schedule` costs no whole-text work per key. The
// source is called on the main thread at most once per hand-over: when the delay ends, or at a flush (a
// refresh that must save flushes). Give one that reads the editor's current text exactly as typed (for a
// QTextDocument, toRawText with its paragraph separators turned into line breaks, not toPlainText, which
// also turns no-break spaces into spaces); it must stay callable until it is read or replaced by the next
// `schedule`. Everything here is called on the main thread.
class NotesAutosave {
public:
    using TextSource = std::function<QString()>;
    using ResultAction = std::function<void(const NotesStore::SaveResult&)>;

    struct Refresh {
        enum class Kind { reloaded, unreadable, unchanged, savedOver };
        Kind kind = Kind::unchanged;
        QString text;     // reloaded
        QString message;  // unreadable
        std::optional<QString> keptAt;
        bool operator==(const Refresh&) const = default;
    };
    using RefreshResult = std::variant<Refresh, NotesStore::SaveError>;

    // The single-shot delay, on the main thread: the application's runs on the event loop; tests step it.
    class DelayTimer {
    public:
        virtual ~DelayTimer() = default;
        // Calls `fire` once, `delay` from now, unless cancelled first.
        virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
        virtual void cancel() = 0;
        virtual bool isRunning() const = 0;
    };

    static inline const std::string queueLabel = "com.ferrolumine.mirvel.notes";

    // Without a timer, a precise main-thread QTimer. From here on the store is the queue's: reach it only
    // through the autosave.
    NotesAutosave(std::shared_ptr<NotesStore> store, std::chrono::milliseconds delay,
                  std::unique_ptr<DelayTimer> timer = nullptr);
    // Drops the pending text and the timer; a write already handed to the queue is finished first.
    ~NotesAutosave();
    NotesAutosave(const NotesAutosave&) = delete;
    NotesAutosave& operator=(const NotesAutosave&) = delete;

    // Given every save result that is newer than the last one given, on the main thread.
    void setOnResult(ResultAction action);

    // After every edit. Starts the delay unless it runs; a running delay is not restarted.
    void schedule(TextSource source);
    // Saves the pending or unsaved text now and gives the save's error, if any; nothing to save gives none
    // and reports nothing.
    std::optional<NotesStore::SaveError> flush();
    // After the file may have changed outside: reloads it when nothing is unsaved, else saves over it.
    RefreshResult refresh();
    NotesStore::LoadResult load();
    bool hasUnsavedText();

private:
    struct Writer;
    struct Core;

    std::shared_ptr<Core> m_core;  // the main thread's state; what the queue posts back holds it weakly
};

}  // namespace cobaltine
