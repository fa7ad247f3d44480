#include "zipapp_python.h"

#include "process/child_process.h"
#include "process/tool_locator.h"

#include <QDir>
#include <QRegularExpression>

#include <chrono>

namespace {
constexpr int NEEDED_MAJOR = 3;
constexpr int NEEDED_MINOR = 11;
constexpr std::chrono::seconds VERSION_SILENCE_LIMIT{30};
}  // namespace

bool python_runs_zipapp(const QByteArray& version_output) {
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(QStringLiteral("Python (\\d{1,3})\\.(\\d{1,3})(\\.\\d{1,3})?\\S*")));
    const QRegularExpressionMatch match = shape.match(QString::fromLatin1(version_output.trimmed()));
    if (!match.hasMatch()) {
        return false;
    }
    const int major = match.captured(1).toInt();
    const int minor = match.captured(2).toInt();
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
    ChildProcess run(python, {QStringLiteral("--version")}, tool_environment(), QDir::tempPath());
    run.set_silence_limit(VERSION_SILENCE_LIMIT);
    if (!run.start()) {
        return missing;
    }
    const std::optional<QByteArray> line = run.next_line(cancelled);
    const ChildProcess::End end = run.finish(cancelled);
    if (end == ChildProcess::End::finished && run.exit_code() == 0 && line && python_runs_zipapp(*line)) {
        return std::nullopt;
    }
    return QStringLiteral(
        "o yt-dlp precisa do Python 3.11 ou mais novo, e o python3 deste computador é mais "
        "antigo: atualize o python3");
}
