/*
 * Turns one job's context into the callbacks a back-end works with, wording each reported step as
 * the status line the user reads.
 */
#include "context_hooks.h"

#include "backend_texts.h"

namespace {

const char16_t* step_status(JobStep step) {
    switch (step) {
        case JobStep::fetching_tool:
            return FETCHING_YT_DLP_STATUS;
        case JobStep::fetching_deno:
            return FETCHING_DENO_STATUS;
        case JobStep::replacing_outrun_tool:
            return OUTRUN_YT_DLP_STATUS;
        case JobStep::joining:
            return JOINING_STATUS;
        // Shares the return after the switch, which also gives a value without a case a valid
        // text.
        case JobStep::converting:
            break;
    }
    return CONVERTING_STATUS;
}

}  // namespace

JobHooks context_hooks(JobContext& context) {
    // The finish line is fetched once, here; the lambdas ask the context at each call.
    return {[&context] { return context.is_cancelled(); },
            [&context](const TransferProgress& progress) { context.post_progress(progress); },
            [&context](JobStep step) { context.post_status(QString::fromUtf16(step_status(step))); },
            [&context](const QString& text) { context.log(text); }, context.finish_line()};
}
