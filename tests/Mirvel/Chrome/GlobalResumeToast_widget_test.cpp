/*
 * Checks the toast that offers to resume all conversations, mostly through a real AppModel rather
 * than through calls on the toast. The tests put offers into the model, and the toast has to show
 * itself, word its count or hide without being told. A click on one of its buttons goes the other
 * way: it settles the offers in the model, and that hides the toast again. The host window is
 * shown before each test, because a child widget counts as visible only when its ancestors are.
 */
#include "Mirvel/Chrome/GlobalResumeToast.h"

#include "CobaltineKit/Prefs/UserDefaults.h"
#include "CobaltineKit/Store/WorkspaceStore.h"
#include "Mirvel/AppModel/AppModel.h"
#include "Mirvel/AppModel/ThemeStore.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace cobaltine;
using namespace mirvel;

namespace {

class ResumeToastTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The order of the members matters: the preferences need the folder, and the theme needs the
    // preferences.
    std::shared_ptr<UserDefaults> defaults = UserDefaults::open(dir.filePath(QStringLiteral("prefs.json")));
    ThemeStore theme{defaults, [] { return true; }};
    std::unique_ptr<AppModel> model;
    // Declared after the theme and the model, so it is destroyed before them and takes the toast,
    // its child, along while both still exist.
    QWidget host;
    GlobalResumeToast* toast = nullptr;

    void SetUp() override {
        AppModelSetup setup;
        setup.environment = Environment{{"HOME", dir.filePath("home")}, {"PATH", "/usr/bin:/bin"}};
        setup.theme = &theme;
        model = std::make_unique<AppModel>(std::make_shared<WorkspaceStore>(dir.filePath("data")), setup);
        toast = new GlobalResumeToast(*model, theme, &host);
        host.resize(800, 200);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    // The ids are random and belong to no console of the model. offers(3) gives three of them,
    // named session-0 to session-2.
    static QHash<QUuid, QString> offers(int count) {
        QHash<QUuid, QString> made;
        for (int i = 0; i < count; ++i) made.insert(QUuid::createUuid(), QStringLiteral("session-%1").arg(i));
        return made;
    }
};

}  // namespace

TEST_F(ResumeToastTest, ItShowsWhileOffersExistWithTheirCount) {
    EXPECT_FALSE(toast->isVisible());
    struct Case {
        const char* name;
        int offers;
        const char* count;
    };
    // One offer takes the singular "its", more take "their". The empty case comes last, so that a
    // toast already on screen has to hide and clear its text.
    const Case cases[] = {
        {"one", 1, "1 console can resume its conversation"},
        {"two", 2, "2 consoles can resume their conversation"},
        {"twelve", 12, "12 consoles can resume their conversation"},
        {"none", 0, ""},
    };
    for (const Case& c : cases) {
        model->setResumeOffers(offers(c.offers));
        EXPECT_EQ(toast->isVisible(), c.offers > 0) << c.name;
        EXPECT_EQ(toast->countLabel()->text(), c.count) << c.name;
    }
    auto* count = toast->findChild<QLabel*>("resume-all-count");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->textFormat(), Qt::PlainText);
    EXPECT_NE(toast->findChild<QPushButton*>("resume-all-yes"), nullptr);
    EXPECT_NE(toast->findChild<QPushButton*>("resume-all-no"), nullptr);
    QStringList labels;
    for (const QLabel* label : toast->findChildren<QLabel*>()) labels << label->text();
    EXPECT_TRUE(labels.contains("Resume all conversations?"));
}

TEST_F(ResumeToastTest, YesAndNoSettleEveryOfferAndTheToastGoes) {
    struct Case {
        const char* name;
        bool yes;
        bool acceptedAfter;  // consoles without a live slot are settled without counting as accepted
    };
    const Case cases[] = {{"yes", true, false}, {"no", false, false}};
    for (const Case& c : cases) {
        // The click of the previous case emptied the offers, so each case needs new ones.
        model->setResumeOffers(offers(3));
        ASSERT_TRUE(toast->isVisible()) << c.name;
        QTest::mouseClick(c.yes ? toast->yesButton() : toast->noButton(), Qt::LeftButton);
        EXPECT_TRUE(model->resumeOffers().isEmpty()) << c.name;
        EXPECT_FALSE(toast->isVisible()) << c.name;
        EXPECT_EQ(model->acceptedSinceOffers(), c.acceptedAfter) << c.name;
    }
}

TEST_F(ResumeToastTest, ItFollowsTheTheme) {
    model->setResumeOffers(offers(1));
    const QString before = toast->yesButton()->styleSheet();
    // Dark becomes light and any other mode becomes dark. The test doesn't tell the toast about
    // it, so the toast has to follow the theme itself.
    theme.update([](MirvelPreferences& prefs) {
        prefs.appearance.mode =
            prefs.appearance.mode == AppearanceMode::dark ? AppearanceMode::light : AppearanceMode::dark;
    });
    EXPECT_NE(toast->yesButton()->styleSheet(), before);
}
