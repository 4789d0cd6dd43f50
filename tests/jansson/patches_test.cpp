// What jansson's own suite does not reach in our patches to it, tested on the
// jansson the plug-in links: frees deferred below 32 levels, the loop check's
// set of open containers once it outgrows its first slots, and the writer's
// depth limit on trees built by stores, the limited comparison of shared
// trees, a string's value kept in its node's block or out of it, and a parsed
// object's members in its node's block. Every block jansson takes is
// counted, so a tree not freed whole, or a block freed twice, fails.
#include <gtest/gtest.h>
#include <jansson.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// jansson's allocations, while a test runs.
struct Blocks {
    std::unordered_set<void *> live;
    size_t unknownFrees = 0;
};

Blocks &blocks() {
    static Blocks instance;
    return instance;
}

void *countedMalloc(size_t size) {
    void *block = std::malloc(size);
    if (block) blocks().live.insert(block);
    return block;
}

void countedFree(void *block) {
    if (block && !blocks().live.erase(block)) ++blocks().unknownFrees;
    std::free(block);
}

class PatchesTest : public ::testing::Test {
  protected:
    void SetUp() override { json_set_alloc_funcs(countedMalloc, countedFree); }

    void TearDown() override {
        EXPECT_EQ(blocks().live.size(), 0u) << "blocks jansson did not give back";
        EXPECT_EQ(blocks().unknownFrees, 0u) << "blocks freed twice or never taken";
        json_set_alloc_funcs(std::malloc, std::free);
        blocks() = Blocks();
    }

    static size_t liveBlocks() { return blocks().live.size(); }

    // `levels` containers from the top, arrays and objects by turns, each
    // the only element or member ("k") of the one above; `containers` gets
    // them top first. The innermost holds `inside` (a reference taken over)
    // or nothing.
    static json_t *chain(size_t levels, json_t *inside = nullptr,
                         std::vector<json_t *> *containers = nullptr) {
        json_t *top = nullptr, *above = nullptr;
        for (size_t level = 0; level < levels; ++level) {
            json_t *container = level % 2 ? json_object() : json_array();
            if (containers) containers->push_back(container);
            if (!above)
                top = container;
            else
                store(above, container);
            above = container;
        }
        if (inside) store(above, inside);
        return top;
    }

    // The compact text of chain(levels) whose innermost holds `inner` (the
    // text of a value) or nothing.
    static std::string chainText(size_t levels, const std::string &inner = "") {
        std::string text = inner;
        for (size_t level = levels; level-- > 0;) {
            const bool object = level % 2;
            if (text.empty())
                text = object ? "{}" : "[]";
            else
                text = (object ? "{\"k\":" : "[") + text + (object ? "}" : "]");
        }
        return text;
    }

    // chain(levels) whose every container also holds `side`: an array as its
    // first element, an object after the way down, as "s". Its text goes to
    // *text.
    static json_t *ladder(size_t levels, json_t *side, std::string *text) {
        std::vector<json_t *> containers;
        json_t *tree = chain(levels, nullptr, &containers);
        for (json_t *container : containers) {
            if (json_is_array(container))
                json_array_insert(container, 0, side);
            else
                json_object_set(container, "s", side);
        }
        const std::string sideText = written(side);
        text->clear();
        for (size_t level = levels; level-- > 0;) {
            if (level % 2)
                *text = (text->empty() ? "{" : "{\"k\":" + *text + ",") + "\"s\":" + sideText + "}";
            else
                *text = "[" + sideText + (text->empty() ? "" : "," + *text) + "]";
        }
        return tree;
    }

    // Stores a reference taken over: appended to an array, "k" of an object.
    static void store(json_t *container, json_t *value) {
        if (json_is_array(container))
            json_array_append_new(container, value);
        else
            json_object_set_new(container, "k", value);
    }

    // An array holding a second reference to every container of `tree`
    // (arrays and objects, depth first), so that each is held twice.
    static json_t *holdEveryContainer(json_t *tree) {
        json_t *keeper = json_array();
        std::vector<json_t *> open = {tree};
        while (!open.empty()) {
            json_t *container = open.back();
            open.pop_back();
            if (!json_is_array(container) && !json_is_object(container)) continue;
            if (json_array_append(keeper, container)) ADD_FAILURE() << "no memory";
            if (json_is_array(container)) {
                for (size_t i = 0; i < json_array_size(container); ++i)
                    open.push_back(json_array_get(container, i));
            } else {
                const char *key;
                json_t *value;
                json_object_foreach(container, key, value) open.push_back(value);
            }
        }
        return keeper;
    }
    // What the writer hands to a callback before it refuses a loop found
    // where the innermost of chain(levels) holds a container of the chain:
    // every opening bracket, with an object's key, and nothing more.
    static std::string openings(size_t levels) {
        std::string text;
        for (size_t level = 0; level < levels; ++level) text += level % 2 ? "{\"k\":" : "[";
        return text;
    }
    // The pieces json_dump_callback gives, joined, and whether it refused.
    static std::string pieces(const json_t *json, bool *refused) {
        std::string text;
        *refused = json_dump_callback(
                       json,
                       [](const char *buffer, size_t size, void *data) {
                           static_cast<std::string *>(data)->append(buffer, size);
                           return 0;
                       },
                       &text, JSON_COMPACT) != 0;
        return text;
    }
    static std::string written(const json_t *json) {
        char *text = json_dumps(json, JSON_COMPACT | JSON_ENCODE_ANY);
        std::string result = text ? text : "(refused)";
        countedFree(text);  // jansson's allocation like any other
        return result;
    }
};

// Around the 32 levels freed by recursion and far below them.
TEST_F(PatchesTest, TreesOfEveryDepthAreFreedWhole) {
    for (size_t levels : {31, 32, 33, 34, 65, 100000}) {
        json_decref(chain(levels, json_integer(int64_t(levels))));
        EXPECT_EQ(liveBlocks(), 0u) << levels << " levels";
    }
}

// Many containers waiting at once: levels 30 to 36 each hold a hundred
// small trees besides the way down.
TEST_F(PatchesTest, WideLevelsBelowTheRecursionAreFreedWhole) {
    std::vector<json_t *> containers;
    json_t *tree = chain(40, json_string("bottom"), &containers);
    for (size_t level = 30; level <= 36; ++level)
        for (int i = 0; i < 100; ++i) {
            json_t *side = chain(5, json_real(0.5));
            if (json_is_array(containers[level]))
                json_array_append_new(containers[level], side);
            else
                json_object_set_new(containers[level], std::to_string(i).c_str(), side);
        }
    json_decref(tree);
}

// A subtree held in two places of one tree, above and below the recursion's
// reach, in either order: freed once, when its second holder goes.
TEST_F(PatchesTest, ASharedSubtreeIsFreedOnce) {
    for (bool deepFirst : {false, true}) {
        std::vector<json_t *> containers;
        json_t *tree = chain(70, nullptr, &containers);
        json_t *shared = chain(40, json_string("shared"));
        const size_t first = deepFirst ? 50 : 10, second = deepFirst ? 10 : 50;
        json_array_append(containers[first - first % 2], shared);  // arrays: even levels
        json_array_append_new(containers[second - second % 2], shared);
        json_decref(tree);
        EXPECT_EQ(liveBlocks(), 0u) << (deepFirst ? "deep first" : "shallow first");
    }
}

// A subtree the tree holds twice below 32 levels, and that is held from
// outside too, outlives the tree intact.
TEST_F(PatchesTest, ASubtreeHeldElsewhereOutlivesTheTree) {
    std::vector<json_t *> containers;
    json_t *tree = chain(60, nullptr, &containers);
    json_t *shared = chain(40, json_integer(7));
    json_array_append(containers[40], shared);
    json_array_append(containers[58], shared);
    const std::string before = written(shared);
    const size_t withTree = liveBlocks();
    json_decref(tree);
    EXPECT_LT(liveBlocks(), withTree);
    EXPECT_EQ(shared->refcount, 1u);
    EXPECT_EQ(written(shared), before);
    EXPECT_EQ(written(shared), chainText(40, "7"));
    json_decref(shared);
}

// A container holding a subtree at every level, so that at each level one
// more container opens and closes while all above it stay open; each is held
// a second time from outside, since only containers held more than once go
// into the loop check's set: the set grows far past its first slots and
// removes entries all along. Written several times, the text is the same
// each time. A deep subtree held many times over is no loop either, however
// the set was rearranged by its growth while it was open.
TEST_F(PatchesTest, ManyOpenContainersAreWrittenAlikeEachTime) {
    json_t *side = json_pack("{s:[i]}", "a", 1);
    std::string want;
    json_t *tree = ladder(1500, side, &want);
    json_t *keeper = holdEveryContainer(tree);
    for (int time = 0; time < 3; ++time) EXPECT_EQ(written(tree), want) << "time " << time;

    std::string deepText;
    json_t *deep = ladder(200, side, &deepText);
    json_t *many = json_array();
    for (int i = 0; i < 20; ++i) json_array_append(many, deep);
    want = "[" + deepText;
    for (int i = 1; i < 20; ++i) want += "," + deepText;
    EXPECT_EQ(written(many), want + "]");

    json_decref(side);
    json_decref(tree);
    json_decref(keeper);
    json_decref(deep);
    json_decref(many);
}

// A container inside itself is found at any depth, with every container of
// the way also held from outside (the set grown) or none but the loop's,
// and only while the loop is there.
TEST_F(PatchesTest, ALoopIsFoundAfterTheSetGrew) {
    for (bool heldTwice : {false, true}) {
        for (size_t levels : {17, 33, 100, 2000}) {
            for (size_t target : {size_t{0}, levels / 2, levels - 2}) {
                std::vector<json_t *> containers;
                json_t *tree = chain(levels, nullptr, &containers);
                json_t *keeper = heldTwice ? holdEveryContainer(tree) : json_array();
                json_t *innermost = containers.back();
                store(innermost, json_incref(containers[target]));
                EXPECT_EQ(written(tree), "(refused)")
                    << levels << " levels, loop to " << target << (heldTwice ? ", shared" : "");
                // Found where it closes, after the same output.
                bool refused = false;
                EXPECT_EQ(pieces(tree, &refused), openings(levels)) << levels << " levels";
                EXPECT_TRUE(refused);
                // Broken again, it is written.
                if (json_is_array(innermost))
                    json_array_clear(innermost);
                else
                    json_object_clear(innermost);
                EXPECT_EQ(written(tree), chainText(levels)) << levels << " levels";
                json_decref(tree);
                json_decref(keeper);
            }
        }
    }
}

// A loop back to the container the dump starts from, which only the loop
// holds (its one reference is the innermost's): refused where it closes, at
// the top as anywhere else, not levels further down.
TEST_F(PatchesTest, ALoopThroughTheTopHeldOnlyByTheLoopIsFound) {
    for (size_t levels : {2, 3, 40}) {
        std::vector<json_t *> containers;
        json_t *tree = chain(levels, nullptr, &containers);
        store(containers.back(), tree);  // the reference given up to the loop
        EXPECT_EQ(written(tree), "(refused)") << levels << " levels";
        bool refused = false;
        EXPECT_EQ(pieces(tree, &refused), openings(levels)) << levels << " levels";
        EXPECT_TRUE(refused);
        json_incref(tree);  // kept while the loop is broken
        if (json_is_array(containers.back()))
            json_array_clear(containers.back());
        else
            json_object_clear(containers.back());
        EXPECT_EQ(written(tree), chainText(levels)) << levels << " levels";
        json_decref(tree);
    }
}

// The writer goes as deep as the parser reads, 2048 levels of values, on
// trees built by stores too, and refuses one level more.
TEST_F(PatchesTest, TheWriterStopsBelow2048Levels) {
    for (size_t levels : {2047, 2048, 2049}) {
        json_t *empty = chain(levels);
        json_t *holding = chain(levels - 1, json_true());
        const bool fits = levels <= 2048;
        EXPECT_EQ(written(empty), fits ? chainText(levels) : "(refused)") << levels;
        EXPECT_EQ(written(holding), fits ? chainText(levels - 1, "true") : "(refused)") << levels;
        json_decref(empty);
        json_decref(holding);
    }
}

// A tree whose every level holds the level below twice (an array as both
// its elements, an object as "a" and "b"): 2^levels paths to its bottom
// over levels + 1 containers.
json_t *doubling(size_t levels, json_int_t bottom) {
    json_t *below = json_pack("[I]", bottom);
    for (size_t level = 0; level < levels; ++level) {
        json_t *above = level % 2 ? json_object() : json_array();
        if (json_is_array(above)) {
            json_array_append(above, below);
            json_array_append(above, below);
        } else {
            json_object_set(above, "a", below);
            json_object_set(above, "b", below);
        }
        json_decref(below);
        below = above;
    }
    return below;
}

// Compared with itself, with a shallow copy (which shares its levels) or
// with a tree built alike, each pair of shared containers is walked once:
// a walk of all 2^60 paths would not end.
TEST_F(PatchesTest, ASharedTreeIsComparedOncePerPairOfNodes) {
    json_t *tree = doubling(60, 1), *alike = doubling(60, 1), *other = doubling(60, 2);
    json_t *shallow = json_copy(tree);
    EXPECT_TRUE(json_equal_limited(tree, tree));
    EXPECT_TRUE(json_equal_limited(tree, shallow));
    EXPECT_TRUE(json_equal_limited(shallow, alike));
    EXPECT_FALSE(json_equal_limited(tree, other));
    for (json_t *json : {tree, alike, other, shallow}) json_decref(json);
}

// A subtree found equal near the top is still refused where it is met again
// too deep, as a walk through it would refuse it; a tree deeper than the
// limit is unequal to itself.
TEST_F(PatchesTest, ASharedSubtreeFoundEqualStillKeepsTheDepthLimit) {
    for (size_t levels : {2037, 2038}) {
        json_t *shared = chain(10);  // its bottom 9 levels below it
        json_t *tree = json_array();
        json_array_append(tree, shared);                     // bottom at depth 10
        json_array_append_new(tree, chain(levels, shared));  // bottom at levels + 10
        EXPECT_EQ(json_equal_limited(tree, tree), levels + 10 < 2048) << levels;
        json_decref(tree);
    }
    for (size_t levels : {2048, 2049}) {
        json_t *tree = chain(levels);
        EXPECT_EQ(json_equal_limited(tree, tree), levels <= 2048) << levels;
        json_decref(tree);
    }
}

// Under a comma-decimal LC_NUMERIC a parse error quotes a real as it is
// written, through either reader (stock jansson quotes the copy it made for
// strtod, "1,5"), and the real reads as in any locale.
TEST_F(PatchesTest, AnErrorQuotesARealAsWrittenUnderACommaLocale) {
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE.UTF-8 locale: the build makes one with localedef where "
                        "it can, into the build tree (LOCPATH)";
    const std::string text = "{\"a\" 1.5}";
    json_error_t fromBuffer, fromString;
    json_t *refused = json_loadb(text.data(), text.size(), 0, &fromBuffer);
    json_t *refusedToo = json_loads(text.c_str(), 0, &fromString);
    json_t *real = json_loads("[1.5]", 0, nullptr);
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(refusedToo, nullptr);
    EXPECT_STREQ(fromBuffer.text, "':' expected near '1.5'");
    EXPECT_STREQ(fromString.text, "':' expected near '1.5'");
    EXPECT_EQ(json_real_value(json_array_get(real, 0)), 1.5);
    json_decref(real);
}

}  // namespace

// A string's bytes share its node's block until a longer value moves them
// out; every value set must read back, the node's own bytes included.
TEST_F(PatchesTest, AStringKeepsEveryValueSetOnIt) {
    json_t *parsed = json_loads("[\"a\\u00e9\\\"b\", \"plain text\"]", 0, nullptr);
    ASSERT_TRUE(parsed);
    json_t *strings[] = {json_string("hello world"), json_sprintf("%d-%s", 42, "x"),
                         json_deep_copy(json_array_get(parsed, 0)), json_array_get(parsed, 1)};
    const char *expected[] = {"hello world", "42-x", "a\xc3\xa9\"b", "plain text"};
    for (size_t i = 0; i < 4; ++i) {
        json_t *string = strings[i];
        ASSERT_TRUE(string);
        EXPECT_STREQ(json_string_value(string), expected[i]);
        const std::string longer = std::string(expected[i]) + " and a good deal more";
        const std::string steps[] = {"ab", "", longer, "xyz", longer + longer};
        for (const std::string &step : steps) {
            ASSERT_EQ(json_string_setn(string, step.data(), step.size()), 0);
            EXPECT_EQ(std::string(json_string_value(string), json_string_length(string)), step);
            EXPECT_EQ(json_string_value(string)[step.size()], '\0');
        }
        // its own bytes, overlapping what they become
        ASSERT_EQ(json_string_set(string, json_string_value(string) + 1), 0);
        EXPECT_EQ(std::string(json_string_value(string)), (longer + longer).substr(1));
    }
    json_t *own = json_string("abcdef");
    ASSERT_EQ(json_string_set(own, json_string_value(own) + 2), 0);
    EXPECT_STREQ(json_string_value(own), "cdef");
    json_decref(own);
    for (size_t i = 0; i < 3; ++i) json_decref(strings[i]);
    json_decref(parsed);
}

// A parsed array's table fits its elements exactly, inside the node's block
// up to 8 of them; every change that outgrows it must keep the elements.
TEST_F(PatchesTest, AParsedArrayGrowsAndShrinksFromEverySize) {
    for (size_t size : {0, 1, 2, 8, 9, 20}) {
        SCOPED_TRACE(size);
        std::string text = "[";
        for (size_t i = 0; i < size; ++i) text += (i ? "," : "") + std::to_string(i);
        text += "]";
        json_t *parsed = json_loads(text.c_str(), 0, nullptr);
        json_t *empty = json_loads("[]", 0, nullptr);
        ASSERT_TRUE(parsed && empty);
        EXPECT_EQ(written(parsed), text);
        ASSERT_EQ(json_array_extend(parsed, empty), 0);
        ASSERT_EQ(json_array_insert_new(parsed, 0, json_string("first")), 0);
        ASSERT_EQ(json_array_append_new(parsed, json_string("last")), 0);
        ASSERT_EQ(json_array_extend(empty, parsed), 0);
        const std::string inner = text.substr(1, text.size() - 2);
        const std::string expected = "[\"first\"," + inner + (size ? "," : "") + "\"last\"]";
        EXPECT_EQ(written(parsed), expected);
        EXPECT_EQ(written(empty), expected);
        ASSERT_EQ(json_array_remove(parsed, 0), 0);
        ASSERT_EQ(json_array_clear(empty), 0);
        EXPECT_EQ(written(empty), "[]");
        json_decref(parsed);
        json_decref(empty);
    }
}

// A parsed object keeps its pairs (and up to 8 members' buckets) in its
// node's block, the first of two duplicate keys makes it member by member;
// every change must leave it as the same changes leave an object built by
// sets, a member's iterator valid while it is a member, and no block lost or
// freed twice.
TEST_F(PatchesTest, AParsedObjectChangesAsABuiltOne) {
    for (size_t size : {0, 1, 2, 8, 9, 16, 17, 40}) {
        for (bool duplicate : {false, true}) {
            if (duplicate && size == 0) continue;
            SCOPED_TRACE(std::to_string(size) + (duplicate ? " and a duplicate" : ""));
            std::string text = "{";
            json_t *built = json_object();
            for (size_t i = 0; i < size; ++i) {
                // keys of every length around a pair's alignment
                const std::string key = "k" + std::string(i % 9, 'x') + std::to_string(i);
                text += (i ? "," : "") + ("\"" + key + "\":") + std::to_string(i);
                json_object_set_new(built, key.c_str(), json_integer((json_int_t)i));
            }
            if (duplicate) {
                text += ",\"k0\":\"again\"";
                json_object_set_new(built, "k0", json_string("again"));
            }
            text += "}";
            json_t *parsed = json_loads(text.c_str(), 0, nullptr);
            ASSERT_TRUE(parsed && built);
            auto same = [&](const char *step) {
                SCOPED_TRACE(step);
                EXPECT_EQ(written(parsed), written(built));
                EXPECT_TRUE(json_equal(parsed, built));
                for (size_t flags : {size_t(JSON_SORT_KEYS), size_t(JSON_INDENT(2))}) {
                    char *a = json_dumps(parsed, flags), *b = json_dumps(built, flags);
                    EXPECT_STREQ(a, b);
                    countedFree(a);
                    countedFree(b);
                }
            };
            same("as parsed");

            // an iterator on the last member stays valid through all that follows
            void *last = nullptr;
            for (void *at = json_object_iter(parsed); at; at = json_object_iter_next(parsed, at))
                last = at;
            const std::string lastKey = last ? json_object_iter_key(last) : "";
            for (json_t *object : {parsed, built}) {
                if (size > 1) json_object_del(object, "k0");
                json_object_set_new(object, "k0", json_string("readded"));
                if (size > 2) {  // kx1 is not the last
                    json_object_set_new(object, "kx1", json_true());
                    json_object_deln(object, "kx1", 3);
                }
                for (int i = 0; i < 20; ++i)  // past the parsed buckets
                    json_object_set_new(object, ("new" + std::to_string(i)).c_str(), json_null());
            }
            same("deleted, set again, grown");
            if (last) {
                EXPECT_EQ(json_object_iter_key(last), lastKey);
                EXPECT_EQ(json_object_iter_value(last), json_object_get(parsed, lastKey.c_str()));
                EXPECT_EQ(json_object_iter_at(parsed, lastKey.c_str()), last);
            }

            json_t *copy = json_copy(parsed), *deep = json_deep_copy(parsed);
            EXPECT_EQ(written(copy), written(built));
            EXPECT_EQ(written(deep), written(built));
            // a parsed object updated, beside one built from it
            json_t *other = json_loads(text.c_str(), 0, nullptr), *otherBuilt = json_object();
            ASSERT_EQ(json_object_update(otherBuilt, other), 0);
            ASSERT_EQ(json_object_update(other, parsed), 0);
            ASSERT_EQ(json_object_update(otherBuilt, parsed), 0);
            EXPECT_EQ(written(other), written(otherBuilt));
            for (json_t *value : {copy, deep, other, otherBuilt}) json_decref(value);

            // every member but the last gone, by iterator walk as the plug-in
            // deletes; then all of them, and the object used again
            for (json_t *object : {parsed, built}) {
                for (void *at = json_object_iter(object); at;) {
                    void *next = json_object_iter_next(object, at);
                    if (std::string(json_object_iter_key(at)) != lastKey)
                        json_object_del(object, json_object_iter_key(at));
                    at = next;
                }
            }
            same("all but one deleted");
            if (last) {
                EXPECT_EQ(json_object_iter_key(last), lastKey);
            }
            for (json_t *object : {parsed, built}) {
                json_object_clear(object);
                json_object_set_new(object, "after", json_integer(1));
            }
            same("cleared and set");
            json_decref(parsed);
            json_decref(built);
        }
    }
}
