#include "keeper_tree.h"

#include "keeper_protocol.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace keeper_tree {
namespace {

using keeper_protocol::EXEC_FAILED;
using keeper_protocol::EXEC_FAILURE_MARK;

// The state letter and parent of process `pid` from /proc/PID/stat; false when it is gone.
bool read_stat(const char* pid, char& state, pid_t& parent) {
    const std::string path = std::string("/proc/") + pid + "/stat";
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    char buffer[512];
    const ssize_t length = ::read(file, buffer, sizeof(buffer) - 1);
    ::close(file);
    if (length <= 0) {
        return false;
    }
    buffer[length] = '\0';
    // "pid (name) state ppid ...": the name may hold spaces and parentheses, so read after the last ')'.
    const char* name_end = std::strrchr(buffer, ')');
    if (name_end == nullptr || name_end[1] == '\0' || name_end[2] == '\0') {
        return false;
    }
    state = name_end[2];
    parent = static_cast<pid_t>(std::strtol(name_end + 3, nullptr, 10));
    return true;
}

// Every live process below this one. Nothing can leave: an orphan of the tree is handed to the keeper.
std::vector<pid_t> descendants() {
    std::unordered_multimap<pid_t, pid_t> children_of;
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            char state = 0;
            pid_t parent = 0;
            if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9' && read_stat(entry->d_name, state, parent) &&
                state != 'Z' && state != 'X') {
                children_of.emplace(parent, static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)));
            }
        }
        ::closedir(proc);
    }
    std::vector<pid_t> found;
    std::vector<pid_t> pending{::getpid()};
    while (!pending.empty()) {
        const pid_t parent = pending.back();
        pending.pop_back();
        const auto [first, last] = children_of.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            found.push_back(it->second);
            pending.push_back(it->second);
        }
    }
    return found;
}

// Reaps every child that has ended; true while a child (of the tree, or handed over) still lives.
bool reap_children(pid_t tool, int& tool_status, bool& tool_ended) {
    while (true) {
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, WNOHANG);
        if (ended == tool) {
            tool_status = status;
            tool_ended = true;
        } else if (ended == 0) {
            return true;
        } else if (ended < 0 && errno != EINTR) {
            return false;  // ECHILD: nobody is left
        }
    }
}

// Kills the tree, and again until nothing is left: a member may start a process between the look and
// the kill. Only when something is left is anything looked for at all.
void end_tree(Members members, pid_t tool, int& tool_status, bool& tool_ended) {
    while (reap_children(tool, tool_status, tool_ended)) {
        if (members == Members::pid_namespace) {
            ::kill(-1, SIGKILL);  // from a namespace's init: every other process of the namespace
        } else {
            // /proc names processes as this keeper's namespace does only outside a namespace of its own.
            for (const pid_t member : descendants()) {
                ::kill(member, SIGKILL);
            }
        }
        ::usleep(1000);  // a killed process becomes a zombie a moment later
    }
}

[[noreturn]] void exec_tool(char** arguments, int report) {
    ::execv(arguments[0], arguments);
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof(error));
    ::_exit(EXEC_FAILED);
}

}  // namespace

End start_failure(int error) {
    std::fprintf(stderr, "%s%s\n", EXEC_FAILURE_MARK, std::strerror(error));
    return {EXEC_FAILED, false};
}

End hold_tool(char** tool_arguments, const sigset_t& awaited, const sigset_t& tool_mask, Members members) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return start_failure(errno);
    }
    const pid_t tool = ::fork();
    if (tool == 0) {
        ::close(report[0]);
        ::sigprocmask(SIG_SETMASK, &tool_mask, nullptr);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // should the keeper itself be killed
        exec_tool(tool_arguments, report[1]);
    }
    ::close(report[1]);
    if (tool < 0) {
        const int error = errno;
        ::close(report[0]);
        return start_failure(error);
    }
    int exec_error = 0;
    ssize_t read_length = 0;
    do {
        read_length = ::read(report[0], &exec_error, sizeof(exec_error));
    } while (read_length < 0 && errno == EINTR);
    ::close(report[0]);

    int tool_status = 0;
    bool tool_ended = false;
    if (read_length == static_cast<ssize_t>(sizeof(exec_error))) {
        end_tree(members, tool, tool_status, tool_ended);
        return start_failure(exec_error);
    }
    while (!tool_ended) {
        siginfo_t information{};
        const int signal = ::sigwaitinfo(&awaited, &information);
        if (signal == SIGCHLD) {
            reap_children(tool, tool_status, tool_ended);
        } else if (signal > 0) {
            end_tree(members, tool, tool_status, tool_ended);
            return {128 + signal, false};
        }
    }
    end_tree(members, tool, tool_status, tool_ended);
    if (WIFEXITED(tool_status)) {
        return {WEXITSTATUS(tool_status), false};
    }
    return {128 + WTERMSIG(tool_status), true};
}

}  // namespace keeper_tree
