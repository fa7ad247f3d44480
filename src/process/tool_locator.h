#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The absolute path of the tool `name` ("yt-dlp", "ffmpeg"), looked for in `beside_folder` (the program's
// own folder) first and then in the absolute folders of PATH; empty when it is nowhere. A relative PATH
// entry is skipped, so a tool is never picked up from whatever the current folder happens to be. On Windows
// only `name`.exe counts: never a batch file, which would run the tool's arguments through cmd.exe.
QString find_tool(const QString& name, const QString& beside_folder);

// The same, looked for in each of `first_folders` in turn (empty ones skipped) before PATH; without
// `scripts`, only a program itself counts (see find_program).
QString find_tool_in(const QString& name, const QStringList& first_folders, bool scripts = true);

// The same for a tool that must be a program itself, as yt-dlp needs Deno: a script of that name, such as
// the launcher npm puts on PATH for Deno ("#!/usr/bin/env node"), which runs the program through another
// one, is passed over for the next folder's.
QString find_program(const QString& name, const QString& beside_folder);

// This program's environment for a tool it starts, with only the absolute folders of PATH: a tool that
// looks a program up itself (a zipapp's "/usr/bin/env python3") never finds one in its current folder.
QProcessEnvironment tool_environment();
