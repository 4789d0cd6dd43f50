/*
 * The faults that the first patches of cmake/patches/series mend in stock
 * jansson, each shown by running an operation with its Nth allocation failing,
 * for every N it makes: the result is either the right one or the failure
 * reported as such, never a wrong result given as success.
 *
 * Plain C on jansson's public interface, so that it builds against stock
 * jansson as well (check-series.sh runs each case there, where it fails, and
 * on stock with only its own patch, where it passes).
 *
 *   stock_fixes_test <case>    runs one case: 0 passed, 1 failed
 *   stock_fixes_test --list    names the cases, one a line
 *
 * A case is named as its patch, without "jansson-" and ".patch".
 */

#include <jansson.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static size_t allocations;
static size_t failing_allocation; /* 0: none fails */

static void *failing_malloc(size_t size) {
    if (++allocations == failing_allocation)
        return NULL;
    return malloc(size);
}

/* Fail the nth allocation from now on (0: none). */
static void fail_allocation(size_t n) {
    allocations = 0;
    failing_allocation = n;
    json_set_alloc_funcs(failing_malloc, free);
}

/* Whether the last run reached its failing allocation: past that, every
   later N runs clean, and the case is done. */
static int failure_reached(void) {
    int reached = failing_allocation && allocations >= failing_allocation;
    json_set_alloc_funcs(malloc, free);
    return reached;
}

static const char parse_text[] =
    "[1234567890123456789, 1000000000000000000000.0, \"abcdefghijklmnopqrstuvwxyz\"]";

/* A token that cannot be saved whole is no token: no number with a digit
   left out, through either reader. */
static int lexer_lost_byte(void) {
    json_t *expected = json_loads(parse_text, 0, NULL);
    int reader, failed = 0;
    size_t n;

    for (reader = 0; reader < 2; reader++) {
        for (n = 1; !failed; n++) {
            json_t *result;
            int reached;

            fail_allocation(n);
            result = reader ? json_loadb(parse_text, strlen(parse_text), 0, NULL)
                            : json_loads(parse_text, 0, NULL);
            reached = failure_reached();
            if (result && !json_equal(result, expected)) {
                char *text = json_dumps(result, 0);
                fprintf(stderr, "%s, allocation %zu failing: parsed as %s\n",
                        reader ? "json_loadb" : "json_loads", n, text);
                free(text);
                failed = 1;
            }
            json_decref(result);
            if (!reached)
                break;
        }
    }
    json_decref(expected);
    return failed;
}

/* A dump whose key cannot be written fails; it never leaves the key out. */
static int dump_failed_key(void) {
    json_t *object = json_pack("{s:i, s:[s]}", "a key long enough to grow the buffer", 1,
                               "another key, longer still, to grow it again", "value");
    char *expected = json_dumps(object, 0);
    int failed = 0;
    size_t n;

    for (n = 1; !failed; n++) {
        char *text;
        int reached;

        fail_allocation(n);
        text = json_dumps(object, 0);
        reached = failure_reached();
        if (text && strcmp(text, expected) != 0) {
            fprintf(stderr, "allocation %zu failing: dumped as %s\n", n, text);
            failed = 1;
        }
        free(text);
        if (!reached)
            break;
    }
    free(expected);
    json_decref(object);
    return failed;
}

/* A copy that cannot be completed is no copy. */
static int copy_partial(void) {
    json_t *values[2];
    int i, failed = 0;

    values[0] = json_pack("{s:i, s:i, s:i, s:i, s:i, s:i, s:i, s:i, s:i, s:i}", "a", 1, "b",
                          2, "c", 3, "d", 4, "e", 5, "f", 6, "g", 7, "h", 8, "i", 9, "j", 10);
    values[1] = json_pack("[i, i, i, i, i, i, i, i, i, i, i, i]", 1, 2, 3, 4, 5, 6, 7, 8, 9,
                          10, 11, 12);
    for (i = 0; i < 2 && !failed; i++) {
        size_t n;

        for (n = 1; !failed; n++) {
            json_t *copy;
            int reached;

            fail_allocation(n);
            copy = json_copy(values[i]);
            reached = failure_reached();
            if (copy && !json_equal(copy, values[i])) {
                fprintf(stderr, "%s, allocation %zu failing: a copy of %zu of %zu\n",
                        i ? "array" : "object", n,
                        i ? json_array_size(copy) : json_object_size(copy),
                        i ? json_array_size(values[i]) : json_object_size(values[i]));
                failed = 1;
            }
            json_decref(copy);
            if (!reached)
                break;
        }
    }
    json_decref(values[0]);
    json_decref(values[1]);
    return failed;
}

/* Every allocation failure of a parse reads as one: the error's code is
   json_error_out_of_memory, whatever the record held before. No strings and
   short tokens: the lexer's own failures are lexer-lost-byte's, and this
   case must pass on stock with its own patch alone. */
static int load_out_of_memory_code(void) {
    static const char text[] = "[1, 2.5, [true, [null, 3], []], -4, [[[0.5]]]]";
    int reader, failed = 0;
    size_t n;

    for (reader = 0; reader < 2; reader++) {
        for (n = 1; !failed; n++) {
            json_error_t error;
            json_t *result;
            int reached;

            memset(&error, 0x55, sizeof(error));
            fail_allocation(n);
            result = reader ? json_loadb(text, strlen(text), 0, &error)
                            : json_loads(text, 0, &error);
            reached = failure_reached();
            if (!result && json_error_code(&error) != json_error_out_of_memory) {
                fprintf(stderr, "%s, allocation %zu failing: code %d, text '%s'\n",
                        reader ? "json_loadb" : "json_loads", n,
                        (int)json_error_code(&error), error.text);
                failed = 1;
            }
            json_decref(result);
            if (!reached)
                break;
        }
    }
    return failed;
}

static const struct {
    const char *name;
    int (*run)(void);
} cases[] = {
    {"lexer-lost-byte", lexer_lost_byte},
    {"dump-failed-key", dump_failed_key},
    {"copy-partial", copy_partial},
    {"load-out-of-memory-code", load_out_of_memory_code},
};

int main(int argc, char *argv[]) {
    size_t i;

    if (argc != 2) {
        fprintf(stderr, "usage: %s <case> | --list\n", argv[0]);
        return 2;
    }
    for (i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        if (strcmp(argv[1], "--list") == 0)
            printf("%s\n", cases[i].name);
        else if (strcmp(argv[1], cases[i].name) == 0)
            return cases[i].run();
    }
    if (strcmp(argv[1], "--list") == 0)
        return 0;
    fprintf(stderr, "no case %s\n", argv[1]);
    return 2;
}
