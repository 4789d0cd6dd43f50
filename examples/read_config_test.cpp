// read_config.xojo, line by line.
#include "tests/examples/example_test.h"

namespace {

// Follows a settings file from text to edited text. Each handle fetched from settings works on the
// node inside the tree, so edits to window and recent appear in the final GetSource without being
// stored back.
TEST_F(ExampleTest, ReadConfig) {
    const std::string text = exampleFile("settings.json");  // TextInputStream.ReadAll

    Object result = rt.callShared("JSONPrimitive", "Parse", text, true).object();
    ASSERT_FALSE(result.get("Root").object().isNil()) << result.get("ErrorText").text();
    ASSERT_TRUE(isA(result.get("Root").object(), "JSONObject"));
    Object settings = result.get("Root").object();

    EXPECT_EQ(settings.call("StringValueByKey", "title").text(), "Inventory");
    const int64_t fontSize = settings.call("IntegerValueByKey", "fontSize").int64();
    EXPECT_EQ(fontSize, 0);
    // Reading gave 0, which this code takes as not set; a 0 really stored in the file would be
    // replaced too. The new member goes to the end of the object, as the expected text shows.
    if (fontSize == 0) settings.assign("IntegerValueByKey", {"fontSize"}, int64_t{12});

    if (isA(settings.call("Operator_Subscript", "window").object(), "JSONObject")) {
        Object window = settings.call("Operator_Subscript", "window").object();
        window.assign("IntegerValueByKey", {"width"}, int64_t{1024});
    }

    if (isA(settings.call("Operator_Subscript", "recent").object(), "JSONArray")) {
        Object recent = settings.call("Operator_Subscript", "recent").object();
        // The newest entry goes to the front and the loop then removes from the back until three
        // are left, so the oldest names go first.
        recent.call("InsertString", RBInteger{0}, "c.db");
        while (recent.get("Count").integer() > 3)
            recent.call("RemoveAt", recent.get("Count").integer() - 1);
    }

    // The key keeps its place ahead of fontSize, which was assigned earlier: replacing a value
    // does not move its member.
    settings.assign("BooleanValueByKey", {"autosave"}, false);

    EXPECT_EQ(settings.call("GetSource").text(), R"({
    "title": "Inventory",
    "window": {
        "width": 1024,
        "height": 600
    },
    "recent": [
        "c.db",
        "b.db",
        "a.db"
    ],
    "autosave": false,
    "fontSize": 12
})");
}

// The example's two error branches: what each message is made of.
TEST_F(ExampleTest, ReadConfigReportsAFileItCannotUse) {
    const struct {
        const char *text, *message;
    } cases[] = {
        {"{\n  \"title\": \"x\",\n  \"title\": 1\n}",
         "settings.json: duplicate object key near '\"title\"' (line 3, column 9)"},
        {"[\"title\"]", "settings.json: the settings are not a JSON object"},
    };
    for (const auto &c : cases) {
        Object result = rt.callShared("JSONPrimitive", "Parse", c.text, true).object();
        std::string message;
        // A nil Root means the parse failed, so it is tested before the class; only then do the
        // error properties go into the message.
        if (result.get("Root").object().isNil())
            message = "settings.json: " + result.get("ErrorText").text() + " (line " +
                      std::to_string(result.get("ErrorLine").integer()) + ", column " +
                      std::to_string(result.get("ErrorColumn").integer()) + ")";
        else if (!isA(result.get("Root").object(), "JSONObject"))
            message = "settings.json: the settings are not a JSON object";
        EXPECT_EQ(message, c.message);
    }
}

}  // namespace
