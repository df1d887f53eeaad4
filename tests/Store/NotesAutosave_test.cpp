/*
 * Drives the notes autosave with a hand-stepped delay and a real notes folder, to check when text
 * is read, written and reported. An edit passes a text source to schedule(); the source is called
 * only when the delay elapses or a flush needs the text. After an elapsed delay the write runs in
 * the background and its result is posted to the main thread, so those tests pump the event loop,
 * while flush() and refresh() have done their work when they return. The tests load first, since
 * the store refuses to save notes it hasn't read.
 */
#include "CobaltineKit/Store/NotesAutosave.h"

#include "support/Files.h"
#include "support/NotesFolder.h"
#include "support/QtPrinting.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

#include <utility>

using namespace cobaltine;
using namespace std::chrono_literals;
using testsupport::NotesFolder;
using testsupport::pumpUntil;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// A delay the test ends by hand.
class SteppedNotesTimer : public NotesAutosave::DelayTimer {
public:
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        ++starts;
        this->delay = delay;
        m_fire = std::move(fire);
    }
    void cancel() override {
        // Counts only a cancel that stopped a running delay, so a test's count of 1 means a real
        // delay was cut off, however often cancel() is called on an idle timer.
        if (m_fire) ++cancels;
        m_fire = nullptr;
    }
    bool isRunning() const override { return bool(m_fire); }
    void elapse() {
        // The callback is taken out before it runs, so isRunning() is already false inside it and
        // a start() made from there is kept instead of being cleared afterwards.
        auto fire = std::exchange(m_fire, nullptr);
        ASSERT_TRUE(fire) << "no delay runs";
        fire();
    }

    int starts = 0;
    int cancels = 0;
    std::chrono::milliseconds delay{};

private:
    std::function<void()> m_fire;
};

class NotesAutosaveTest : public ::testing::Test {
protected:
    NotesFolder folder;
    // Owned by the autosave, which takes the timer in SetUp. The pointer dangles once autosave is
    // reset, so a test must not use it after that.
    SteppedNotesTimer* timer = nullptr;
    std::unique_ptr<NotesAutosave> autosave;
    std::vector<NotesStore::SaveResult> results;
    int sourceReads = 0;

    void SetUp() override {
        ASSERT_TRUE(folder.dir.isValid());
        auto stepped = std::make_unique<SteppedNotesTimer>();
        timer = stepped.get();
        autosave = std::make_unique<NotesAutosave>(folder.makeStore(), 500ms, std::move(stepped));
        autosave->setOnResult([this](const NotesStore::SaveResult& result) { results.push_back(result); });
    }

    void load(const std::optional<QByteArray>& file = std::nullopt) {
        if (file) writeOutside(*file);
        ASSERT_EQ(autosave->load().kind, NotesStore::LoadResult::Kind::loaded);
    }

    // Another program writes notes.txt, on the store's day.
    void writeOutside(const QByteArray& bytes) {
        writeBytes(folder.notes(), bytes);
        testsupport::setModified(folder.notes(), testsupport::fileTime(folder.now));
    }

    NotesAutosave::TextSource source(const QString& text) {
        // The text is captured by value, so each source keeps the text of its own edit, and
        // sourceReads shows how many of them were really asked.
        return [this, text] {
            ++sourceReads;
            return text;
        };
    }

    // Waits until the queue is idle and what it posted to the main thread has been delivered.
    void deliverPosted() {
        // Pumping proves nothing while a write is still due, so the text must be saved first. The
        // check is skipped once a test has destroyed the autosave.
        ASSERT_FALSE(autosave && autosave->hasUnsavedText());
        bool delivered = false;
        // A marker posted after the autosave's own events. Qt delivers events of equal priority in
        // the order they were posted, so once the marker has run, results posted before it have
        // arrived too.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { delivered = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(pumpUntil([&] { return delivered; }));
    }

    // Returns a value, so it can't use ASSERT macros, which need a void function. It records a
    // failure and returns a default outcome, and the test goes on without reading past the end or
    // throwing from std::get.
    NotesStore::SaveOutcome outcomeAt(size_t index) const {
        if (index >= results.size()) {
            ADD_FAILURE() << "no result " << index;
            return {};
        }
        if (const auto* error = std::get_if<NotesStore::SaveError>(&results[index])) {
            ADD_FAILURE() << "result " << index << " failed: " << error->text().toStdString();
            return {};
        }
        return std::get<NotesStore::SaveOutcome>(results[index]);
    }
};

}  // namespace

namespace cobaltine {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// the type it prints, outside the unnamed namespace above.
void PrintTo(const NotesAutosave::Refresh& refresh, std::ostream* out) {
    *out << "{kind " << int(refresh.kind) << ", text \"" << refresh.text.toStdString() << "\", message \""
         << refresh.message.toStdString() << "\", keptAt \"" << refresh.keptAt.value_or("none").toStdString() << "\"}";
}
}  // namespace cobaltine

TEST_F(NotesAutosaveTest, TenEditsWithinTheDelayWriteOnceTheTenthTextReadOnce) {
    load();
    for (int edit = 1; edit <= 10; ++edit) autosave->schedule(source(QStringLiteral("edit %1").arg(edit)));
    EXPECT_EQ(timer->starts, 1);  // later edits do not restart the delay
    EXPECT_EQ(timer->delay, 500ms);
    EXPECT_EQ(sourceReads, 0);
    EXPECT_TRUE(autosave->hasUnsavedText());

    timer->elapse();
    EXPECT_EQ(sourceReads, 1);
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    EXPECT_EQ(outcomeAt(0), (NotesStore::SaveOutcome{true, {}, std::nullopt}));
    EXPECT_EQ(readBytes(folder.notes()), "edit 10");
    EXPECT_FALSE(autosave->hasUnsavedText());

    autosave->schedule(source("edit 11"));
    EXPECT_EQ(timer->starts, 2);
}

TEST_F(NotesAutosaveTest, AFlushRightAfterAnEditSavesBeforeItReturnsAndNoBackgroundWriteFollows) {
    load();
    autosave->schedule(source("typed"));
    EXPECT_EQ(autosave->flush(), std::nullopt);
    EXPECT_EQ(readBytes(folder.notes()), "typed");
    EXPECT_EQ(timer->cancels, 1);
    EXPECT_FALSE(timer->isRunning());
    EXPECT_EQ(results.size(), 1u);  // reported before the flush returned
    deliverPosted();
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(sourceReads, 1);
}

TEST_F(NotesAutosaveTest, AFlushWithNothingToSaveGivesNoneAndReportsNothing) {
    load();
    EXPECT_EQ(autosave->flush(), std::nullopt);
    deliverPosted();
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(QFileInfo::exists(folder.notes()));
}

TEST_F(NotesAutosaveTest, AFailedBackgroundWriteIsSavedAgainByTheNextFlush) {
    load();
    // A folder at the path of notes.txt makes the read before the save fail, also when the tests
    // run as root, which a permission change would not.
    ASSERT_TRUE(QDir().mkpath(folder.notes()));  // notes.txt cannot be read
    autosave->schedule(source("draft"));
    timer->elapse();
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    const auto* error = std::get_if<NotesStore::SaveError>(&results[0]);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), "Couldn't read notes.txt before saving, so it was left as it is: Is a directory.");
    EXPECT_TRUE(autosave->hasUnsavedText());

    ASSERT_TRUE(QDir().rmdir(folder.notes()));
    EXPECT_EQ(autosave->flush(), std::nullopt);
    EXPECT_EQ(readBytes(folder.notes()), "draft");
    EXPECT_EQ(outcomeAt(1), (NotesStore::SaveOutcome{true, {}, std::nullopt}));
    // Still one read: the failed write's text was kept, and the flush saved that copy without
    // asking the source again.
    EXPECT_EQ(sourceReads, 1);
    EXPECT_FALSE(autosave->hasUnsavedText());
}

TEST_F(NotesAutosaveTest, ARefreshSavesOverAnOutsideChangeWhileTextIsUnsaved) {
    load("one\n");
    autosave->schedule(source("one\ntwo\n"));
    writeOutside("outside\n");

    EXPECT_EQ(autosave->refresh(), NotesAutosave::RefreshResult(NotesAutosave::Refresh{
                                       NotesAutosave::Refresh::Kind::savedOver, {}, {}, std::nullopt}));
    EXPECT_EQ(readBytes(folder.notes()), "one\ntwo\n");
    EXPECT_FALSE(timer->isRunning());
    const QString kept = folder.history("notes-2026-03-14-092653.txt");
    // The outside version is both the one copy made and the version reported as replaced, so the
    // same path appears twice.
    EXPECT_EQ(outcomeAt(0), (NotesStore::SaveOutcome{true, {kept}, kept}));
    EXPECT_EQ(readBytes(kept), "outside\n");
}

TEST_F(NotesAutosaveTest, ARefreshLeavesPendingTextWaitingWhileTheFileHoldsTheLastSavedBytes) {
    load("one\n");
    autosave->schedule(source("one\ntwo\n"));
    EXPECT_EQ(autosave->refresh(), NotesAutosave::RefreshResult(NotesAutosave::Refresh{}));
    // An unchanged file gives the refresh no reason to save early, so the source isn't read and
    // the delay goes on.
    EXPECT_EQ(sourceReads, 0);
    EXPECT_TRUE(timer->isRunning());
    EXPECT_EQ(readBytes(folder.notes()), "one\n");
    EXPECT_TRUE(results.empty());
}

TEST_F(NotesAutosaveTest, ARefreshWithNothingUnsavedReloadsTheFile) {
    using Kind = NotesAutosave::Refresh::Kind;
    load("one two\n");
    writeOutside("one\n");
    const QString kept = folder.history("notes-2026-03-14-092653.txt");
    // Reloading "one" over "one two" loses text, so the last saved version goes to history first.
    // The refresh itself reports the copy; no save result is given.
    EXPECT_EQ(autosave->refresh(), NotesAutosave::RefreshResult(NotesAutosave::Refresh{Kind::reloaded, "one\n", {}, kept}));
    EXPECT_EQ(readBytes(kept), "one two\n");

    writeOutside("one\n\xff");
    const auto refused = autosave->refresh();
    ASSERT_TRUE(std::holds_alternative<NotesAutosave::Refresh>(refused));
    EXPECT_EQ(std::get<NotesAutosave::Refresh>(refused).kind, Kind::unreadable);
    EXPECT_TRUE(std::get<NotesAutosave::Refresh>(refused).message.startsWith("notes.txt isn't UTF-8 text"));
    EXPECT_TRUE(results.empty());
}

TEST_F(NotesAutosaveTest, AnOlderResultNeverFollowsANewerOne) {
    load();
    autosave->schedule(source("first"));
    timer->elapse();  // the write of "first" is on the queue
    autosave->schedule(source("second"));
    EXPECT_EQ(autosave->flush(), std::nullopt);
    // The flush wrote "second" while the result of "first" was still undelivered. That older
    // result has to be dropped when it comes, or the last one reported would describe text that is
    // no longer in the file.
    ASSERT_EQ(results.size(), 1u);
    deliverPosted();  // the first write's result arrives now, after the flush's
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(readBytes(folder.notes()), "second");
}

TEST_F(NotesAutosaveTest, DestroyingTheAutosaveFinishesAHandedOverWriteAndReportsNothing) {
    load();
    autosave->schedule(source("last words"));
    timer->elapse();
    // The destructor has to wait for the write already on the queue. The callback captures the
    // fixture, so a result delivered after this point would come from an autosave that is gone.
    autosave.reset();
    EXPECT_EQ(readBytes(folder.notes()), "last words");
    deliverPosted();
    EXPECT_TRUE(results.empty());
}
