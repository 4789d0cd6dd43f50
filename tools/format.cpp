// format: JSON text parsed by the plug-in and written back with GetSource.
#include <ostream>

#include "tools/text_io.h"

namespace jbtool {

int format(Context &ctx) {
    FormatOptions o;
    if (!readOptions(ctx.args, o)) {
        usage(ctx.out, "format", "Parses JSON text and writes it back through the plug-in.",
              "The text GetSource gives is written with a line feed after it, which GetSource\n"
              "itself does not write. When GetSource would give the empty text (a scalar\n"
              "without --encode-any, --embed of [] or {}), nothing is written and the exit\n"
              "status is 1.");
        return kDone;
    }
    std::string bytes = readInput(o.path);

    jbhost::Runtime rt(ctx.options);
    jbhost::Object result;
    jbhost::Object root = parseRoot(rt, o, std::move(bytes), ctx, result);
    if (root.isNil() || !canWrite(root, o, ctx)) return kRejected;
    jbhost::String text = writeSource(root, o);
    root = jbhost::Object();
    result = jbhost::Object();  // the tree goes before the text is written
    return writeText(ctx, text, o) ? kDone : kRejected;
}

}  // namespace jbtool
