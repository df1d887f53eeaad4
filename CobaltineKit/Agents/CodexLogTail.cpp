#include "CobaltineKit/Agents/CodexLogTail.h"

#include "CobaltineKit/Agents/CodexRollout.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>

namespace cobaltine {

std::shared_ptr<CodexLogTail> CodexLogTail::create(QString sessionsRoot, Mode mode,
                                                   std::shared_ptr<RolloutMatcher> matcher,
                                                   RolloutMatcher::EnterTimes enterTimes, double pollInterval,
                                                   double armWindow, EventHandler onEvent) {
    return std::shared_ptr<CodexLogTail>(new CodexLogTail(std::move(sessionsRoot), std::move(mode),
                                                          std::move(matcher), std::move(enterTimes), pollInterval,
                                                          armWindow, std::move(onEvent)));
}

CodexLogTail::CodexLogTail(QString sessionsRoot, Mode mode, std::shared_ptr<RolloutMatcher> matcher,
                           RolloutMatcher::EnterTimes enterTimes, double pollInterval, double armWindow,
                           EventHandler onEvent)
    : id_(QUuid::createUuid()),
      sessionsRoot_(std::move(sessionsRoot)),
      mode_(std::move(mode)),
      matcher_(std::move(matcher)),
      enterTimes_(std::move(enterTimes)),
      pollInterval_(pollInterval),
      armWindow_(armWindow),
      onEvent_(std::move(onEvent)),
      queue_("cobaltine.codex-tail"),
      armedUntil_(CodexRollout::distantPast()) {}

CodexLogTail::~CodexLogTail() {
    // A dropped tail polls no more and leaves the matcher, stopped or not.
    {
        std::lock_guard lock(stateLock_);
        stopped_ = true;
    }
    queue_.shutdown();
    matcher_->unregister(id_);
}

bool CodexLogTail::isStopped() const {
    std::lock_guard lock(stateLock_);
    return stopped_;
}

bool CodexLogTail::isBound() const {
    std::lock_guard lock(stateLock_);
    return bound_;
}

QString CodexLogTail::resolvedFolder(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

void CodexLogTail::start() {
    std::weak_ptr<CodexLogTail> weak = weak_from_this();
    queue_.async([weak] {
        auto self = weak.lock();
        if (!self || self->isStopped() || self->timerRunning_) return;
        if (const auto* discover = std::get_if<DiscoverNew>(&self->mode_))
            self->matcher_->registerTail(self->id_, resolvedFolder(discover->cwd), discover->spawnedAt,
                                         self->enterTimes_);
        self->timerRunning_ = true;
        self->poll();
        self->scheduleNextPoll();
    });
}

void CodexLogTail::scheduleNextPoll() {
    std::weak_ptr<CodexLogTail> weak = weak_from_this();
    const auto interval = std::chrono::duration_cast<SerialQueue::Duration>(std::chrono::duration<double>(pollInterval_));
    queue_.asyncAfter(interval, [weak] {
        auto self = weak.lock();
        if (!self || !self->timerRunning_) return;
        self->poll();
        self->scheduleNextPoll();
    });
}

void CodexLogTail::promptSubmitted(const QDateTime& at) {
    std::weak_ptr<CodexLogTail> weak = weak_from_this();
    queue_.async([weak, at] {
        if (auto self = weak.lock())
            self->armedUntil_ = std::max(self->armedUntil_, at.addMSecs(qint64(self->armWindow_ * 1000)));
    });
}

void CodexLogTail::poll() {
    if (isStopped()) return;
    if (!file_) discover();
    if (file_) readAppended();
}

void CodexLogTail::discover() {
    if (const auto* follow = std::get_if<FollowExisting>(&mode_)) {
        const auto path = CodexRollout::file(follow->sessionId, sessionsRoot_);
        if (!path) return;
        const QFileInfo info(*path);
        adopt(*path, info.exists() ? quint64(std::max<qint64>(info.size(), 0)) : 0);
        return;
    }
    discoverNew(std::get<DiscoverNew>(mode_));
}

void CodexLogTail::discoverNew(const DiscoverNew& mode) {
    if (!(QDateTime::currentDateTimeUtc() < armedUntil_)) return;
    const QString folder = resolvedFolder(mode.cwd);
    const QDateTime earliest = mode.spawnedAt.addSecs(-2);

    struct Candidate {
        QString path;
        QDateTime createdAt;
    };
    std::vector<Candidate> candidates;
    for (const QString& path : CodexRollout::recentFiles(sessionsRoot_)) {
        if (notOurs_.contains(path) || matcher_->isClaimed(path)) continue;
        const QDateTime createdAt = CodexRollout::creationDate(path);
        if (createdAt >= earliest) candidates.push_back({path, createdAt});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.createdAt < b.createdAt; });

    for (const Candidate& candidate : candidates) {
        const auto line = CodexRollout::firstLine(candidate.path);
        if (!line) continue;  // the first line may still be being written
        const auto meta = CodexRollout::meta(*line);
        if (!meta || !meta->isCli || meta->isSubagent || resolvedFolder(meta->cwd) != folder) {
            notOurs_.insert(candidate.path);
            continue;
        }
        std::optional<QDateTime> taskStartedAt;
        if (matcher_->needsTaskStart(candidate.path, folder, candidate.createdAt)) {
            if (auto cached = taskStartCache_.constFind(candidate.path); cached != taskStartCache_.constEnd()) {
                taskStartedAt = *cached;
            } else if ((taskStartedAt = CodexRollout::firstTaskStartedAt(candidate.path))) {
                taskStartCache_.insert(candidate.path, *taskStartedAt);
            }
        }
        const auto owner = matcher_->owner(candidate.path, folder, candidate.createdAt, taskStartedAt);
        if (owner != id_) continue;
        if (matcher_->bind(id_, candidate.path)) {
            adopt(candidate.path, 0);
            return;
        }
    }
}

void CodexLogTail::adopt(const QString& path, quint64 offset) {
    file_ = path;
    offset_ = offset;
    std::lock_guard lock(stateLock_);
    bound_ = true;
}

void CodexLogTail::readAppended() {
    QFile input(*file_);
    if (!input.open(QIODevice::ReadOnly)) return;
    input.seek(qint64(offset_));
    for (;;) {
        if (isStopped()) break;
        const QByteArray chunk = input.read(readChunk);
        if (chunk.isEmpty()) break;
        offset_ += quint64(chunk.size());
        partial_.append(chunk);
        drainLines();
    }
}

void CodexLogTail::drainLines() {
    qsizetype start = 0;
    for (qsizetype lf = partial_.indexOf('\n', start); lf >= 0; lf = partial_.indexOf('\n', start)) {
        if (isStopped()) return;
        const QByteArrayView line(partial_.constData() + start, lf - start);
        start = lf + 1;
        if (const auto event = CodexRollout::event(line)) onEvent_(*event);
    }
    partial_.remove(0, start);
}

void CodexLogTail::stop() {
    if (queue_.isCurrent()) {
        stopOnQueue();
        return;
    }
    // A queue that is already shut down runs nothing more, so the steps can run here.
    if (!queue_.sync([this] { stopOnQueue(); })) stopOnQueue();
}

void CodexLogTail::stopOnQueue() {
    {
        std::lock_guard lock(stateLock_);
        stopped_ = true;
    }
    timerRunning_ = false;
    matcher_->unregister(id_);
}

}  // namespace cobaltine
