/*
 * Saves notes text a delay after a change, with the disk work on a serial queue. Core holds the
 * main thread's state: the pending text source, the timer and the result numbers. Writer holds the
 * queue's: the store and the text not saved yet. The timer path takes the text, writes it
 * asynchronously and posts the result back to the main thread, while flush, refresh and load block
 * on the queue. As the queue is serial, a blocking call sees the writes handed over before it.
 */
#include "CobaltineKit/Store/NotesAutosave.h"

#include "CobaltineKit/Base/SerialQueue.h"

#include <QCoreApplication>
#include <QTimer>

#include <utility>

namespace cobaltine {

namespace {

class MainThreadTimer : public NotesAutosave::DelayTimer {
public:
    MainThreadTimer() {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // Moved out before the call, so a callback that starts the timer again keeps its new
            // m_fire instead of having it cleared.
            auto fire = std::move(m_fire);
            m_fire = nullptr;
            if (fire) fire();
        });
    }
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        m_fire = std::move(fire);
        m_timer.start(delay);
    }
    void cancel() override {
        m_timer.stop();
        m_fire = nullptr;
    }
    bool isRunning() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};

}  // namespace

// The queue's side: every call into the store.
struct NotesAutosave::Writer {
    std::shared_ptr<NotesStore> store;
    std::optional<QString> unsaved;  // handed over and not saved yet; a failed save leaves it for the next flush

    NotesStore::SaveResult write(const QString& text) {
        unsaved = text;
        NotesStore::SaveResult result = store->save(text);
        // flush passes a reference to unsaved itself, so it may be reset only once save is done
        // with the text.
        if (std::holds_alternative<NotesStore::SaveOutcome>(result)) unsaved.reset();
        return result;
    }

    std::optional<NotesStore::SaveResult> flush(std::optional<QString> text) {
        if (text) unsaved = std::move(text);
        // Without new text this retries what an earlier failed save left; with neither, the store
        // is not touched.
        if (!unsaved) return std::nullopt;
        return write(*unsaved);
    }
};

// The main thread's side.
struct NotesAutosave::Core : std::enable_shared_from_this<NotesAutosave::Core> {
    std::chrono::milliseconds delay{};
    std::unique_ptr<DelayTimer> timer;
    TextSource pending;
    ResultAction onResult;
    quint64 issued = 0;
    quint64 reported = 0;
    std::shared_ptr<Writer> writer;
    std::unique_ptr<SerialQueue> queue;

    void fire() {
        if (!pending) return;
        const TextSource source = std::exchange(pending, nullptr);
        const quint64 number = ++issued;
        // source() runs here, on the calling thread, so the queue gets a finished string. Writer
        // is captured strongly and Core weakly, so a queued write needs no live autosave.
        queue->async([writer = writer, self = weak_from_this(), number, text = source()] {
            NotesStore::SaveResult result = writer->write(text);
            // The application object outlives every autosave; the result finds its autosave there, or not.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, number, result = std::move(result)] {
                    if (auto core = self.lock()) core->report(number, result);
                },
                Qt::QueuedConnection);
        });
    }

    void report(quint64 number, const NotesStore::SaveResult& result) {
        // flush reports at once, while a timer write's result is still posted: if write 3 is
        // queued and flush reports 4 first, 3 arrives later and is dropped.
        if (number <= reported) return;  // a newer result is already out
        reported = number;
        if (onResult) onResult(result);
    }
};

NotesAutosave::NotesAutosave(std::shared_ptr<NotesStore> store, std::chrono::milliseconds delay,
                             std::unique_ptr<DelayTimer> timer)
    : m_core(std::make_shared<Core>()) {
    m_core->delay = delay;
    m_core->timer = timer ? std::move(timer) : std::make_unique<MainThreadTimer>();
    m_core->writer = std::make_shared<Writer>();
    m_core->writer->store = std::move(store);
    m_core->queue = std::make_unique<SerialQueue>(queueLabel);
}

NotesAutosave::~NotesAutosave() {
    m_core->timer->cancel();
    // Writes already handed over still land; their results find no autosave.
    m_core->queue->sync([] {});
    m_core->queue->shutdown();
}

void NotesAutosave::setOnResult(ResultAction action) { m_core->onResult = std::move(action); }

void NotesAutosave::schedule(TextSource source) {
    m_core->pending = std::move(source);
    // A running timer is not restarted, only the source is replaced: with a 500 ms delay, changes
    // at 0, 200 and 400 ms give one save at 500 ms, from the last source.
    if (m_core->timer->isRunning()) return;
    m_core->timer->start(m_core->delay, [self = std::weak_ptr<Core>(m_core)] {
        if (auto core = self.lock()) core->fire();
    });
}

std::optional<NotesStore::SaveError> NotesAutosave::flush() {
    Core& core = *m_core;
    core.timer->cancel();
    std::optional<QString> text;
    if (core.pending) text = std::exchange(core.pending, nullptr)();
    const quint64 number = ++core.issued;
    std::optional<NotesStore::SaveResult> result;
    // Writes queued earlier finish first, so this newest text lands last. Capturing locals by
    // reference works because sync waits.
    core.queue->sync([&] { result = core.writer->flush(std::move(text)); });
    if (!result) return std::nullopt;
    core.report(number, *result);
    if (const auto* error = std::get_if<NotesStore::SaveError>(&*result)) return *error;
    return std::nullopt;
}

NotesAutosave::RefreshResult NotesAutosave::refresh() {
    Core& core = *m_core;
    const bool pending = bool(core.pending);
    bool unsaved = false;
    bool changed = false;
    core.queue->sync([&] {
        unsaved = pending || core.writer->unsaved.has_value();
        changed = core.writer->store->changedOnDisk();
    });
    if (!changed) return Refresh{};
    // Unsaved text wins over the changed file: it is flushed and nothing is reloaded.
    if (unsaved) {
        if (auto error = flush()) return *error;
        return Refresh{Refresh::Kind::savedOver, {}, {}, std::nullopt};
    }
    std::optional<NotesStore::ReloadResult> reload;
    core.queue->sync([&] { reload = core.writer->store->reload(); });
    if (const auto* error = std::get_if<NotesStore::SaveError>(&*reload)) return *error;
    const auto& done = std::get<NotesStore::Reload>(*reload);
    switch (done.kind) {
    case NotesStore::Reload::Kind::reloaded: return Refresh{Refresh::Kind::reloaded, done.text, {}, done.keptAt};
    case NotesStore::Reload::Kind::unreadable:
        return Refresh{Refresh::Kind::unreadable, {}, done.message, done.keptAt};
    case NotesStore::Reload::Kind::unchanged: break;
    }
    return Refresh{};
}

NotesStore::LoadResult NotesAutosave::load() {
    NotesStore::LoadResult result;
    m_core->queue->sync([&] { result = m_core->writer->store->load(); });
    return result;
}

bool NotesAutosave::hasUnsavedText() {
    // Text not yet handed over gives the answer without waiting for the queue.
    if (m_core->pending) return true;
    bool unsaved = false;
    m_core->queue->sync([&] { unsaved = m_core->writer->unsaved.has_value(); });
    return unsaved;
}

}  // namespace cobaltine
