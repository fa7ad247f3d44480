// vostrel-keeper PARENT_PID PROGRAM ARGUMENT...
//
// Runs PROGRAM and holds every process PROGRAM starts, so that the whole tree ends with its job:
// when PROGRAM ends (nothing it left running outlives it), when the keeper is told to (SIGTERM), when
// the program that started it dies (the parent-death signal), and when the keeper itself is killed.
// Where the kernel allows, the tree lives in a PID namespace of its own whose init is the keeper's
// child: whatever kills that init, even the tool's own `kill -9 $PPID` (an init ignores it), or the
// keeper killed from outside, the kernel then kills every process of the namespace. Where the kernel
// refuses (or VOSTREL_KEEPER_NAMESPACES=off), the keeper is a child subreaper instead: a process
// whose parent ends is handed to it, even one that called setsid and cleared its environment, so it
// finds the whole tree before it kills anything; only killing the keeper itself escapes that. It ends
// with PROGRAM's exit code. Linux only; Windows holds the tree in a job object.
#include "keeper_namespace.h"
#include "keeper_tree.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

bool namespaces_wanted() {
    const char* setting = std::getenv("VOSTREL_KEEPER_NAMESPACES");
    return setting == nullptr || std::strcmp(setting, "off") != 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fputs("usage: vostrel-keeper PARENT_PID PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    const auto parent = static_cast<pid_t>(std::strtol(argv[1], nullptr, 10));
    sigset_t awaited;
    sigset_t before;
    sigemptyset(&awaited);
    for (const int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&awaited, signal);
    }
    ::sigprocmask(SIG_BLOCK, &awaited, &before);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) {
        return 1;  // the program died before the keeper could watch it: run nothing
    }

    char** tool_arguments = argv + 2;
    keeper_tree::End end;
    if (namespaces_wanted() && keeper_namespace::enter_pid_namespace()) {
        end = keeper_namespace::hold_in_namespace(tool_arguments, awaited, before);
    } else {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        end = keeper_tree::hold_tool(tool_arguments, awaited, before, keeper_tree::Members::descendants);
    }
    if (end.killed) {
        // The tool was killed or crashed: the keeper ends killed too (without a core file of its own).
        ::kill(::getpid(), SIGKILL);
    }
    return end.exit_code;
}
