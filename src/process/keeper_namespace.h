#pragma once

#include "keeper_tree.h"

#include <csignal>

// The kernel's hold on a tree: the keeper's child is the init of a PID namespace of its own, and when
// a namespace's init ends, for whatever reason, the kernel kills every process in it (Linux).
namespace keeper_namespace {

// Makes the next child of this process the init of a new PID namespace: as one allowed to (root), or
// inside a user namespace of its own, where the user keeps their ids. False when the kernel refuses.
bool enter_pid_namespace();

// Runs keeper_tree::hold_tool in a child that is the new namespace's init, passes the `awaited`
// signals on to it and ends as it says. When this process is killed, the child and its namespace go
// with it (the parent-death signal).
keeper_tree::End hold_in_namespace(char** tool_arguments, const sigset_t& awaited, const sigset_t& tool_mask);

}  // namespace keeper_namespace
