#pragma once

// What vostrel-keeper tells the program that started it when it could not start the tool itself: it
// ends with EXEC_FAILED and writes one line, led by EXEC_FAILURE_MARK, with the system's reason.
namespace keeper_protocol {
inline constexpr int EXEC_FAILED = 127;  // as a shell reports a program it cannot run
inline constexpr char EXEC_FAILURE_MARK[] = "vostrel-keeper: ";
}  // namespace keeper_protocol
