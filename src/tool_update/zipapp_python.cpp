/*
 * Finds python3, reads the first line of its version output and compares that with the minimum the
 * zipapp needs. The result is either nothing or a complete Portuguese sentence to show.
 */
#include "zipapp_python.h"

#include "process/first_line.h"
#include "process/tool_locator.h"

#include <QRegularExpression>

#include <chrono>

namespace {
constexpr int NEEDED_MAJOR = 3;
constexpr int NEEDED_MINOR = 11;
constexpr std::chrono::seconds VERSION_READ_LIMIT{30};  // a python3 that cannot name its version in this is broken
}  // namespace

bool python_runs_zipapp(const QByteArray& version_output) {
    // The open end accepts suffixes, as in "Python 3.13.0rc1", and the three-digit bound keeps the
    // numbers well within an int.
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(QStringLiteral("Python (\\d{1,3})\\.(\\d{1,3})(\\.\\d{1,3})?\\S*")));
    const QRegularExpressionMatch match = shape.match(QString::fromLatin1(version_output.trimmed()));
    if (!match.hasMatch()) {
        return false;
    }
    const int major = match.captured(1).toInt();
    const int minor = match.captured(2).toInt();
    // Compared as numbers, not text: 3.9 fails because 9 is below 11, 3.11 passes, and 4.0 passes
    // on its major number alone.
    return major > NEEDED_MAJOR || (major == NEEDED_MAJOR && minor >= NEEDED_MINOR);
}

std::optional<QString> zipapp_python_problem(const std::function<bool()>& cancelled) {
    const QString missing = QStringLiteral(
        "o yt-dlp precisa do Python 3.11 ou mais novo (python3), que não foi encontrado neste computador: "
        "instale o python3");
    const QString python = find_tool(QStringLiteral("python3"), QString());
    if (python.isEmpty()) {
        return missing;
    }
    const FirstLine answer =
        read_first_line(python, {QStringLiteral("--version")}, tool_environment(), VERSION_READ_LIMIT, cancelled);
    // A python3 that was found but could not be started gets the same advice as a missing one.
    if (!answer.started) {
        return missing;
    }
    if (answer.line && python_runs_zipapp(*answer.line)) {
        return std::nullopt;
    }
    return QStringLiteral(
        "o yt-dlp precisa do Python 3.11 ou mais novo, e o python3 deste computador é mais "
        "antigo: atualize o python3");
}
