#include "zipapp_python.h"

#include "process/first_line.h"
#include "process/tool_locator.h"

#include <QRegularExpression>

#include <chrono>
#include <optional>

namespace {
constexpr int NEEDED_MAJOR = 3;
constexpr int NEEDED_MINOR = 11;
constexpr std::chrono::seconds VERSION_READ_LIMIT{30};  // a python3 that cannot name its version in this is broken

struct PythonVersion {
    QString name;  // "3.9.2"
    int major = 0;
    int minor = 0;
};

std::optional<PythonVersion> python_version(const QByteArray& version_output) {
    static const QRegularExpression shape(
        QRegularExpression::anchoredPattern(QStringLiteral("Python ((\\d{1,3})\\.(\\d{1,3})(\\.\\d{1,3})?)\\S*")));
    const QRegularExpressionMatch match = shape.match(QString::fromLatin1(version_output.trimmed()));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return PythonVersion{match.captured(1), match.captured(2).toInt(), match.captured(3).toInt()};
}

bool new_enough(const PythonVersion& version) {
    return version.major > NEEDED_MAJOR || (version.major == NEEDED_MAJOR && version.minor >= NEEDED_MINOR);
}

}  // namespace

bool python_runs_zipapp(const QByteArray& version_output) {
    const std::optional<PythonVersion> version = python_version(version_output);
    return version && new_enough(*version);
}

ZipappPython zipapp_python(const std::function<bool()>& cancelled) {
    const QString python = find_tool(QStringLiteral("python3"), QString());
    if (python.isEmpty()) {
        return {};
    }
    const FirstLine answer =
        read_first_line(python, {QStringLiteral("--version")}, tool_environment(), VERSION_READ_LIMIT, cancelled);
    const std::optional<PythonVersion> version = answer.line ? python_version(*answer.line) : std::nullopt;
    if (!version) {
        return {ZipappPython::State::broken, {}};
    }
    return {new_enough(*version) ? ZipappPython::State::fit : ZipappPython::State::old, version->name};
}

QString zipapp_python_problem(const ZipappPython& python) {
    switch (python.state) {
        case ZipappPython::State::fit:
            return {};
        case ZipappPython::State::missing:
            return QStringLiteral(
                "o yt-dlp precisa do Python 3.11 ou mais novo (python3), que não foi encontrado neste computador: "
                "instale o python3");
        case ZipappPython::State::old:
            return QStringLiteral("o yt-dlp precisa do Python 3.11 ou mais novo, e o python3 deste computador é o ") +
                   python.version + QStringLiteral(": atualize o python3");
        case ZipappPython::State::broken:
            break;
    }
    return QStringLiteral(
        "o yt-dlp precisa do Python 3.11 ou mais novo, e o python3 deste computador não funciona: reinstale o "
        "python3");
}
