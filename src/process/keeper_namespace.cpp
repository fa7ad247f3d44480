#include "keeper_namespace.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace keeper_namespace {
namespace {

bool write_file(const char* path, const std::string& text) {
    const int file = ::open(path, O_WRONLY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    const bool written = ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(file);
    return written;
}

}  // namespace

bool enter_pid_namespace() {
    if (::unshare(CLONE_NEWPID) == 0) {
        return true;
    }
    const uid_t user = ::geteuid();
    const gid_t group = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) {
        return false;  // no user namespaces for this user here (a sysctl, a security module, a container)
    }
    // The same ids inside as outside, so the tool's files and its own view of the user stay as they were.
    // Should the kernel refuse a map, the ids only read as "nobody" inside; access stays the user's own.
    write_file("/proc/self/uid_map", std::to_string(user) + ' ' + std::to_string(user) + " 1\n");
    write_file("/proc/self/setgroups", "deny");  // the kernel asks for it before an unprivileged group map
    write_file("/proc/self/gid_map", std::to_string(group) + ' ' + std::to_string(group) + " 1\n");
    return true;
}

keeper_tree::End hold_in_namespace(char** tool_arguments, const sigset_t& awaited, const sigset_t& tool_mask) {
    int alive[2];  // its write end closes when this process ends, however it ends
    int told[2];   // the init's End
    if (::pipe2(alive, O_CLOEXEC) != 0) {
        return keeper_tree::start_failure(errno);
    }
    if (::pipe2(told, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(alive[0]);
        ::close(alive[1]);
        return keeper_tree::start_failure(error);
    }
    const pid_t init = ::fork();
    if (init == 0) {
        ::close(alive[1]);
        ::close(told[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        pollfd parent_end{alive[0], POLLIN, 0};
        if (::poll(&parent_end, 1, 0) != 0) {
            ::_exit(1);  // killed before the parent-death signal was set: run nothing
        }
        ::close(alive[0]);
        const keeper_tree::End end =
            keeper_tree::hold_tool(tool_arguments, awaited, tool_mask, keeper_tree::Members::pid_namespace);
        [[maybe_unused]] const ssize_t written = ::write(told[1], &end, sizeof(end));
        ::_exit(0);
    }
    const int fork_error = errno;
    ::close(alive[0]);
    ::close(told[1]);
    if (init < 0) {
        ::close(alive[1]);
        ::close(told[0]);
        return keeper_tree::start_failure(fork_error);
    }
    while (true) {
        siginfo_t information{};
        const int signal = ::sigwaitinfo(&awaited, &information);
        if (signal == SIGCHLD) {
            int status = 0;
            if (::waitpid(init, &status, WNOHANG) == init) {
                break;  // the kernel has ended every process of the namespace by now
            }
        } else if (signal > 0) {
            ::kill(init, signal);  // the init ends the tree (it has blocked the signal, so it may be sent)
        }
    }
    keeper_tree::End end{};
    ssize_t read_length = 0;
    do {
        read_length = ::read(told[0], &end, sizeof(end));
    } while (read_length < 0 && errno == EINTR);
    ::close(told[0]);
    ::close(alive[1]);
    if (read_length != static_cast<ssize_t>(sizeof(end))) {
        return {128 + SIGKILL, true};  // the init was killed, and with it the whole namespace
    }
    return end;
}

}  // namespace keeper_namespace
