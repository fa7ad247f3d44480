#include "tool_locator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

// On Windows only a real program: a yt-dlp.cmd or .bat (which PATHEXT would also accept) runs through
// cmd.exe, where an `&` in a pasted link starts a command of its own.
QString program_file_name(const QString& name) {
#ifdef Q_OS_WIN
    return name + QStringLiteral(".exe");
#else
    return name;
#endif
}

QString program_in(const QString& folder, const QString& file_name) {
    const QFileInfo file(QDir(folder).filePath(file_name));
    // The file test is needed because a folder can carry the execute permission too.
    return file.isFile() && file.isExecutable() ? QDir::cleanPath(file.absoluteFilePath()) : QString();
}

// A script starts with "#!" and the interpreter that runs it.
bool is_script(const QString& program) {
    QFile file(program);
    return file.open(QIODevice::ReadOnly) && file.read(2) == "#!";
}

QStringList absolute_path_folders() {
    QStringList folders;
    // An empty entry, as in "/usr/bin::/bin", means the current folder on Unix, so it is dropped
    // like a relative one.
    for (const QString& folder : qEnvironmentVariable("PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder)) {
            folders.append(folder);
        }
    }
    return folders;
}

}  // namespace

QString find_tool(const QString& name, const QString& beside_folder) { return find_tool_in(name, {beside_folder}); }

QString find_program(const QString& name, const QString& beside_folder) {
    return find_tool_in(name, {beside_folder}, false);
}

QString find_tool_in(const QString& name, const QStringList& first_folders, bool scripts) {
    const QString file_name = program_file_name(name);
    QStringList folders;
    for (const QString& folder : first_folders) {
        if (!folder.isEmpty()) {
            folders.append(folder);
        }
    }
    folders.append(absolute_path_folders());
    for (const QString& folder : folders) {
        if (QString program = program_in(folder, file_name); !program.isEmpty() && (scripts || !is_script(program))) {
            return program;
        }
    }
    return {};
}

QProcessEnvironment tool_environment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An unset PATH stays unset instead of becoming an empty one.
    if (environment.contains(QStringLiteral("PATH"))) {
        environment.insert(QStringLiteral("PATH"), absolute_path_folders().join(QDir::listSeparator()));
    }
    return environment;
}
