#include "context_hooks.h"

#include "backend_texts.h"

JobHooks context_hooks(JobContext& context) {
    return {[&context] { return context.is_cancelled(); },
            [&context](const TransferProgress& progress) { context.post_progress(progress); },
            [&context](JobStep step) {
                context.post_status(QString::fromUtf16(step == JobStep::joining ? JOINING_STATUS : CONVERTING_STATUS));
            },
            [&context](const std::function<bool()>& move) { return context.place_file(move); }};
}
