#include "zipapp_python.h"

#include "process/first_line.h"
#include "process/tool_locator.h"

#include <QRegularExpression>

#include <chrono>

namespace {
constexpr int NEEDED_MAJOR = 3;
constexpr int NEEDED_MINOR = 11;
}  // namespace

std::optional<bool> python_runs_zipapp(const QByteArray& version_output) {
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(QStringLiteral("Python (\\d{1,3})\\.(\\d{1,3})(\\.\\d{1,3})?\\S*")));
    const QRegularExpressionMatch match = shape.match(QString::fromLatin1(version_output.trimmed()));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const int major = match.captured(1).toInt();
    const int minor = match.captured(2).toInt();
    return major > NEEDED_MAJOR || (major == NEEDED_MAJOR && minor >= NEEDED_MINOR);
}

std::optional<QString> zipapp_python_problem(const std::function<bool()>& cancelled,
                                             std::chrono::milliseconds limit) {
    const QString missing = QStringLiteral(
        "o yt-dlp precisa do Python 3.11 ou mais novo (python3), que não foi encontrado neste computador: "
        "instale o python3");
    const QString python = find_tool(QStringLiteral("python3"), QString());
    if (python.isEmpty()) {
        return missing;
    }
    const FirstLine answer =
        read_first_line(python, {QStringLiteral("--version")}, tool_environment(), limit, cancelled);
    if (!answer.started) {
        return missing;
    }
    if (answer.cancelled) {
        return std::nullopt;  // the job stops at its next look; nothing was learnt of python3
    }
    // Only a python3 that names its version is old or new: one that fails, hangs or answers something
    // else is broken, and a newer one would not mend it.
    const QString broken = QStringLiteral("o python3 deste computador não funciona: ");
    const QString reinstall = QStringLiteral("; reinstale o python3");
    if (answer.timed_out) {
        return broken + QStringLiteral("não disse a sua versão em ") + QString::number(std::chrono::ceil<std::chrono::seconds>(limit).count()) +
               QStringLiteral(" s") + reinstall;
    }
    if (!answer.line) {
        return broken + QStringLiteral("falhou ao dizer a sua versão") + reinstall;
    }
    const std::optional<bool> enough = python_runs_zipapp(*answer.line);
    if (!enough) {
        return broken + QStringLiteral("não respondeu com uma versão") + reinstall;
    }
    if (*enough) {
        return std::nullopt;
    }
    return QStringLiteral(
        "o yt-dlp precisa do Python 3.11 ou mais novo, e o python3 deste computador é mais "
        "antigo: atualize o python3");
}
