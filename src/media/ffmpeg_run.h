#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What a failure notice says of one ffmpeg step: "o ffmpeg não conseguiu <task>: …" and
// "<interrupted>" when the job was cancelled (the user or the program's close: the window logs which).
struct FfmpegStep {
    QString task;         // "converter para MP3"
    QString interrupted;  // "conversão interrompida"
};

// Runs `ffmpeg` with `arguments` (inputs, options, the output file last) after the options every step
// takes: no standard input, an output that exists overwritten (it is always the caller's own file),
// and a failed write as a failure. Throws MediaError when ffmpeg cannot start, when `cancelled` ends
// the run (with everything it started) or when ffmpeg fails, then with ffmpeg's last error line.
// `done_seconds`, when given, hears how much of the playing time ffmpeg has written so far.
void run_ffmpeg(const QString& ffmpeg, const QStringList& arguments, const FfmpegStep& step,
                const std::function<bool()>& cancelled, const std::function<void(double)>& done_seconds = {});

// The playing time written so far, in seconds, when `line` of ffmpeg's "-progress" output tells it.
std::optional<double> ffmpeg_progress_seconds(const QByteArray& line);
