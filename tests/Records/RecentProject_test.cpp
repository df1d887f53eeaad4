/*
 * Tests how one entry in the list of recent projects is read from JSON and written back. Single
 * entries from a table go through fromJson and the encoder first, to show which faults fail the
 * entry and which only lose the workspace id. A whole list then makes a round trip through the
 * store decoder and encoder, so the same rules are seen at work inside a container.
 */
#include "CobaltineKit/Records/RecentProject.h"
#include "CobaltineKit/Records/StoreCoder.h"
#include "support/RecordJson.h"

#include <gtest/gtest.h>

using namespace cobaltine;
using namespace cobaltine::testing;

TEST(RecentProject, ReadsLenientlyAndKeepsUnknownMembers) {
    struct Case {
        const char* text;
        bool ok;
        bool hasWorkspace;
    };
    const Case cases[] = {
        {R"({"path": "/p", "lastOpenedAt": "2026-03-01T09:00:00Z", "lastWorkspaceId": "6f1c2d3e-4a5b-4c6d-8e7f-90a1b2c3d4e5"})",
         true, true},
        {R"({"path": "/p", "lastOpenedAt": "2026-03-01T09:00:00Z", "lastWorkspaceId": "tab-1"})", true, false},
        {R"({"path": "/p", "lastOpenedAt": "2026-03-01T09:00:00Z", "lastWorkspaceId": 7})", true, false},
        {R"({"path": "/p", "lastOpenedAt": "2026-03-01T09:00:00Z"})", true, false},
        {R"({"lastOpenedAt": "2026-03-01T09:00:00Z"})", false, false},
        {R"({"path": "/p", "lastOpenedAt": "2026-03-01T09:00:00.1Z"})", false, false},
        {R"({"path": ["/p"], "lastOpenedAt": "2026-03-01T09:00:00Z"})", false, false},
    };
    for (const Case& c : cases) {
        auto project = RecentProject::fromJson(parseJson(c.text));
        ASSERT_EQ(project.ok(), c.ok) << c.text;
        if (!project.ok()) continue;
        // A workspace id that is malformed or of the wrong type reads as absent. With "tab-1" or 7
        // the entry still loads, but the next save leaves the member out.
        EXPECT_EQ(project->lastWorkspaceId.has_value(), c.hasWorkspace) << c.text;
        EXPECT_EQ(encodedValue(project.value()).toObject().contains("lastWorkspaceId"), c.hasWorkspace) << c.text;
    }

    auto list = storeDecoder().decode<QList<RecentProject>>(
        R"([{"path": "/a", "lastOpenedAt": "2026-03-01T09:00:00Z", "pinned": true},
            {"path": "/b", "lastOpenedAt": "2026-03-02T09:00:00Z"}])");
    ASSERT_TRUE(list.ok());
    // The unknown member must sit in extra, or the round trip below would lose it.
    EXPECT_EQ(list->first().extra.value("pinned"), JSONValue::boolean(true));
    EXPECT_EQ(storeDecoder().decode<QList<RecentProject>>(storeEncoder().encode(list.value()).value()).value(),
              list.value());
    // One bad entry fails the whole list.
    EXPECT_FALSE(storeDecoder().decode<QList<RecentProject>>(R"([{"path": "/a"}])").ok());
}
