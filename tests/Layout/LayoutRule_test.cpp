// The include rule of the layout: which folders a folder may include. It reads every source file of the
// kit, the application and the helper, and fails on an include the layout forbids, naming file, line and rule.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct Area {
    const char* name;
    QStringList may;  // besides itself; "kit" stands for every kit folder, "app" for every application folder
};

const QStringList kitNonVisual{"Base",   "Records", "Prefs",   "Pty",      "Terminal",     "Store", "Board",
                               "Agents", "Relay",   "Console", "Accounts", "Orchestrator", "Loops", "Onboarding"};
// Shared by Accounts, Orchestrator, Loops and Onboarding. None of these four is in the list, so
// they may not include one another, and neither is Terminal.
const QStringList consoleAndBelow{"Console", "Agents", "Relay", "Store", "Board", "Prefs", "Pty", "Records", "Base"};

// Each key is a kit folder the layout knows, and its list names the other kit folders it may
// include directly. Nothing is followed from list to list: Console may include Relay and Relay may
// include Store, yet Console may not include Store. A folder without an entry makes both the files
// in it and the includes of it violations, so a new folder needs a row here first.
QMap<QString, QStringList> kitRules() {
    return {
        {"Base", {}},
        {"Records", {"Base"}},
        {"Prefs", {"Base"}},
        {"Pty", {"Base"}},
        {"Terminal", {"Base"}},
        {"Store", {"Records", "Base"}},
        {"Board", {"Records", "Base"}},
        {"Agents", {"Records", "Pty", "Base"}},
        {"Relay", {"Agents", "Store", "Records", "Base"}},
        {"Console", {"Agents", "Relay", "Pty", "Records", "Base"}},
        {"Accounts", consoleAndBelow},
        {"Orchestrator", consoleAndBelow},
        {"Loops", consoleAndBelow},
        {"Onboarding", consoleAndBelow},
        {"TerminalView", {"Terminal", "Base"}},
        {"TerminalHost", {"TerminalView", "Terminal", "Console", "Pty", "Prefs", "Records", "Base"}},
    };
}

// Application folders: what they may include of the application; every one may include the whole kit.
QMap<QString, QStringList> appRules() {
    const QStringList features{"Board", "Cards",  "Teams",  "Orchestrator", "Accounts",
                               "Loops", "Chrome", "Panels", "Onboarding",   "Settings"};
    QMap<QString, QStringList> rules{
        {"AppModel", {}},
        {"Desktop", {}},
        {"Widgets", {}},
        {"Board", {"AppModel", "Widgets"}},
        {"Cards", {"Board", "AppModel", "Widgets"}},
        {"Teams", {"Board", "AppModel", "Widgets"}},
        {"Orchestrator", {"Board", "AppModel", "Widgets"}},
        {"Accounts", {"AppModel", "Widgets"}},
        {"Loops", {"AppModel", "Widgets"}},
        {"Chrome", {"AppModel", "Widgets"}},
        {"Panels", {"Board", "AppModel", "Widgets"}},
        {"Onboarding", {"AppModel", "Widgets"}},
        {"Settings", {"AppModel", "Widgets"}},
        {"Resources", {}},
    };
    // Taken before Shell is added, so Shell may include each of the other application folders, and
    // a new row above is open to it at once. No list names Shell, so only Shell's own files may
    // include it.
    QStringList everything = rules.keys();
    rules.insert("Shell", everything);
    return rules;
}

struct Violation {
    QString file;  // relative to the root
    // Counted from 1; 0 when the file as a whole is at fault, as when it can't be read or lies
    // outside the folders.
    int line;
    QString rule;
};

QString describe(const Violation& v) { return v.file + ':' + QString::number(v.line) + ": " + v.rule; }

// Inside AppModel/, the model's satellites get the parts they use; only the model's own sources and the clients of
// its operations (the board command layer, the practice session, the onboarding model) include the model.
bool mayIncludeTheModel(const QString& fileName) {
    // The name must begin with one of the four words and end in .cpp. TeamsModel.cpp fails at the
    // start and AppModelParts.h at the end, so no header gets through, whatever it is called.
    static const QRegularExpression clients(
        R"(^(AppModel|OrchestratorCommand|PracticeSession|OnboardingModel)\w*\.cpp$)");
    return clients.match(fileName).hasMatch();
}

// Checks one include of a file (`fileName`) in `side` ("CobaltineKit", "Mirvel" or "tq_hook") and folder `folder`.
std::optional<QString> check(const QString& side, const QString& folder, const QString& fileName,
                             const QString& included) {
    // The second slash is required: "Mirvel/Main.h" names no folder, does not match and is
    // reported as outside the layout.
    static const QRegularExpression pattern(R"(^(CobaltineKit|Mirvel)/([^/]+)/)");
    const auto kit = kitRules();
    const auto app = appRules();
    // Only paths that begin with one of the two roots are judged. A neighbour included by its bare
    // file name passes without a look at the tables.
    if (!included.startsWith("CobaltineKit/") && !included.startsWith("Mirvel/")) return std::nullopt;
    const auto match = pattern.match(included);
    if (!match.hasMatch()) return included + " is not inside a folder of the layout";
    const QString targetSide = match.captured(1);
    const QString target = match.captured(2);
    // Unknown targets are reported before the including side matters, so a misspelt folder is
    // named as such even for Shell, which may include everything else, and for the helper.
    if (targetSide == "CobaltineKit" && !kit.contains(target)) return target + " is not a kit folder of the layout";
    if (targetSide == "Mirvel" && !app.contains(target)) return target + " is not an application folder of the layout";
    if (side == "tq_hook") return "the hook helper includes nothing of the kit or the application";
    if (side == "CobaltineKit") {
        if (targetSide == "Mirvel")
            return "CobaltineKit/" + folder + " may not include the application (" + included + ")";
        if (target == folder) return std::nullopt;
        // checkTree() has already turned away files in unknown folders, so an empty list here
        // means a folder that may include only itself, such as Base, and not a missing row.
        const QStringList may = kit.value(folder);
        if (!may.contains(target)) {
            // The names come out in the order of the table, and NamesEveryPlantedViolation
            // compares the full text, so reordering a row changes what that test must expect.
            return "CobaltineKit/" + folder + " may include only " +
                   (may.isEmpty() ? QString("itself") : may.join(", ")) + "; not CobaltineKit/" + target;
        }
        return std::nullopt;
    }
    // The application: the whole kit, and what its folder's rule names of the application.
    if (targetSide == "CobaltineKit") return std::nullopt;
    // Has to come before the same-folder test below, which would let every file of AppModel
    // include the model. Only this one header is restricted; the other headers of the folder stay
    // open to its files.
    if (folder == "AppModel" && included == "Mirvel/AppModel/AppModel.h" && !mayIncludeTheModel(fileName))
        return "inside Mirvel/AppModel only AppModel*.cpp, OrchestratorCommand*.cpp, PracticeSession*.cpp and "
               "OnboardingModel*.cpp include Mirvel/AppModel/AppModel.h";
    if (target == folder) return std::nullopt;
    const QStringList may = app.value(folder);
    if (!may.contains(target)) {
        return "Mirvel/" + folder + " may include only the kit" + (may.isEmpty() ? QString() : ", " + may.join(", ")) +
               "; not Mirvel/" + target;
    }
    return std::nullopt;
}

std::vector<Violation> checkTree(const QString& root) {
    std::vector<Violation> found;
    // Matches quoted includes only, with blanks allowed around the #. Lines are read one by one
    // without preprocessing, so both branches of an #if are held to the rule.
    static const QRegularExpression include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    for (const QString side : {"CobaltineKit", "Mirvel", "tq_hook"}) {
        const QString base = root + '/' + side;
        // A root lacking one of the three sides gives no violation for it, so an entirely wrong
        // root would look like a clean tree. TheSourceTreeKeepsTheRule therefore checks for a
        // known folder afterwards.
        if (!QDir(base).exists()) continue;
        QDirIterator it(base, {"*.h", "*.cpp", "*.hpp", "*.cc"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = QDir(root).relativeFilePath(path);
            const QStringList parts = relative.split('/');
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                found.push_back({relative, 0, "cannot be read"});
                continue;
            }
            QString folder;
            if (side != QLatin1String("tq_hook")) {
                // A path needs side, folder and file name: "CobaltineKit/Flat.h" splits into two
                // parts and is reported. The helper has no such folders, so `folder` stays empty
                // for it, and check() doesn't use it on that side.
                if (parts.size() < 3) {
                    found.push_back({relative, 0, "lies outside the folders of the layout"});
                    continue;
                }
                // The folder right under the side decides, however deep the file lies below it.
                folder = parts[1];
                const bool known =
                    side == QLatin1String("CobaltineKit") ? kitRules().contains(folder) : appRules().contains(folder);
                if (!known) {
                    found.push_back({relative, 0, folder + " is not a folder of the layout"});
                    continue;
                }
            }
            int number = 0;
            while (!file.atEnd()) {
                ++number;
                const QString line = QString::fromUtf8(file.readLine());
                const auto match = include.match(line);
                if (!match.hasMatch()) continue;
                if (auto rule = check(side, folder, parts.last(), match.captured(1)))
                    found.push_back({relative, number, *rule});
            }
        }
    }
    // QDirIterator promises no order, and the fixture test compares against a fixed list. A line
    // gives at most one violation and a file-level one ends the work on its file, so no two
    // entries tie. Capitals sort before small letters, which puts tq_hook last.
    std::sort(found.begin(), found.end(), [](const Violation& a, const Violation& b) {
        return std::tie(a.file, a.line) < std::tie(b.file, b.line);
    });
    return found;
}

TEST(LayoutRule, TheSourceTreeKeepsTheRule) {
    const auto found = checkTree(QStringLiteral(MIRVEL_SOURCE_DIR));
    // One failure for each violation, so a single run shows them all.
    for (const auto& v : found) ADD_FAILURE() << describe(v).toStdString();
    // The kit and the helper exist, so the walk really read something.
    EXPECT_TRUE(QDir(QStringLiteral(MIRVEL_SOURCE_DIR "/CobaltineKit/Base")).exists());
}

TEST(LayoutRule, NamesEveryPlantedViolation) {
    const auto found = checkTree(QStringLiteral(MIRVEL_FIXTURES_DIR "/layout"));
    QStringList described;
    for (const auto& v : found) described << describe(v);
    // The whole list must match, so an include wrongly reported fails the test just as a missed
    // one does. The numbers are lines in the fixture files: a line added above a planted include
    // shifts its entry here.
    const QStringList expected{
        "CobaltineKit/Console/Bad.h:4: CobaltineKit/Console may include only Agents, Relay, Pty, Records, Base; "
        "not CobaltineKit/Terminal",
        "CobaltineKit/Console/Bad.h:5: CobaltineKit/Console may not include the application "
        "(Mirvel/AppModel/AppModel.h)",
        "CobaltineKit/Flat.h:0: lies outside the folders of the layout",
        "CobaltineKit/TerminalView/Painter.cpp:2: CobaltineKit/TerminalView may include only Terminal, Base; "
        "not CobaltineKit/Prefs",
        "Mirvel/AppModel/AppModelParts.h:2: inside Mirvel/AppModel only AppModel*.cpp, OrchestratorCommand*.cpp, "
        "PracticeSession*.cpp and OnboardingModel*.cpp include Mirvel/AppModel/AppModel.h",
        "Mirvel/AppModel/Model.h:3: Mirvel/AppModel may include only the kit; not Mirvel/Cards",
        "Mirvel/AppModel/TeamsModel.cpp:1: inside Mirvel/AppModel only AppModel*.cpp, OrchestratorCommand*.cpp, "
        "PracticeSession*.cpp and OnboardingModel*.cpp include Mirvel/AppModel/AppModel.h",
        "Mirvel/Cards/Card.h:3: Mirvel/Cards may include only the kit, Board, AppModel, Widgets; not Mirvel/Teams",
        "Mirvel/Shell/Main.cpp:4: Nowhere is not an application folder of the layout",
        "tq_hook/main.cpp:1: the hook helper includes nothing of the kit or the application",
    };
    EXPECT_EQ(described, expected) << described.join('\n').toStdString();
}

}  // namespace
