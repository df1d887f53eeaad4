/*
 * Polls a log file on a serial queue and turns its complete new lines into events for the handler.
 * start queues the first poll and each poll is followed by the next; until a file is adopted a
 * poll searches for one, and from then on it reads onward from m_offset. When searching for a new
 * log, promptSubmitted must first open a time window, and the shared matcher decides which tail
 * owns which log. m_stopped and m_bound sit behind m_stateLock so that other threads can read
 * them, while the reading state is touched only on the queue.
 */
#include "CobaltineKit/Agents/CodexLogTail.h"

#include "CobaltineKit/Agents/CodexRollout.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>

#include <unistd.h>

namespace cobaltine {

// The constructor is private, so std::make_shared cannot be used. Tails must be held by a
// shared_ptr, because start and the other queued calls depend on weak_from_this.
std::shared_ptr<CodexLogTail> CodexLogTail::create(QString sessionsRoot, Mode mode,
                                                   std::shared_ptr<RolloutMatcher> matcher,
                                                   RolloutMatcher::Submissions submissions, double pollInterval,
                                                   double armWindow, EventHandler onEvent) {
    return std::shared_ptr<CodexLogTail>(new CodexLogTail(std::move(sessionsRoot), std::move(mode), std::move(matcher),
                                                          std::move(submissions), pollInterval, armWindow,
                                                          std::move(onEvent)));
}

// m_armedUntil starts in the distant past, so a search for a new log does nothing before the first
// prompt is reported.
CodexLogTail::CodexLogTail(QString sessionsRoot, Mode mode, std::shared_ptr<RolloutMatcher> matcher,
                           RolloutMatcher::Submissions submissions, double pollInterval, double armWindow,
                           EventHandler onEvent)
    : m_id(QUuid::createUuid()), m_sessionsRoot(std::move(sessionsRoot)), m_mode(std::move(mode)),
      m_matcher(std::move(matcher)), m_submissions(std::move(submissions)), m_pollInterval(pollInterval),
      m_armWindow(armWindow), m_onEvent(std::move(onEvent)), m_queue("cobaltine.codex-tail"),
      m_armedUntil(CodexRollout::distantPast()) {}

CodexLogTail::~CodexLogTail() {
    // A dropped tail polls no more and leaves the matcher, stopped or not.
    {
        std::lock_guard lock(m_stateLock);
        m_stopped = true;
    }
    m_queue.shutdown();
    m_matcher->unregister(m_id);
}

bool CodexLogTail::isStopped() const {
    std::lock_guard lock(m_stateLock);
    return m_stopped;
}

bool CodexLogTail::isBound() const {
    std::lock_guard lock(m_stateLock);
    return m_bound;
}

QString CodexLogTail::resolvedFolder(const QString& path) {
    const QFileInfo info(path);
    // The canonical path is empty when nothing exists there, hence the absolute path as a
    // fallback. Both sides of a folder comparison pass through here, so a link and its target
    // count as the same folder.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

void CodexLogTail::start() {
    // Queued blocks hold a weak pointer, so a waiting poll does not keep a dropped tail alive.
    std::weak_ptr<CodexLogTail> weak = weak_from_this();
    m_queue.async([weak] {
        auto self = weak.lock();
        // A second start finds m_timerRunning set and returns, which prevents two chains of polls.
        // A stopped tail cannot be started again.
        if (!self || self->isStopped() || self->m_timerRunning) return;
        // The tail registers before its first poll, as that poll may already ask the matcher who
        // owns a log. A tail that follows an existing session does not register.
        if (const auto* discover = std::get_if<DiscoverNew>(&self->m_mode))
            self->m_matcher->registerTail(self->m_id, resolvedFolder(discover->cwd), discover->spawnedAt,
                                          self->m_submissions);
        self->m_timerRunning = true;
        self->poll();
        self->scheduleNextPoll();
    });
}

void CodexLogTail::scheduleNextPoll() {
    std::weak_ptr<CodexLogTail> weak = weak_from_this();
    const auto interval =
        std::chrono::duration_cast<SerialQueue::Duration>(std::chrono::duration<double>(m_pollInterval));
    // The next poll is queued only after the current one has finished, so polls do not overlap and
    // a long one pushes back the next.
    m_queue.asyncAfter(interval, [weak] {
        auto self = weak.lock();
        if (!self || !self->m_timerRunning) return;
        self->poll();
        self->scheduleNextPoll();
    });
}

void CodexLogTail::promptSubmitted(const QDateTime& at) {
    std::weak_ptr<CodexLogTail> weak = weak_from_this();
    m_queue.async([weak, at] {
        // The later end wins, so reports that arrive out of order cannot shorten the window. With
        // a window of 30 seconds, a prompt at 12:00:00 arms until 12:00:30, and one from 11:59:50
        // reported afterwards changes nothing.
        if (auto self = weak.lock())
            self->m_armedUntil = std::max(self->m_armedUntil, at.addMSecs(qint64(self->m_armWindow * 1000)));
    });
}

void CodexLogTail::poll() {
    if (isStopped()) return;
    if (!m_file) discover();
    if (m_file) readAppended();
}

void CodexLogTail::discover() {
    if (const auto* follow = std::get_if<FollowExisting>(&m_mode)) {
        const auto path = CodexRollout::file(follow->sessionId, m_sessionsRoot);
        if (!path) return;
        const QFileInfo info(*path);
        // Reading begins at the present end of the log, so the turns already in it raise no
        // events. A newly discovered log is adopted at 0 instead and read from its first line.
        adopt(*path, info.exists() ? quint64(std::max<qint64>(info.size(), 0)) : 0);
        return;
    }
    discoverNew(std::get<DiscoverNew>(m_mode));
}

void CodexLogTail::discoverNew(const DiscoverNew& mode) {
    if (!(QDateTime::currentDateTimeUtc() < m_armedUntil)) return;
    const QString folder = resolvedFolder(mode.cwd);
    // Two seconds of slack: for a spawn at 10:00:05, a log created at 10:00:03 still qualifies.
    const QDateTime earliest = mode.spawnedAt.addSecs(-2);

    struct Candidate {
        QString path;
        QDateTime createdAt;
    };
    std::vector<Candidate> candidates;
    for (const QString& path : CodexRollout::recentFiles(m_sessionsRoot)) {
        // Paths that are already settled are dropped first, which saves reading their dates and
        // first lines on every poll.
        if (m_notOurs.contains(path) || m_matcher->isClaimed(path)) continue;
        const QDateTime createdAt = CodexRollout::creationDate(path);
        if (createdAt >= earliest) candidates.push_back({path, createdAt});
    }
    // Candidates are tried oldest first, and equal dates keep the order of recentFiles.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.createdAt < b.createdAt; });

    for (const Candidate& candidate : candidates) {
        const auto line = CodexRollout::firstLine(candidate.path);
        if (!line) continue;  // the first line may still be being written
        const auto meta = CodexRollout::meta(*line);
        // This verdict rests on a complete first line, so it is remembered and the file is not
        // opened again by this tail.
        if (!meta || !meta->isCli || meta->isSubagent || resolvedFolder(meta->cwd) != folder) {
            m_notOurs.insert(candidate.path);
            continue;
        }
        RolloutMatcher::FirstTurn turn{std::nullopt, std::nullopt, false};
        // Finding the first turn can mean reading far into the log, so it is done only when the
        // matcher needs it; otherwise the empty turn is passed on.
        if (m_matcher->needsTaskStart(candidate.path, folder, candidate.createdAt)) {
            if (auto cached = m_firstTurnCache.constFind(candidate.path); cached != m_firstTurnCache.constEnd()) {
                turn = *cached;
            } else {
                turn = CodexRollout::firstTurn(candidate.path);
                // Read again on the next poll until the turn's start and its prompt are both known.
                if (turn.taskStartedAt && turn.promptSettled) m_firstTurnCache.insert(candidate.path, turn);
            }
        }
        const auto owner = m_matcher->owner(candidate.path, folder, candidate.createdAt, turn);
        // The path is not put into m_notOurs here, because the matcher may answer differently on a
        // later poll.
        if (owner != m_id) continue;
        // If the binding is refused, the loop goes on to the next candidate.
        if (m_matcher->bind(m_id, candidate.path)) {
            adopt(candidate.path, 0);
            return;
        }
    }
}

void CodexLogTail::adopt(const QString& path, quint64 offset) {
    m_file = path;
    m_offset = offset;
    std::lock_guard lock(m_stateLock);
    m_bound = true;
}

void CodexLogTail::readAppended() {
    if (!m_input) {
        // Only a regular file: a FIFO or a folder in the log's place is never read, and never blocks the queue.
        DataFiles::RegularFile input(*m_file);
        if (!input.isOpen()) return;
        m_input.emplace(std::move(input));
    }
    if (::lseek(m_input->descriptor(), off_t(m_offset), SEEK_SET) < 0) return;
    for (;;) {
        // The handler may call stop while lines are being drained, so this is checked again before
        // each chunk.
        if (isStopped()) break;
        QByteArray chunk;
        if (m_input->readInto(chunk, readChunk) <= 0) break;
        // The offset also counts the bytes of an unfinished line. They wait in m_partial and are
        // not read from the file a second time.
        m_offset += quint64(chunk.size());
        m_partial.append(chunk);
        drainLines();
    }
}

// With "ab\ncd\nef" in m_partial, the lines ab and cd are handled and ef stays until its newline
// arrives.
void CodexLogTail::drainLines() {
    qsizetype start = 0;
    for (qsizetype lf = m_partial.indexOf('\n', start); lf >= 0; lf = m_partial.indexOf('\n', start)) {
        if (isStopped()) return;
        const QByteArrayView line(m_partial.constData() + start, lf - start);
        start = lf + 1;
        // The line is a view into m_partial, so the buffer must stay unchanged during the call.
        // Handled lines are removed together after the loop, which also avoids moving the
        // remaining bytes once per line.
        if (const auto event = CodexRollout::event(line)) m_onEvent(*event);
    }
    m_partial.remove(0, start);
}

void CodexLogTail::stop() {
    // A call from inside the handler is already on the queue, and waiting for the queue there
    // would mean waiting for itself.
    if (m_queue.isCurrent()) {
        stopOnQueue();
        return;
    }
    // A queue that is already shut down runs nothing more, so the steps can run here.
    if (!m_queue.sync([this] { stopOnQueue(); })) stopOnQueue();
}

void CodexLogTail::stopOnQueue() {
    {
        std::lock_guard lock(m_stateLock);
        m_stopped = true;
    }
    m_timerRunning = false;
    m_matcher->unregister(m_id);
}

}  // namespace cobaltine
