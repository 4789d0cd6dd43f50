// read_config.xojo, line by line.
#include "tests/examples/example_test.h"

namespace {

TEST_F(ExampleTest, ReadConfig) {
    const std::string text = exampleFile("settings.json");  // TextInputStream.ReadAll

    Object result = rt.callShared("JSONPrimitive", "Parse", text, true).object();
    ASSERT_TRUE(isA(result.get("Root").object(), "JSONObject")) << result.get("ErrorText").text();
    Object settings = result.get("Root").object();

    EXPECT_EQ(settings.call("StringValueByKey", "title").text(), "Inventory");
    const int64_t fontSize = settings.call("IntegerValueByKey", "fontSize").int64();
    EXPECT_EQ(fontSize, 0);
    if (fontSize == 0) settings.assign("IntegerValueByKey", {"fontSize"}, int64_t{12});

    if (isA(settings.call("Operator_Subscript", "window").object(), "JSONObject")) {
        Object window = settings.call("Operator_Subscript", "window").object();
        window.assign("IntegerValueByKey", {"width"}, int64_t{1024});
    }

    if (isA(settings.call("Operator_Subscript", "recent").object(), "JSONArray")) {
        Object recent = settings.call("Operator_Subscript", "recent").object();
        recent.call("InsertString", RBInteger{0}, "c.db");
        while (recent.get("Count").integer() > 3)
            recent.call("RemoveAt", recent.get("Count").integer() - 1);
    }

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

// The example's error branch: what the message is made of.
TEST_F(ExampleTest, ReadConfigReportsARejectedFile) {
    Object result =
        rt.callShared("JSONPrimitive", "Parse", "{\n  \"title\": \"x\",\n  \"title\": 1\n}", true)
            .object();
    EXPECT_TRUE(result.get("Root").object().isNil());
    EXPECT_EQ(result.get("ErrorText").text() + " (line " +
                  std::to_string(result.get("ErrorLine").integer()) + ", column " +
                  std::to_string(result.get("ErrorColumn").integer()) + ")",
              "duplicate object key near '\"title\"' (line 3, column 9)");
}

}  // namespace
