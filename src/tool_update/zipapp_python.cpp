/*
 * Finds python3, runs it with --version and turns the outcome into a verdict with a message ready
 * for the user. The outcomes are sorted by early returns, so each check relies on those before it,
 * and the version is parsed only once a line is known to be there. python_runs_zipapp puts output
 * already at hand through the same parse and comparison, without starting a process.
 */
#include "zipapp_python.h"

#include "process/first_line.h"
#include "process/tool_locator.h"

#include <QRegularExpression>

namespace {
constexpr int NEEDED_MAJOR = 3;
constexpr int NEEDED_MINOR = 11;

struct PythonVersion {
    QString name;  // "3.9.2"
    int major = 0;
    int minor = 0;
};

std::optional<PythonVersion> python_version(const QByteArray& version_output) {
    // The whole text must match, with a suffix allowed only when joined to the number: "Python
    // 3.13.0rc1" gives the name "3.13.0", while "Python 3.11.7 extra" gives nothing. Three digits
    // at most keep toInt within range.
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(QStringLiteral("Python ((\\d{1,3})\\.(\\d{1,3})(\\.\\d{1,3})?)\\S*")));
    const QRegularExpressionMatch match = shape.match(QString::fromLatin1(version_output.trimmed()));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return PythonVersion{match.captured(1), match.captured(2).toInt(), match.captured(3).toInt()};
}

bool new_enough(const PythonVersion& version) {
    // Compared as numbers, since as text "3.9" would sort after "3.11": 3.9 fails on 9 < 11, and
    // 4.0 passes on its major alone.
    return version.major > NEEDED_MAJOR || (version.major == NEEDED_MAJOR && version.minor >= NEEDED_MINOR);
}

ZipappPython broken(const QString& why) {
    return {ZipappPython::State::broken,
            QStringLiteral("o python3 deste computador não funciona: ") + why + QStringLiteral("; reinstale o python3"),
            {}};
}

}  // namespace

std::optional<bool> python_runs_zipapp(const QByteArray& version_output) {
    const std::optional<PythonVersion> version = python_version(version_output);
    if (!version) {
        return std::nullopt;
    }
    return new_enough(*version);
}

ZipappPython zipapp_python(const std::function<bool()>& cancelled, std::chrono::milliseconds limit) {
    const QString python = find_tool(QStringLiteral("python3"), QString());
    if (python.isEmpty()) {
        return {ZipappPython::State::missing,
                QStringLiteral("o yt-dlp precisa do Python 3.11 ou mais novo (python3), que não foi encontrado neste "
                               "computador: instale o python3"),
                {}};
    }
    const FirstLine answer =
        read_first_line(python, {QStringLiteral("--version")}, tool_environment(), limit, cancelled);
    // Looked at before the failures, so that stopping the job is not reported as a broken python3;
    // the default result's state is `fit`.
    if (answer.cancelled) {
        return {};
    }
    if (!answer.started) {
        return broken(QStringLiteral("não pôde ser iniciado"));
    }
    if (answer.timed_out) {
        // Rounded up, so that a limit of 1500 ms reads "2 s" and one of 200 ms does not read "0
        // s".
        return broken(QStringLiteral("não disse a sua versão em ") +
                      QString::number(std::chrono::ceil<std::chrono::seconds>(limit).count()) + QStringLiteral(" s"));
    }
    if (!answer.line) {
        return broken(QStringLiteral("falhou ao dizer a sua versão"));
    }
    const std::optional<PythonVersion> version = python_version(*answer.line);
    if (!version) {
        return broken(QStringLiteral("não respondeu com uma versão"));
    }
    if (new_enough(*version)) {
        return {};
    }
    return {ZipappPython::State::old,
            QStringLiteral("o yt-dlp precisa do Python 3.11 ou mais novo, e o python3 deste computador é o ") +
                version->name + QStringLiteral(": atualize o python3"),
            version->name};
}
