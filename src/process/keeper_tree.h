#pragma once

#include <csignal>

// The part of vostrel-keeper that runs the tool and ends the tree it holds (Linux).
namespace keeper_tree {

// How the keeper ends: with an exit code, or killed, as its tool was.
struct End {
    int exit_code = 0;
    bool killed = false;
};

// Who is in the tree when it is ended.
enum class Members {
    descendants,    // every process below the keeper, which is a child subreaper
    pid_namespace,  // every process of the keeper's own PID namespace, whose init it is
};

// Tells the program, as keeper_protocol says, that the tool could not be started, and why.
End start_failure(int error);

// Runs `tool_arguments` (program first) as a child and waits for it, for one of the `awaited`
// signals (blocked; the tool gets `tool_mask`) or for its start to fail; then ends every member
// of the tree, and again until none is left.
End hold_tool(char** tool_arguments, const sigset_t& awaited, const sigset_t& tool_mask, Members members);

}  // namespace keeper_tree
